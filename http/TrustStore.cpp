#include "http/TrustStore.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <map>
#include <mutex>

#include "http/TransferSeam.h"

namespace http {
namespace {

// Where curl was built to find the system's certificate authorities.
std::string SystemBundle() {
  const curl_version_info_data* version = curl_version_info(CURLVERSION_NOW);
  return version && version->cainfo ? version->cainfo : "/etc/ssl/certs/ca-certificates.crt";
}

// One file's certificate authorities, parsed by the first connection that
// needs them. Never freed: a worker abandoned at quit may still be in a
// handshake while the process exits.
class Trust {
public:
  explicit Trust(std::string file) : file_(std::move(file)) {}

  const std::string& File() const { return file_; }

  // The parsed store; null when the file could not be read, to be tried
  // again by the next connection.
  X509_STORE* Store() {
    const std::lock_guard guard(lock_);
    if (store_) return store_;
    X509_STORE* store = X509_STORE_new();
    if (!store) return nullptr;
    // As curl sets its own store: a certificate of the file may end the
    // chain, and the file's certificates are tried before those the host sends.
    if (X509_STORE_load_file(store, file_.c_str()) != 1 ||
        X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN) != 1) {
      X509_STORE_free(store);
      return nullptr;
    }
    store_ = store;
    return store_;
  }

private:
  const std::string file_;
  std::mutex lock_;
  X509_STORE* store_ = nullptr;
};

// The parsed files and what a fetch without a caFile of its own trusts
// (empty: the system's bundle), behind one lock. Never freed, as the stores.
struct Trusts {
  std::mutex lock;
  std::map<std::string, Trust> byFile;
  std::string defaultFile;
};
Trusts& AllTrusts() {
  static auto* const trusts = new Trusts;
  return *trusts;
}

Trust& TrustOf(const std::string& caFile) {
  Trusts& trusts = AllTrusts();
  const std::lock_guard guard(trusts.lock);
  const std::string file = !caFile.empty()               ? caFile
                           : !trusts.defaultFile.empty() ? trusts.defaultFile
                                                         : SystemBundle();
  return trusts.byFile.try_emplace(file, file).first->second;
}

// Runs as curl sets up each TLS connection's context, before the handshake.
CURLcode OnTlsContext(CURL* /*easy*/, void* context, void* trust) {
  X509_STORE* store = static_cast<Trust*>(trust)->Store();
  if (!store) return CURLE_SSL_CACERT_BADFILE;
  // Takes a reference: the context shares the store and frees its own.
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(context), store);
  return CURLE_OK;
}

template <typename Value>
bool SetOption(CURL* easy, CURLoption option, Value value) {
  return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

}  // namespace

void SetDefaultTrustFile(std::string caFile) {
  Trusts& trusts = AllTrusts();
  const std::lock_guard guard(trusts.lock);
  trusts.defaultFile = std::move(caFile);
}

bool TrustFileFor(CURL* easy, const std::string& caFile) {
  Trust& trust = TrustOf(caFile);
  const curl_ssl_ctx_callback onTlsContext = OnTlsContext;
  // curl would parse its own file for each transport; it gets none, and the
  // shared store replaces its empty one. The certificate folder it is given
  // instead is never read (the store replaces the one that would read it):
  // it is there because curl keeps connections and TLS sessions apart by it.
  return SetOption(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr)) &&
         SetOption(easy, CURLOPT_CAPATH, trust.File().c_str()) &&
         SetOption(easy, CURLOPT_SSL_CTX_FUNCTION, onTlsContext) &&
         SetOption(easy, CURLOPT_SSL_CTX_DATA, &trust);
}

}  // namespace http

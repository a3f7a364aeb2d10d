#include "http/CurlHandles.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <mutex>

namespace http {
namespace {

// OpenSSL, curl's TLS library, frees its state in an exit handler, while a
// worker abandoned at quit may still be in the middle of a TLS transfer.
// Asked before curl first starts it, OpenSSL registers no such handler and
// its state lasts until the process is gone.
void KeepTlsStateUntilExit() {
  static_cast<void>(OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr));
}

}  // namespace

void EasyDeleter::operator()(CURL* easy) const { curl_easy_cleanup(easy); }

void HeaderListDeleter::operator()(curl_slist* list) const { curl_slist_free_all(list); }

void UrlDeleter::operator()(Curl_URL* url) const { curl_url_cleanup(url); }

void MultiDeleter::operator()(CURLM* multi) const { curl_multi_cleanup(multi); }

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    KeepTlsStateUntilExit();
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

}  // namespace http

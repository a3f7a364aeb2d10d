#include "http/CookieStore.h"

#include <curl/curl.h>

#include <array>
#include <mutex>

#include "http/CurlHandles.h"

namespace http {
namespace {

// One lock for each kind of data that curl shares.
using ShareLocks = std::array<std::mutex, CURL_LOCK_DATA_LAST>;

void OnLock(CURL*, curl_lock_data data, curl_lock_access, void* locks) {
  (*static_cast<ShareLocks*>(locks))[data].lock();
}

void OnUnlock(CURL*, curl_lock_data data, void* locks) {
  (*static_cast<ShareLocks*>(locks))[data].unlock();
}

CURLSH* CreateShare() {
  InitialiseCurlOnce();
  // Neither the share nor its locks are ever released: a worker abandoned at
  // quit may still use them while the process exits.
  static auto* const locks = new ShareLocks;
  CURLSH* share = curl_share_init();
  if (!share) return nullptr;
  const bool configured =
      curl_share_setopt(share, CURLSHOPT_LOCKFUNC, OnLock) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, OnUnlock) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_USERDATA, locks) == CURLSHE_OK &&
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) == CURLSHE_OK &&
      // Each fetch has a handle of its own, which would otherwise forget
      // the TLS sessions: a new connection to a host then resumes one and
      // saves a round trip and the certificate check.
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
  if (!configured) {
    curl_share_cleanup(share);
    return nullptr;
  }
  return share;
}

}  // namespace

CURLSH* SharedCookies() {
  static CURLSH* const share = CreateShare();
  return share;
}

void AddCookies(const std::vector<std::string>& netscapeLines) {
  CURLSH* share = SharedCookies();
  if (!share) return;
  EasyHandle easy(curl_easy_init());
  if (!easy) return;
  if (curl_easy_setopt(easy.get(), CURLOPT_SHARE, share) != CURLE_OK) return;
  for (const auto& line : netscapeLines) {
    // curl skips a line it cannot read; it fails only when out of memory.
    if (curl_easy_setopt(easy.get(), CURLOPT_COOKIELIST, line.c_str()) != CURLE_OK) return;
  }
}

}  // namespace http

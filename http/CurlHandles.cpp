#include "http/CurlHandles.h"

#include <curl/curl.h>

#include <mutex>

namespace http {

void EasyDeleter::operator()(CURL* easy) const { curl_easy_cleanup(easy); }

void HeaderListDeleter::operator()(curl_slist* list) const { curl_slist_free_all(list); }

void UrlDeleter::operator()(Curl_URL* url) const { curl_url_cleanup(url); }

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace http

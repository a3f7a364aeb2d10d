#pragma once

#include <memory>

// The curl handle types, declared as curl declares them, so that headers of
// the fetch can own handles without including curl itself.
using CURL = void;
using CURLSH = void;
using CURLM = void;
struct curl_slist;
struct Curl_URL;

namespace http {

struct EasyDeleter {
  void operator()(CURL* easy) const;
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const;
};
struct UrlDeleter {
  void operator()(Curl_URL* url) const;
};
struct MultiDeleter {
  void operator()(CURLM* multi) const;
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;
using UrlHandle = std::unique_ptr<Curl_URL, UrlDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// Initialises curl for the process on the first call; it is never cleaned up,
// because a worker abandoned at quit may still be using it while the process exits.
void InitialiseCurlOnce();

}  // namespace http

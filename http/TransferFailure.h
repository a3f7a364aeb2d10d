#pragma once

#include <string_view>

#include "http/HttpFetch.h"

namespace http {

// What the fetch's own callbacks knew when a transfer ended.
struct TransferMarks {
  bool tooLarge = false;    // the body passed the caller's size limit
  bool sinkFailed = false;  // the body sink refused a piece
  bool stalled = false;     // the stall rule or the time limit ended it
  bool cancelled = false;   // the caller stopped waiting
};

// The failure that curl's result code (with its error text) means.
// Example: CURLE_UNSUPPORTED_PROTOCOL with "Received HTTP/0.9 when not
// allowed" is Broken (the host's answer is garbage), with "Protocol \"ftp\"
// not supported" InvalidAddress.
FetchFailure FailureOfTransfer(int curlCode, std::string_view errorText,
                               const TransferMarks& marks);

// True when the host answered with bytes that are no HTTP response: on a
// kept connection, most often the rest of an earlier answer, so the request
// deserves a new connection.
bool IsMalformedAnswer(int curlCode, std::string_view errorText);

}  // namespace http

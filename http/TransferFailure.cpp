#include "http/TransferFailure.h"

#include <curl/curl.h>

namespace http {

bool IsMalformedAnswer(int curlCode, std::string_view errorText) {
  const auto code = static_cast<CURLcode>(curlCode);
  // curl names the protocols it refuses to speak "Protocol ..."; its other
  // refusals ("Received HTTP/0.9 when not allowed", "Unsupported HTTP
  // version in response") are about what the host sent.
  return code == CURLE_WEIRD_SERVER_REPLY ||
         (code == CURLE_UNSUPPORTED_PROTOCOL && !errorText.starts_with("Protocol "));
}

FetchFailure FailureOfTransfer(int curlCode, std::string_view errorText,
                               const TransferMarks& marks) {
  if (IsMalformedAnswer(curlCode, errorText)) return FetchFailure::Broken;
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK:
      return FetchFailure::None;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return FetchFailure::InvalidAddress;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return FetchFailure::Connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
      return FetchFailure::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return FetchFailure::Tls;
    case CURLE_OPERATION_TIMEDOUT:
      return FetchFailure::Stalled;
    case CURLE_PARTIAL_FILE:
      return FetchFailure::CutShort;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return FetchFailure::Broken;
    case CURLE_BAD_CONTENT_ENCODING:
      return FetchFailure::Undecodable;
    case CURLE_FILESIZE_EXCEEDED:
      return FetchFailure::TooLarge;
    case CURLE_WRITE_ERROR:
      if (marks.tooLarge) return FetchFailure::TooLarge;
      return marks.sinkFailed ? FetchFailure::SinkFailed : FetchFailure::Other;
    case CURLE_ABORTED_BY_CALLBACK:
      if (marks.stalled) return FetchFailure::Stalled;
      return marks.cancelled ? FetchFailure::Cancelled : FetchFailure::Other;
    default:
      return FetchFailure::Other;
  }
}

}  // namespace http

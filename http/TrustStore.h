#pragma once

#include <string>

#include "http/CurlHandles.h"

namespace http {

// Makes every TLS connection of `easy` trust the certificate authorities in
// `caFile`, or the system's bundle when it is empty, through one store per
// file that is parsed once for the run and shared by every connection; false
// when curl refuses one of the options. Connections and TLS sessions are kept
// apart by the file they trust, so that none made under one file's trust
// serves a fetch that trusts another.
bool TrustFileFor(CURL* easy, const std::string& caFile);

}  // namespace http

#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace http {

// What HttpFetch's worker runs in place of the real transfer; it gets the
// flag the waiting caller sets when it stops waiting.
using TransferStandIn = std::function<void(const std::atomic<bool>& cancelled)>;

// For tests: makes every later fetch run `standIn` instead of a transfer, so
// that a test can have a worker that neither moves nor ends; an empty one
// restores the real transfer. Call it only while no fetch is running.
void SetTransferStandIn(TransferStandIn standIn);

// For tests and benchmarks that serve photos over TLS from a site of their
// own, with the program's fetches: every later fetch that names no caFile
// trusts the certificate authorities in `caFile` in place of the system's;
// an empty one restores the system's. Call it only while no fetch is running.
void SetDefaultTrustFile(std::string caFile);

}  // namespace http

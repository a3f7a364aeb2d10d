#pragma once

#include "http/CurlHandles.h"

namespace http {

// The most fetches the program runs at once (an album job's photos in
// flight), and so the most transports the pool keeps.
inline constexpr int kMostTransfersAtOnce = 6;

// Lends a curl multi handle holding what earlier fetches left in it: open
// connections, DNS answers and the parsed certificate store. The handle
// given back last comes first, so that fetches one after another reuse one
// connection; a new handle when every kept one is on loan; null when curl
// cannot make one.
MultiHandle BorrowTransport();

// Keeps a borrowed handle, whose transfers have all been removed, for the
// next fetch; its connections close once it has stayed unused for the idle
// limit. At most kMostTransfersAtOnce are kept: giving back one more closes
// the oldest kept one.
void ReturnTransport(MultiHandle transport);

// Ends the wait of the transfer running in a borrowed handle, from any thread.
void WakeTransport(CURLM* transport);

// How long, in milliseconds, a kept connection may stay unused before it is
// closed: 55 s, so that no connection stays open a minute without use.
int TransportIdleLimitMs();

// Sets that limit; tests shorten it to see the connections close.
void SetTransportIdleLimitMs(int milliseconds);

}  // namespace http

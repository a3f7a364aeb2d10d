#pragma once

#include "http/CurlHandles.h"

namespace http {

// Lends a curl multi handle holding what earlier fetches left in it: open
// connections, DNS answers and the parsed certificate store. The handle
// given back last comes first, so that fetches one after another reuse one
// connection; a new handle when every kept one is on loan; null when curl
// cannot make one.
MultiHandle BorrowTransport();

// Keeps a borrowed handle, whose transfers have all been removed, for the
// next fetch; its connections close once it has stayed unused for the idle
// limit. At most 4 are kept: giving back a fifth closes the oldest kept one.
void ReturnTransport(MultiHandle transport);

// Ends the wait of the transfer running in a borrowed handle, from any thread.
void WakeTransport(CURLM* transport);

// How long, in milliseconds, a kept connection may stay unused before it is
// closed: 55 s, so that no connection stays open a minute without use.
int TransportIdleLimitMs();

// Sets that limit; tests shorten it to see the connections close.
void SetTransportIdleLimitMs(int milliseconds);

}  // namespace http

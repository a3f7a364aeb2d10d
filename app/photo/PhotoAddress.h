#pragma once

#include <string_view>

// False for an address that names a scheme other than http or https: the
// transfer would fetch it over http anyway, from a host that is not the
// one meant. Example: "ftp://host/1.jpg" is false, "host/1.jpg" true.
bool IsHttpAddress(std::string_view address);

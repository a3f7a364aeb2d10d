#pragma once

#include <string_view>

// The number a page's count text states, read as the C library's atoi reads
// a text once every full-width character has become its half-width form:
// leading spaces, an optional sign, then decimal digits up to the first other
// character. 0 when no digit leads; saturates at the int range.
int ReadPhotoCount(std::string_view countText);

#include "app/photo/PhotoAddress.h"

#include <algorithm>
#include <string>

#include "text/AsciiCase.h"
#include "text/Text.h"

bool IsHttpAddress(std::string_view address) {
  address = TrimmedSpaces(address);
  const std::size_t schemeEnd = address.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return true;
  const std::string_view scheme = address.substr(0, schemeEnd);
  const auto isSchemeChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  };
  if (!std::all_of(scheme.begin(), scheme.end(), isSchemeChar)) return true;
  std::string lower;
  for (char c : scheme) lower.push_back(ascii::ToLower(c));
  return lower == "http" || lower == "https";
}

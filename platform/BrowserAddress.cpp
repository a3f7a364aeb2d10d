#include "platform/BrowserAddress.h"

#include <glib.h>

namespace platform {
namespace {

bool IsSchemeCharacter(char c) { return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.'; }

// A scheme is a letter, then letters, digits, '+', '-' or '.', then a colon.
// A name whose colon is followed by a digit is a host with its port
// ("localhost:8080/"), as an address bar reads it, not a scheme.
bool NamesScheme(std::string_view address) {
  if (address.empty() || !g_ascii_isalpha(address[0])) return false;
  std::size_t end = 1;
  while (end < address.size() && IsSchemeCharacter(address[end])) ++end;
  if (end == address.size() || address[end] != ':') return false;
  return end + 1 == address.size() || !g_ascii_isdigit(address[end + 1]);
}

}  // namespace

std::string BrowserAddress(std::string_view typed) {
  while (!typed.empty() && g_ascii_isspace(typed.front())) typed.remove_prefix(1);
  while (!typed.empty() && g_ascii_isspace(typed.back())) typed.remove_suffix(1);
  if (typed.empty()) return {};
  if (NamesScheme(typed)) return std::string(typed);
  const std::string_view prefix = typed.starts_with("//") ? "http:" : "http://";
  std::string address;
  address.reserve(prefix.size() + typed.size());
  address.append(prefix).append(typed);
  return address;
}

}  // namespace platform

#pragma once

// Case of the ASCII letters alone. Markup, header names and schemes are
// ASCII, and every other byte may be half of a GBK character, so no byte
// outside A-Z and a-z changes, whatever the C locale says. Header-only and
// free of every library, so that each layer may use it.

#include <cstddef>
#include <string_view>

namespace ascii {

// True for A-Z and a-z.
constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The lower-case letter of A-Z; any other byte as it is.
constexpr char ToLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The capital of a-z; any other byte as it is.
constexpr char ToUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when `a` and `b` have the same bytes once A-Z are folded to a-z.
// Example: EqualsIgnoringCase("Content-Type", "content-type") is true.
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToLower(a[i]) != ToLower(b[i])) return false;
  }
  return true;
}

// True when `text` begins with `prefix`, letters folded.
constexpr bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// The 0-based place of the first `needle` in `text` at or after `from`,
// letters folded, byte by byte; npos when there is none. An empty needle is
// found at `from` when `from` is within the text.
// Example: FindIgnoringCase("<DIV id=a>", "id=") is 5.
constexpr std::size_t FindIgnoringCase(std::string_view text, std::string_view needle,
                                       std::size_t from = 0) {
  if (from > text.size() || needle.size() > text.size() - from) return std::string_view::npos;
  for (std::size_t at = from; at + needle.size() <= text.size(); ++at) {
    if (EqualsIgnoringCase(text.substr(at, needle.size()), needle)) return at;
  }
  return std::string_view::npos;
}

}  // namespace ascii

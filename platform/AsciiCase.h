#pragma once

// Case of the ASCII letters alone. Markup, header names and schemes are
// ASCII, and every other byte may be half of a GBK character, so no byte
// outside A-Z and a-z changes, whatever the C locale says.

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

}  // namespace ascii

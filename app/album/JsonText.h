#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/FileRead.h"

// The JSON subset of the album folder's own hidden files (the record and the
// journal): objects, arrays, texts of bytes, integers, true, false and null.
// Reading streams: values go into the caller's fields or are skipped, never
// built into a tree, so that a file of any size costs no more memory than
// what is kept of it.
namespace json_text {

// No text these files hold comes near it; a longer one is not theirs.
inline constexpr std::size_t kLongestText = 1 << 20;
// Member names of their objects are short words.
inline constexpr std::size_t kLongestName = 64;
// Objects and arrays nested deeper than this are not theirs.
inline constexpr int kDeepest = 16;

// Appends `text` as a JSON string of its bytes: printable ASCII as it is,
// every other byte as \u00XX. A GBK name then comes back byte for byte, and
// no conversion can merge two different names.
inline void AppendText(std::string& out, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte >= 0x20 && byte < 0x7F) {
      out.push_back(c);
    } else {
      out.append("\\u00");
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 0x0F]);
    }
  }
  out.push_back('"');
}

// The bytes of a file of this kind: a whole text, or a file read piece by piece.
class Source {
public:
  explicit Source(std::string_view text) : piece_(text) {}
  explicit Source(platform::FileReader& file) : file_(&file) {}

  // The next byte without taking it; -1 at the end.
  int Peek() {
    if (at_ == piece_.size()) {
      if (file_ == nullptr) return -1;
      piece_ = file_->Next();
      at_ = 0;
      if (piece_.empty()) {
        file_ = nullptr;
        return -1;
      }
    }
    return static_cast<unsigned char>(piece_[at_]);
  }

  // Takes the next byte; -1 at the end.
  int Take() {
    const int c = Peek();
    if (c >= 0) ++at_;
    return c;
  }

private:
  std::string_view piece_;
  std::size_t at_ = 0;
  platform::FileReader* file_ = nullptr;
};

// Reads the JSON subset the record uses (objects, arrays, texts, integers,
// true, false, null) as it streams past: values are read into the caller's
// fields or skipped, never built into a tree, so that a text of any size
// costs no more memory than what is kept of it.
class Reader {
public:
  explicit Reader(Source& source) : source_(source) {}

  bool AtEnd() {
    SkipBlanks();
    return source_.Peek() < 0;
  }

  // Reads a text into `out` (skips it when null); false for a text that is
  // longer than `longest` bytes, broken, or holds a \u escape above 0xFF
  // (which this program's writer never makes).
  bool Text(std::string* out, std::size_t longest) {
    SkipBlanks();
    if (source_.Take() != '"') return false;
    std::size_t length = 0;
    for (;;) {
      int c = source_.Take();
      if (c < 0 || c < 0x20) return false;
      if (c == '"') return true;
      if (c == '\\' && !Escaped(c)) return false;
      if (++length > longest) return false;
      if (out != nullptr) out->push_back(static_cast<char>(c));
    }
  }

  // Reads an integer into `out` within [low, high]; false for anything else
  // (a fraction or an exponent is no number this program writes).
  template <typename Integer>
  bool Whole(Integer& out, Integer low, Integer high) {
    SkipBlanks();
    const bool negative = source_.Peek() == '-';
    if (negative) source_.Take();
    std::uint64_t magnitude = 0;
    int digits = 0;
    while (source_.Peek() >= '0' && source_.Peek() <= '9') {
      const auto digit = static_cast<std::uint64_t>(source_.Take() - '0');
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
      magnitude = magnitude * 10 + digit;
      ++digits;
    }
    const int next = source_.Peek();
    if (digits == 0 || next == '.' || next == 'e' || next == 'E') return false;
    if constexpr (std::is_signed_v<Integer>) {
      // -magnitude, reached from -(magnitude - 1) - 1 so that the least value fits.
      const Integer value =
          negative ? -static_cast<Integer>(magnitude - 1) - 1 : static_cast<Integer>(magnitude);
      const auto most = static_cast<std::uint64_t>(std::numeric_limits<Integer>::max());
      if (magnitude > most + (negative ? 1 : 0) || value < low || value > high) {
        return false;
      }
      out = value;
    } else {
      if (negative || magnitude > high || magnitude < low) return false;
      out = static_cast<Integer>(magnitude);
    }
    return true;
  }

  // Reads an object; `member(name)` reads each member's value.
  template <typename Member>
  bool Object(Member member) {
    if (!Take('{')) return false;
    if (Take('}')) return true;
    std::string name;
    do {
      name.clear();
      if (!Text(&name, kLongestName) || !Take(':') || !member(name)) return false;
    } while (Take(','));
    return Take('}');
  }

  // Reads an array; `item()` reads each item.
  template <typename Item>
  bool Array(Item item) {
    if (!Take('[')) return false;
    if (Take(']')) return true;
    do {
      if (!item()) return false;
    } while (Take(','));
    return Take(']');
  }

  // Passes over one value of any kind, nested at most kDeepest deep.
  bool Skip(int depth) {
    if (depth > kDeepest) return false;
    SkipBlanks();
    switch (source_.Peek()) {
      case '{':
        return Object([&](const std::string&) { return Skip(depth + 1); });
      case '[':
        return Array([&] { return Skip(depth + 1); });
      case '"':
        return Text(nullptr, kLongestText);
      case 't':
        return Word("true");
      case 'f':
        return Word("false");
      case 'n':
        return Word("null");
      default: {
        std::int64_t ignored = 0;
        return Whole(ignored, std::numeric_limits<std::int64_t>::min(),
                     std::numeric_limits<std::int64_t>::max());
      }
    }
  }

private:
  void SkipBlanks() {
    for (int c = source_.Peek(); c == ' ' || c == '\n' || c == '\r' || c == '\t';
         c = source_.Peek()) {
      source_.Take();
    }
  }

  bool Take(char expected) {
    SkipBlanks();
    if (source_.Peek() != static_cast<unsigned char>(expected)) return false;
    source_.Take();
    return true;
  }

  bool Word(std::string_view word) {
    for (const char c : word) {
      if (source_.Take() != c) return false;
    }
    return true;
  }

  // The byte an escape after its backslash stands for, into `c`.
  bool Escaped(int& c) {
    c = source_.Take();
    switch (c) {
      case '"':
      case '\\':
      case '/':
        return true;
      case 'n':
        c = '\n';
        return true;
      case 'r':
        c = '\r';
        return true;
      case 't':
        c = '\t';
        return true;
      case 'b':
        c = '\b';
        return true;
      case 'f':
        c = '\f';
        return true;
      case 'u': {
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
          const int h = source_.Take();
          const int digit = h >= '0' && h <= '9'   ? h - '0'
                            : h >= 'a' && h <= 'f' ? h - 'a' + 10
                            : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                   : -1;
          if (digit < 0) return false;
          code = code * 16 + static_cast<unsigned>(digit);
        }
        c = static_cast<int>(code);
        return code <= 0xFF;
      }
      default:
        return false;
    }
  }

  Source& source_;
};
}  // namespace json_text

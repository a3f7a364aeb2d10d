#pragma once

// Texts are GBK byte strings. An absent text is the empty text; every text an
// operation returns is a new value owned by the caller. Positions count bytes
// from 1, and a search that finds nothing yields -1.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An ordered, 1-based list of texts that owns them.
class TextArray {
public:
  // The text at `position` (1 to Count()); the empty text outside that range.
  [[nodiscard]] std::string_view Element(int position) const;

  // The number of texts held.
  [[nodiscard]] int Count() const { return static_cast<int>(texts.size()); }

  // Adds a copy of `text` after the last element.
  void Append(std::string_view text) { texts.emplace_back(text); }

  // Adds `text` itself after the last element.
  void Append(std::string&& text) { texts.push_back(std::move(text)); }

  // Releases every text, leaving no elements.
  void Clear() { texts.clear(); }

  auto begin() const { return texts.begin(); }
  auto end() const { return texts.end(); }

private:
  std::vector<std::string> texts;
};

// The number of bytes in `text`.
[[nodiscard]] int TextLength(std::string_view text);

// -1, 0 or 1 as `a` orders before, equal to or after `b`, bytes taken as unsigned.
[[nodiscard]] int CompareTexts(std::string_view a, std::string_view b);

// The texts of `parts` one after another, measured first and allocated once.
[[nodiscard]] std::string JoinTextList(std::initializer_list<std::string_view> parts);

// The parts one after another, measured first and allocated once.
template <typename... Parts>
[[nodiscard]] std::string JoinTexts(const Parts&... parts) {
  return JoinTextList({std::string_view(parts)...});
}

// The number of texts in `array`.
[[nodiscard]] int ElementCount(const TextArray& array);

// Position of the first `needle` at or after `start` (below 1 means 1) on a
// character boundary of the scan from `start`; ASCII letters fold with `ignoreCase`.
[[nodiscard]] int FindText(std::string_view text, std::string_view needle, int start = 0,
                           bool ignoreCase = false);

// At most `length` bytes of `text` from position `start`; empty when out of range.
[[nodiscard]] std::string MidText(std::string_view text, int start, int length);

// `text` with every occurrence of `find`, scanned as FindText scans, replaced.
[[nodiscard]] std::string ReplaceText(std::string_view text, std::string_view find,
                                      std::string_view replacement);

// `text` without its leading and trailing ASCII and full-width spaces.
[[nodiscard]] std::string TrimSpaces(std::string_view text);

// The part of `text` that TrimSpaces keeps, as a view into `text`.
[[nodiscard]] std::string_view TrimmedSpaces(std::string_view text);

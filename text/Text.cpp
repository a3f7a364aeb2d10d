#include "text/Text.h"

#include <algorithm>
#include <cstring>

#include "text/AsciiCase.h"

namespace {

constexpr std::size_t kNotFound = std::string_view::npos;

// Both bytes of the full-width space "　".
constexpr char kFullWidthSpaceByte = '\xA1';

bool IsLeadByte(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Bytes that fill page markup: a needle byte other than these makes a rarer,
// and so cheaper, byte to look for first.
bool IsMarkupFiller(char c) {
  return c == ' ' || c == '"' || c == '<' || c == '>' || c == '/' || c == '=' || c == '\'';
}

// Compares from a character boundary, folding letters but not the second
// bytes of two-byte characters: 傾 (83 41) and 僡 (83 61) are different
// characters, not one in two cases.
bool EqualFoldingCase(const char* a, const char* b, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (IsLeadByte(a[i])) {
      if (a[i] != b[i]) return false;
      if (++i < length && a[i] != b[i]) return false;
    } else if (ascii::ToLower(a[i]) != ascii::ToLower(b[i])) {
      return false;
    }
  }
  return true;
}

// The scan visits its start, then steps over two bytes from every byte of
// 0x80 or above and over one byte from every other byte. A byte below 0x80
// always hands the scan to the byte after it (one step from it, or two from
// the lead byte before it), and within a run of high bytes the scan visits
// every second byte. So whether a position is visited depends only on the run
// of high bytes just before it, which keeps the check off the ASCII text that
// the candidate search has already skipped.
class ScanStops {
public:
  ScanStops(std::string_view scanned, std::size_t start) : text(scanned), visited(start) {}

  // Whether the scan stops at `at`; positions must be asked in increasing order.
  bool StopsAt(std::size_t at) {
    std::size_t runStart = at;
    while (runStart > visited && IsLeadByte(text[runStart - 1])) --runStart;
    const bool stops = (at - runStart) % 2 == 0;
    // When it does not stop there, `at` is a second byte and the next byte is visited.
    visited = stops ? at : at + 1;
    return stops;
  }

private:
  std::string_view text;
  std::size_t visited;  // a position the scan is known to stop at
};

// Needles at least this long are looked for with memmem, whose skips grow
// with the needle; shorter ones by memchr of one of their bytes.
constexpr std::size_t kMemmemNeedleLength = 8;

// Finds the places where `needle` matches, boundaries aside, in increasing order.
class MatchCandidates {
public:
  // A needle without letters reads the same in any case and takes the exact search.
  MatchCandidates(std::string_view searched, std::string_view wanted, bool foldCase)
      : text(searched),
        needle(wanted),
        ignoreCase(foldCase && std::any_of(wanted.begin(), wanted.end(), ascii::IsLetter)),
        anchorOffset(ChooseAnchor()) {}

  // The first candidate at or after `from`, or kNotFound.
  std::size_t Next(std::size_t from) {
    if (from + needle.size() > text.size()) return kNotFound;
    if (anchorOffset == kNotFound) return NextAllLetters(from);
    if (!ignoreCase && needle.size() >= kMemmemNeedleLength) return NextByMemmem(from);
    return NextAnchored(from);
  }

private:
  // The needle byte to look for with memchr: never a letter when case folds,
  // preferably not a markup filler; kNotFound for a folding needle of letters only.
  std::size_t ChooseAnchor() const {
    std::size_t fallback = kNotFound;
    for (std::size_t i = 0; i < needle.size(); ++i) {
      if (ignoreCase && ascii::IsLetter(needle[i])) continue;
      if (!IsMarkupFiller(needle[i])) return i;
      if (fallback == kNotFound) fallback = i;
    }
    return fallback;
  }

  bool MatchesAt(std::size_t at) const {
    return ignoreCase ? EqualFoldingCase(text.data() + at, needle.data(), needle.size())
                      : std::memcmp(text.data() + at, needle.data(), needle.size()) == 0;
  }

  std::size_t NextByMemmem(std::size_t from) const {
    const void* found =
        memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data())
                 : kNotFound;
  }

  std::size_t NextAnchored(std::size_t from) const {
    const char anchor = needle[anchorOffset];
    const std::size_t lastStart = text.size() - needle.size();
    while (from <= lastStart) {
      const char* first = text.data() + from + anchorOffset;
      const void* hit = std::memchr(first, anchor, lastStart - from + 1);
      if (!hit) return kNotFound;
      const std::size_t at =
          static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) - anchorOffset;
      if (MatchesAt(at)) return at;
      from = at + 1;
    }
    return kNotFound;
  }

  // A needle of letters only: the next small or capital first letter, whichever comes first.
  std::size_t NextAllLetters(std::size_t from) {
    const std::size_t lastStart = text.size() - needle.size();
    while (from <= lastStart) {
      const std::size_t at = std::min(small.NextAtOrAfter(text, from, lastStart),
                                      capital.NextAtOrAfter(text, from, lastStart));
      if (at == kNotFound) return kNotFound;
      if (MatchesAt(at)) return at;
      from = at + 1;
    }
    return kNotFound;
  }

  // The next place of one byte, kept so that each stretch of text is searched once.
  struct ByteCursor {
    char byte;
    bool searched = false;
    std::size_t next = kNotFound;

    std::size_t NextAtOrAfter(std::string_view text, std::size_t from, std::size_t last) {
      if (searched && (next == kNotFound || next >= from)) return next;
      searched = true;
      const void* hit = std::memchr(text.data() + from, byte, last - from + 1);
      next =
          hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : kNotFound;
      return next;
    }
  };

  std::string_view text;
  std::string_view needle;
  bool ignoreCase;
  std::size_t anchorOffset;
  ByteCursor small{ascii::ToLower(needle[0])};
  ByteCursor capital{ascii::ToUpper(needle[0])};
};

// The 0-based place of the first match of `needle` at a stop of the scan from
// `from`: never on the second byte of a two-byte character (kept on purpose,
// see docs/compatibility.md).
std::size_t FindFrom(std::string_view text, std::string_view needle, std::size_t from,
                     bool ignoreCase) {
  if (text.empty() || needle.empty() || needle.size() > text.size()) return kNotFound;
  if (from > text.size() - needle.size()) return kNotFound;
  MatchCandidates candidates(text, needle, ignoreCase);
  ScanStops stops(text, from);
  for (std::size_t at = candidates.Next(from); at != kNotFound; at = candidates.Next(at + 1)) {
    if (stops.StopsAt(at)) return at;
  }
  return kNotFound;
}

}  // namespace

std::string_view TextArray::Element(int position) const {
  if (position < 1 || position > Count()) return {};
  return texts[static_cast<std::size_t>(position - 1)];
}

int TextLength(std::string_view text) { return static_cast<int>(text.size()); }

int CompareTexts(std::string_view a, std::string_view b) {
  const int order = a.compare(b);
  return (order > 0) - (order < 0);
}

std::string JoinTextList(std::initializer_list<std::string_view> parts) {
  std::size_t total = 0;
  for (const std::string_view part : parts) total += part.size();
  std::string joined;
  joined.reserve(total);
  for (const std::string_view part : parts) joined.append(part);
  return joined;
}

int ElementCount(const TextArray& array) { return array.Count(); }

int FindText(std::string_view text, std::string_view needle, int start, bool ignoreCase) {
  const std::size_t from = start > 0 ? static_cast<std::size_t>(start) - 1 : 0;
  const std::size_t at = FindFrom(text, needle, from, ignoreCase);
  return at == kNotFound ? -1 : static_cast<int>(at) + 1;
}

std::string MidText(std::string_view text, int start, int length) {
  if (text.empty() || length < 1 || start < 1 || static_cast<std::size_t>(start) > text.size())
    return {};
  return std::string(
      text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(length)));
}

std::string ReplaceText(std::string_view text, std::string_view find,
                        std::string_view replacement) {
  std::string replaced;
  replaced.reserve(text.size());
  std::size_t copiedUpTo = 0;
  for (std::size_t at = FindFrom(text, find, 0, false); at != kNotFound;
       at = FindFrom(text, find, copiedUpTo, false)) {
    replaced.append(text.substr(copiedUpTo, at - copiedUpTo)).append(replacement);
    copiedUpTo = at + find.size();
  }
  replaced.append(text.substr(copiedUpTo));
  return replaced;
}

// ASCII and full-width spaces alike (kept on purpose, see docs/compatibility.md).
std::string_view TrimmedSpaces(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    if (text[begin] == ' ') {
      begin += 1;
    } else if (text[begin] == kFullWidthSpaceByte && begin + 1 < text.size() &&
               text[begin + 1] == kFullWidthSpaceByte) {
      begin += 2;
    } else {
      break;
    }
  }
  std::size_t end = text.size();
  while (end > begin) {
    if (text[end - 1] == ' ') {
      end -= 1;
    } else if (text[end - 1] == kFullWidthSpaceByte && end - begin >= 2 &&
               text[end - 2] == kFullWidthSpaceByte) {
      end -= 2;
    } else {
      break;
    }
  }
  return text.substr(begin, end - begin);
}

std::string TrimSpaces(std::string_view text) { return std::string(TrimmedSpaces(text)); }

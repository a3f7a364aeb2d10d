// Compares the text helpers with a plain model of their rules, written the
// slow and obvious way: byte by byte, 1-based, one scan step at a time.

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/TextBetween.h"

namespace model {

int Length(const std::string& text) { return static_cast<int>(text.size()); }

// Positions are 1-based, so the caller must keep them within 1 to Length(text). The result is
// unsigned so that comparisons with 0x80 and above work where char is signed.
unsigned char ByteAt(const std::string& text, int position) {
  return static_cast<unsigned char>(text[static_cast<std::size_t>(position - 1)]);
}

unsigned char Fold(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') ? byte + ('a' - 'A') : byte;
}

// Letters fold only where they stand for themselves: the byte after a lead
// byte inside the match is a second byte and must be equal.
bool MatchesAt(const std::string& text, const std::string& needle, int position, bool ignoreCase) {
  bool secondByte = false;
  for (int i = 1; i <= Length(needle); ++i) {
    unsigned char a = ByteAt(text, position + i - 1);
    unsigned char b = ByteAt(needle, i);
    if (ignoreCase && !secondByte) {
      a = Fold(a);
      b = Fold(b);
    }
    if (a != b) return false;
    // Only a byte that is not itself a second byte can lead a pair, so in 81 81 41 the 41 stands
    // for itself again and may fold.
    secondByte = !secondByte && a >= 0x80;
  }
  return true;
}

// A byte from 0x80 up is taken to lead a pair. The result may lie beyond the end when the text
// stops after a lead byte, so callers compare the position with their limit before reading.
int Step(const std::string& text, int position) { return ByteAt(text, position) >= 0x80 ? 2 : 1; }

int Find(const std::string& text, const std::string& needle, int start, bool ignoreCase) {
  // An empty needle is never found, which is what makes empty markers yield nothing in the cuts
  // below.
  if (text.empty() || needle.empty() || needle.size() > text.size()) return -1;
  if (start <= 0) start = 1;
  const int last = Length(text) - Length(needle) + 1;
  if (start > last) return -1;
  // Pairs are counted from the start position, not from the beginning of the text. Searching 81 5C
  // for a backslash from 1 steps to 3, past the last position 2, and so finds nothing.
  for (int position = start; position <= last; position += Step(text, position)) {
    if (MatchesAt(text, needle, position, ignoreCase)) return position;
  }
  return -1;
}

std::string Mid(const std::string& text, int start, int length) {
  if (text.empty() || length < 1 || start < 1 || start > Length(text)) return "";
  // The sum is taken in 64 bits so that a large length cannot overflow. With 5 bytes, start 4 and
  // length 5 the sum 9 exceeds 5, and the count becomes 2.
  std::int64_t count = length;
  if (std::int64_t{start} + length > Length(text)) count = Length(text) - start + 1;
  return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

std::string Replace(const std::string& text, const std::string& find,
                    const std::string& replacement) {
  if (text.empty()) return "";
  if (find.empty() || find.size() > text.size()) return text;
  std::string result;
  const int last = Length(text) - Length(find) + 1;
  int copiedUpTo = 1;
  int position = 1;
  // Scans the original text only, so a replacement is never searched again. Replacing "aa" by "b"
  // in "aaa" matches at 1, moves on to 3, past the last position 2, and the rest "a" is added:
  // "ba".
  while (position <= last) {
    if (MatchesAt(text, find, position, false)) {
      result += Mid(text, copiedUpTo, position - copiedUpTo) + replacement;
      position += Length(find);
      copiedUpTo = position;
    } else {
      position += Step(text, position);
    }
  }
  // The length is more than is left and Mid cuts it down; after a match at the very end Mid gives
  // an empty text.
  return result + Mid(text, copiedUpTo, Length(text));
}

// Strips the ASCII space and A1 A1, the full-width space in GBK, from both ends; tabs and line
// breaks stay.
std::string Trim(const std::string& text) {
  int first = 1;
  const int n = Length(text);
  while (first <= n) {
    if (ByteAt(text, first) == 0x20) {
      first += 1;
    } else if (ByteAt(text, first) == 0xA1 && first + 1 <= n && ByteAt(text, first + 1) == 0xA1) {
      first += 2;
    } else {
      break;
    }
  }
  // A text of spaces only ends here, so the scan from the end starts with a byte that is kept at
  // or before it.
  if (first > n) return "";
  int last = n;
  while (last >= first) {
    if (ByteAt(text, last) == 0x20) {
      last -= 1;
    } else if (ByteAt(text, last) == 0xA1 && last - 1 >= first && ByteAt(text, last - 1) == 0xA1) {
      last -= 2;
    } else {
      break;
    }
  }
  return Mid(text, first, last - first + 1);
}

const std::string kPlaceholder = "\x23\xD2\xFD\xBA\xC5";  // "#引号"

std::string Between(const std::string& source, const std::string& left, const std::string& right,
                    int start, bool ignoreCase) {
  // Only the markers are converted. A placeholder in the source stays as it is, and so can no
  // longer match a marker that held one.
  const std::string l = Replace(left, kPlaceholder, "\"");
  const std::string r = Replace(right, kPlaceholder, "\"");
  int p = Find(source, l, start, ignoreCase);
  if (p == -1) return "";
  // From here p is the first byte of the piece. For "<b>x</b>" it goes from 1 to 4, the right
  // marker is at 5, and one byte is cut.
  p += Length(l);
  const int q = Find(source, r, p, ignoreCase);
  if (q == -1) return "";
  return Mid(source, p, q - p);
}

std::vector<std::string> AllBetween(const std::string& source, const std::string& left,
                                    const std::string& right, bool matchCase, int maxLength,
                                    const std::string& prefix, const std::string& suffix,
                                    bool includeLeft, bool includeRight, int start) {
  std::vector<std::string> array;
  int pos = start;
  for (;;) {
    const int p = Find(source, left, pos, !matchCase);
    if (p == -1) break;
    const int q = Find(source, right, p + Length(left), !matchCase);
    if (q == -1) break;
    // Set before the piece is judged, so an empty piece leaves the search just past its left
    // marker. Since Find rejects an empty left marker, each turn moves forward and the loop ends.
    pos = p + Length(left);
    std::string piece = prefix + Trim(Mid(source, pos, q - pos)) + suffix;
    // Tested before the markers are added, so keeping them does not save an empty piece, whereas a
    // prefix or suffix does.
    if (Length(piece) >= 1) {
      if (includeLeft) piece = left + piece;
      if (includeRight) piece = piece + right;
      // Zero means no limit. A negative limit drops every piece, as no length is below it.
      if (maxLength != 0) {
        if (Length(piece) < maxLength) array.push_back(piece);
      } else {
        array.push_back(piece);
      }
      // Also reached when the limit dropped the piece. Going on at the right marker, not past it,
      // lets it open the next piece.
      pos = q;
    }
  }
  return array;
}

}  // namespace model

namespace {

// Pieces that make matches, second bytes, spaces and the placeholder likely.
const char* const kTokens[16] = {
    "a",
    "A",
    "b",
    "B",
    " ",
    "\t",
    "\"",
    "#",
    "\xA1",
    "\xA1\xA1",
    "\x81\x5C" /* 乗 */,
    "\x83\x41" /* 傾 */,
    "\x81",
    "\\",
    "\x23\xD2\xFD\xBA\xC5" /* #引号 */,
    "\xFF",
};

// Raw bytes try arbitrary input; with tokens each byte picks an entry by its value modulo 16, so
// 0x1A picks entry 10, the two bytes of 乗. maxLength limits the bytes consumed, so the text made
// from tokens can be longer.
std::string ConsumeText(FuzzedDataProvider& data, bool fromTokens, std::size_t maxLength) {
  const std::string raw = data.ConsumeRandomLengthString(maxLength);
  if (!fromTokens) return raw;
  std::string text;
  // Without the cast a negative char would give a negative index.
  for (const char c : raw) text += kTokens[static_cast<unsigned char>(c) % 16];
  return text;
}

// Two of eight cases take the ends of the int range, where careless arithmetic on positions would
// overflow. The others stay close to the text, including zero, negative values and just past the
// end.
int ConsumeStart(FuzzedDataProvider& data, int length) {
  switch (data.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return INT_MIN;
    case 1:
      return INT_MAX;
    default:
      return data.ConsumeIntegralInRange(-2, length + 2);
  }
}

template <typename T>
void Expect(bool same, const char* what, const T& detail) {
  if (same) return;
  std::fprintf(stderr, "%s differs from the model (%s)\n", what, detail.c_str());
  // Aborting is what makes the fuzzer count the input as a crash and keep it.
  std::abort();
}

std::string Describe(const std::string& text) {
  std::string hex;
  // Holds two digits, the space and the terminating null. The cast below keeps a byte such as 81
  // from being sign-extended into more digits.
  char byte[4];
  for (const char c : text) {
    std::snprintf(byte, sizeof byte, "%02X ", static_cast<unsigned char>(c));
    hex += byte;
  }
  return hex;
}

}  // namespace

// Builds one set of arguments from the input and runs each helper and its model on it. The order
// of the Consume calls defines what an input means, so changing it changes what saved inputs test.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  const bool fromTokens = data.ConsumeBool();
  const bool ignoreCase = data.ConsumeBool();
  const bool matchCase = data.ConsumeBool();
  const bool includeLeft = data.ConsumeBool();
  const bool includeRight = data.ConsumeBool();
  const std::string left = ConsumeText(data, fromTokens, 8);
  const std::string right = ConsumeText(data, fromTokens, 8);
  const std::string prefix = data.ConsumeBool() ? ConsumeText(data, fromTokens, 3) : "";
  const std::string suffix = data.ConsumeBool() ? ConsumeText(data, fromTokens, 3) : "";
  // Small limits, negative ones included, lie near the lengths of short pieces, where keeping and
  // dropping meet.
  const int maxLength = data.ConsumeBool() ? data.ConsumeIntegralInRange(-2, 12) : 0;
  const std::string source = ConsumeText(data, fromTokens, 512);
  const int start = ConsumeStart(data, model::Length(source));
  const std::string trace =
      "source " + Describe(source) + "left " + Describe(left) + "right " + Describe(right);

  Expect(FindText(source, left, start, ignoreCase) == model::Find(source, left, start, ignoreCase),
         "FindText", trace);
  // The markers double as the text to find and its replacement, so both may be empty or overlap
  // with themselves.
  Expect(ReplaceText(source, left, right) == model::Replace(source, left, right), "ReplaceText",
         trace);
  Expect(TrimSpaces(source) == model::Trim(source), "TrimSpaces", trace);
  Expect(TextBetween(source, left, right,
                     {.letterCase = ignoreCase ? LetterCase::Ignore : LetterCase::Match,
                      .start = start}) == model::Between(source, left, right, start, ignoreCase),
         "TextBetween", trace);

  const TextArray array =
      AllTextsBetween(source, left, right,
                      {.letterCase = matchCase ? LetterCase::Match : LetterCase::Ignore,
                       .start = start,
                       .maxLength = maxLength,
                       .prefix = prefix,
                       .suffix = suffix,
                       .keepLeft = includeLeft,
                       .keepRight = includeRight});
  const std::vector<std::string> expected = model::AllBetween(
      source, left, right, matchCase, maxLength, prefix, suffix, includeLeft, includeRight, start);
  // Compares the whole lists, so a missing, extra or misplaced piece counts as a difference too.
  Expect(std::vector<std::string>(array.begin(), array.end()) == expected, "AllTextsBetween",
         trace);
  return 0;
}

#include "app/album/AlbumFolder.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/Files.h"
#include "platform/Gbk.h"
#include "platform/GbkLiteral.h"
#include "text/Text.h"

namespace {

bool IsForbiddenInFileName(unsigned char c) {
  constexpr std::string_view kForbidden = "\\/:*?\"<>|";
  return c <= 0x1F || kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool InRange(unsigned char c, unsigned char low, unsigned char high) {
  return c >= low && c <= high;
}

// The length of the GBK (GB18030) character that starts at `at`: 2 or 4 for
// a whole multi-byte character, else 1, so that a lone lead byte is taken
// alone and the byte after it is looked at on its own.
std::size_t CharacterLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i])
                                : static_cast<unsigned char>(0);
  };
  if (!InRange(byte(0), 0x81, 0xFE)) return 1;
  if (InRange(byte(1), 0x40, 0xFE) && byte(1) != 0x7F) return 2;
  if (InRange(byte(1), 0x30, 0x39) && InRange(byte(2), 0x81, 0xFE) && InRange(byte(3), 0x30, 0x39))
    return 4;
  return 1;
}

// The UTF-8 form of a GBK name part, with no separator and no NUL left in it
// whatever the conversion made of its bytes.
std::string Utf8NamePart(std::string_view gbk) {
  std::string utf8 = platform::GbkToUtf8(SafeNameText(gbk));
  for (char& c : utf8) {
    if (c == platform::kPathSeparator || c == '\0') c = '_';
  }
  return utf8;
}

// Drops whole UTF-8 characters from the end until at most `limit` bytes remain.
void CutUtf8(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

// The mark that ends a shortened album name: "~" and eight hex digits of
// the whole name's FNV-1a hash. Two names cut to the same first characters
// thus still get folders of their own; FNV-1a because the hash only has to
// keep names apart, not withstand anyone, and it needs no library. It is
// taken over the GBK name as the page wrote it, before the unsafe characters
// become '_', so that "a/b" and "a:b" stay apart too.
std::string ShortenedMark(std::string_view gbkName) {
  std::uint32_t hash = 2166136261U;
  for (const char c : gbkName) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619U;
  }
  char mark[10];
  std::snprintf(mark, sizeof mark, "~%08x", static_cast<unsigned int>(hash));
  return mark;
}

}  // namespace

std::string SafeNameText(std::string_view text) {
  std::string safe(text);
  std::size_t i = 0;
  while (i < safe.size()) {
    const std::size_t length = CharacterLength(safe, i);
    if (length == 1 && IsForbiddenInFileName(static_cast<unsigned char>(safe[i]))) safe[i] = '_';
    i += length;
  }
  return safe;
}

std::string AlbumFolder(std::string_view root, std::string_view albumName,
                        std::string_view countText) {
  std::string name = Utf8NamePart(albumName);
  const std::string tail = Utf8NamePart(JoinTexts("_共"_gbk, countText, "张"_gbk));
  if (name.size() + tail.size() > kMaxFolderNameBytes) {
    const std::string mark = ShortenedMark(albumName);
    const std::size_t kept = mark.size() + tail.size();
    CutUtf8(name, kept < kMaxFolderNameBytes ? kMaxFolderNameBytes - kept : 0);
    name += mark;
  }
  return JoinTexts(root, platform::kPathSeparatorText, platform::Utf8ToGbk(name + tail));
}

std::string PhotoFile(std::string_view albumFolder, int number) {
  return JoinTexts(albumFolder, platform::kPathSeparatorText, std::to_string(number), ".jpg");
}

std::string PhotoName(int number) { return std::to_string(number) + ".jpg"; }

int PhotoNumber(std::string_view name) {
  constexpr std::string_view kSuffix = ".jpg";
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return 0;
  name.remove_suffix(kSuffix.size());
  if (name.size() > 9 || name.front() == '0') return 0;
  int number = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number;
}

std::string InFolder(std::string_view folder, std::string_view name) {
  return JoinTexts(folder, platform::kPathSeparatorText, name);
}

/*
 * Builds the paths of an album's folder and of its photo files as GBK text. The album name and the
 * count text pass through SafeNameText first, so that a separator in them cannot add a folder
 * level; the program directory is joined as given.
 */
#include "app/AlbumFolder.h"

#include <string>

#include "app/Text.h"
#include "platform/Files.h"
#include "platform/GbkLiteral.h"

namespace {

bool IsForbiddenInFileName(unsigned char c) {
  constexpr std::string_view kForbidden = "\\/:*?\"<>|";
  return (c >= 0x01 && c <= 0x1F) ||
         kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string SafeNameText(std::string_view text) {
  std::string safe(text);
  for (std::size_t i = 0; i < safe.size(); ++i) {
    const auto c = static_cast<unsigned char>(safe[i]);
    // The GBK pair 0x81 0x5C stays whole here, although 0x5C alone is a backslash and would become
    // '_'.
    if (c >= 0x80) {
      ++i;  // a two-byte character: its second byte may look like ASCII
    } else if (IsForbiddenInFileName(c)) {
      safe[i] = '_';
    }
  }
  return safe;
}

std::string AlbumFolder(std::string_view programDirectory, std::string_view albumName,
                        std::string_view countText) {
  return JoinTexts(programDirectory, platform::kPathSeparatorText, SafeNameText(albumName),
                   "_共"_gbk, SafeNameText(countText), "张"_gbk);
}

std::string PhotoFile(std::string_view albumFolder, int number) {
  return JoinTexts(albumFolder, platform::kPathSeparatorText, std::to_string(number), ".jpg");
}

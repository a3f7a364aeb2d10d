#pragma once

#include <string>
#include <string_view>

// `text` with every character that a Windows file name may not hold
// (\ / : * ? " < > |, NUL and the bytes 0x01 to 0x1F; kept on purpose, see
// docs/compatibility.md) replaced by '_'; the
// trail bytes of a whole GBK character are left alone, a lone lead byte
// shields nothing. Example: "乗/" stays "乗_", "\xD6/" becomes "\xD6_".
std::string SafeNameText(std::string_view text);

// The longest name, in UTF-8 bytes, that a folder may have on the file systems
// the album folders go to.
inline constexpr std::size_t kMaxFolderNameBytes = 255;

// The album's folder: root, the separator, then the safe album name, "_共",
// the safe count text as the page wrote it, and "张". A name too long for
// kMaxFolderNameBytes (in UTF-8) is cut on a character boundary and ends
// with "~" and 8 hex digits of a hash of the whole name, so that the folder
// fits with "_共<count>张" whole and names cut alike stay apart; the same
// arguments always give the same folder.
std::string AlbumFolder(std::string_view root, std::string_view albumName,
                        std::string_view countText);

// The file of photo `number` (1-based) in albumFolder: the decimal number and ".jpg".
std::string PhotoFile(std::string_view albumFolder, int number);

// The name of photo `number`'s file. Example: 12 gives "12.jpg".
std::string PhotoName(int number);

// The number a photo file's name gives: decimal digits without a leading
// zero (at most nine), then ".jpg"; 0 for any other name.
// Example: "12.jpg" gives 12; "012.jpg", "12.JPG" and "x.jpg" give 0.
int PhotoNumber(std::string_view name);

// `folder`, the separator and `name`.
std::string InFolder(std::string_view folder, std::string_view name);

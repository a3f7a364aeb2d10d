#pragma once

#include <string>
#include <string_view>

// `text` with every character that a Windows file name may not hold
// (\ / : * ? " < > | and the bytes 0x01 to 0x1F) replaced by '_'; the second
// byte of a two-byte character is left alone.
std::string SafeNameText(std::string_view text);

// The album's folder: programDirectory, the separator, then the safe album
// name, "_共", the safe count text as the page wrote it, and "张".
std::string AlbumFolder(std::string_view programDirectory, std::string_view albumName,
                        std::string_view countText);

// The file of photo `number` (1-based) in albumFolder: the decimal number and ".jpg".
std::string PhotoFile(std::string_view albumFolder, int number);

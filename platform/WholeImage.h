#pragma once

#include <cstddef>
#include <span>

namespace platform {

// The image formats whose bytes ReadWholeImage can read to their end.
enum class ImageFormat { Jpeg, Png, Gif, WebP, Bmp, Tiff, Heif };

// How far a format's decoder got through a body.
struct ImageReading {
  enum class Result {
    Whole,     // every byte of the image decoded, its end marker included
    NoHeader,  // the bytes do not even hold the format's header: no image size was read
    CutShort,  // the header was read, and the bytes end before the image does
    Damaged,   // the header was read, and the decoder stumbled on the data
  };
  Result result = Result::NoHeader;
  std::size_t end = 0;  // of a whole image: how many bytes it takes; bytes after it are a trailer
};

// Decodes `bytes` as an image of `format` from the first byte to the image's
// end, with the format's own library where there is one (libjpeg, libpng,
// giflib, libwebp, libtiff, libheif) and by its structure for BMP, so that a
// cut or corrupt image is never taken for a whole one. Any thread may call it,
// for any number of bodies at once; it keeps no pixels. A JPEG is decoded at
// an eighth of its size, which still reads every byte of its coded data, and
// any warning of libjpeg counts against it.
// Example: a JPEG missing its last byte (the second of EOI) is CutShort.
ImageReading ReadWholeImage(ImageFormat format, std::span<const unsigned char> bytes);

}  // namespace platform

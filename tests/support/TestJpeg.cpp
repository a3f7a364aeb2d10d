/*
 * Draws a picture from sine waves and pseudo-random grain and compresses it in memory, one row at
 * a time. The same arguments give the same pixels, as the generator's state starts from the seed
 * alone.
 */
#include "tests/support/TestJpeg.h"

// jpeglib.h needs the standard types declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cmath>
#include <cstdlib>
#include <vector>

std::string TestJpeg(int width, int height, std::uint64_t seed, int quality, int noise) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  // libjpeg allocates this buffer and may replace it as it grows; pointer and size are final only
  // after jpeg_finish_compress, and the caller frees it.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
  const double phase = static_cast<double>(seed % 97);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double wave = std::sin((x + phase) / (17.0 + c * 5)) + std::cos((y - phase) / 23.0);
        // Uses the top byte because the low bits of such a generator repeat quickly. Noise 24
        // gives 0 to 24 less 12, so -12 to 12.
        const int grain = noise > 0 ? static_cast<int>(state >> 56) % (noise + 1) - noise / 2 : 0;
        // The wave lies within -2 to 2, so the value is 8 to 248 before grain; grain can push it
        // outside a byte, hence the clamp.
        const int value = 128 + static_cast<int>(wave * 60) + grain;
        row[static_cast<std::size_t>(x) * 3 + c] =
            static_cast<unsigned char>(value < 0     ? 0
                                       : value > 255 ? 255
                                                     : value);
      }
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

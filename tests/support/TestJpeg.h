#pragma once

#include <cstdint>
#include <string>

// A real baseline JPEG of `width` × `height` pixels, encoded with libjpeg at
// `quality`, whose pixels follow from `seed`: a smooth picture with `noise`
// (0 to 255) of grain, so that sizes per pixel are those of a photo at low
// grain and bytes differ from seed to seed all the way through.
std::string TestJpeg(int width, int height, std::uint64_t seed, int quality = 85, int noise = 24);

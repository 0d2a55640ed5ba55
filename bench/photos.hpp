#pragma once
// Photo-like pictures for the picture benchmarks: smooth gradients under sensor-like noise, the
// content a camera gives (and the hardest for a PNG encoder), as 8- or 16-bit PNG or as JPEG.
// A file that makes the JPEG compiles stb_image_write's code (STB_IMAGE_WRITE_IMPLEMENTATION).
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "platform/images.hpp"

namespace bench {

// w x h RGB pixels at `depth` bits a channel.
inline images::Image photo_pixels(int w, int h, int depth) {
  images::Image im;
  im.width = w;
  im.height = h;
  im.channels = 3;
  im.depth = depth;
  im.pixels.resize(im.row_bytes() * static_cast<std::size_t>(h));
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> noise(-900, 900);
  const int top = depth == 16 ? 65535 : 255;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const int base = (c == 0 ? 15000 + 40000 * x / w : c == 1 ? 20000 + 30000 * y / h : 35000) + noise(rng);
        const int v = std::clamp(base, 0, 65535) * top / 65535;
        const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 3 + c;
        if (depth == 16)
          reinterpret_cast<uint16_t*>(im.pixels.data())[at] = static_cast<uint16_t>(v);
        else
          im.pixels[at] = static_cast<uint8_t>(v);
      }
  return im;
}

// The same picture as a PNG of `depth` bits a channel.
inline std::string photo(int w, int h, int depth) { return std::move(*images::encode_png(photo_pixels(w, h, depth))); }

// The 8-bit picture as a JPEG of quality 92.
inline std::string photo_jpeg(int w, int h) {
  const images::Image im = photo_pixels(w, h, 8);
  std::string out;
  stbi_write_jpg_to_func(
      [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
      &out, im.width, im.height, im.channels, im.pixels.data(), 92);
  return out;
}

}  // namespace bench

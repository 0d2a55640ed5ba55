#pragma once
// Picture codecs: decode the common formats from memory, resize, encode PNG.
// Decoding recognises the format by content: PNG, JPEG, GIF (first frame), WebP, TIFF (first
// page), BMP, TGA, PSD, HDR, PIC and PNM. Pixels are kept in the layout they decoded to (grey, grey+alpha, RGB or RGBA;
// 8 or 16 bits a channel), so a PNG re-encode keeps the picture's colour type.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace images {

// Pixels row by row, no padding; channels 1 (grey), 2 (grey+alpha), 3 (RGB) or 4 (RGBA);
// depth 8 (one byte a channel) or 16 (one native-endian uint16_t a channel).
struct Image {
  int width = 0;
  int height = 0;
  int channels = 4;
  int depth = 8;
  std::vector<uint8_t> pixels;  // width * height * channels * depth / 8 bytes

  bool has_alpha() const { return channels == 2 || channels == 4; }
  std::size_t row_bytes() const { return static_cast<std::size_t>(width) * channels * (depth / 8); }
};

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// Largest picture accepted by decode, in pixels (width times height).
inline constexpr int64_t MAX_PIXELS = 128LL * 1024 * 1024;

// Decodes a picture in any supported format, keeping its layout. The error carries the
// decoder's reason ("unknown image type", "corrupt JPEG", "picture too large", …).
Result<Image> decode(std::string_view bytes);
// A PNG as 8-bit RGB (channels 3) or RGBA (channels 4, when the file has alpha or a transparent
// colour), with libpng's checks (CRC included): the layout the stroke renderer draws on. Fails
// with libpng's reason, or "not a PNG file".
Result<Image> decode_png8(std::string_view bytes);
// Width and height without decoding the pixels; same errors as decode.
Result<Size> dimensions(std::string_view bytes);
// The same picture as 8-bit RGBA (grey is spread, missing alpha is opaque, 16 bits are cut to 8).
Image to_rgba8(const Image& image);
// Resamples to width x height (each at least 1) with a triangle (bilinear) filter; alpha is
// treated as alpha (colours are weighted by it). Layout and depth are kept.
Image resize(const Image& image, int width, int height);
// The size that fits within max_side x max_side keeping proportions: unchanged when the longer
// side is max_side or less, else the longer side becomes max_side and the other is rounded to
// the nearest pixel (at least 1).
Size fit_within(Size size, int max_side);
// Encodes as PNG in the image's own layout (colour type and bit depth), tuned for speed: the Up
// filter on every row and run-length deflate.
Result<std::string> encode_png(const Image& image);

// Checks a PNG file's structure without decoding its pixels: the signature, a valid IHDR first
// (a size within MAX_PIXELS, a known colour type and depth), every chunk whole with its CRC, image
// data, and IEND last. Far cheaper than a decode; it finds damaged, truncated and foreign bytes,
// though not a compressed stream broken under valid CRCs.
Status check_png(std::string_view bytes);

}  // namespace images

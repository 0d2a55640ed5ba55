#include "platform/images.hpp"

#include <png.h>
#include <webp/decode.h>

#include <cmath>
#include <cstring>

// The one translation unit that holds the stb implementations.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_FAILURE_USERMSG
#define STBI_NO_STDIO
#include <stb_image.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>

namespace images {

namespace {

bool is_webp(std::string_view b) {
  return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

const stbi_uc* data_of(std::string_view b) { return reinterpret_cast<const stbi_uc*>(b.data()); }

Status check_size(int w, int h) {
  if (w <= 0 || h <= 0) return fail("picture has no pixels");
  if (static_cast<int64_t>(w) * h > MAX_PIXELS) return failf("picture too large ({} x {})", w, h);
  return {};
}

std::string webp_status(VP8StatusCode c) {
  switch (c) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "corrupt WebP";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported WebP feature";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "truncated WebP";
    default: return "WebP decoding failed";
  }
}

Result<Image> decode_webp(std::string_view b) {
  WebPBitstreamFeatures f;
  VP8StatusCode c = WebPGetFeatures(reinterpret_cast<const uint8_t*>(b.data()), b.size(), &f);
  if (c != VP8_STATUS_OK) return fail(webp_status(c));
  if (f.has_animation) return fail("animated WebP is not supported");
  TRYV(check_size(f.width, f.height));
  Image im;
  im.width = f.width;
  im.height = f.height;
  im.channels = f.has_alpha ? 4 : 3;
  im.depth = 8;
  im.pixels.resize(im.row_bytes() * im.height);
  const auto* in = reinterpret_cast<const uint8_t*>(b.data());
  int stride = static_cast<int>(im.row_bytes());
  uint8_t* ok = f.has_alpha ? WebPDecodeRGBAInto(in, b.size(), im.pixels.data(), im.pixels.size(), stride)
                            : WebPDecodeRGBInto(in, b.size(), im.pixels.data(), im.pixels.size(), stride);
  if (!ok) return fail("corrupt WebP");
  return im;
}

Result<Image> decode_stb(std::string_view b) {
  if (b.size() > static_cast<std::size_t>(INT32_MAX)) return fail("picture too large");
  int len = static_cast<int>(b.size());
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data_of(b), len, &w, &h, &comp)) return fail(stbi_failure_reason());
  TRYV(check_size(w, h));
  Image im;
  if (stbi_is_16_bit_from_memory(data_of(b), len)) {
    stbi_us* px = stbi_load_16_from_memory(data_of(b), len, &w, &h, &comp, 0);
    if (!px) return fail(stbi_failure_reason());
    im.depth = 16;
    im.width = w;
    im.height = h;
    im.channels = comp;
    im.pixels.assign(reinterpret_cast<uint8_t*>(px), reinterpret_cast<uint8_t*>(px) + im.row_bytes() * h);
    stbi_image_free(px);
  } else {
    stbi_uc* px = stbi_load_from_memory(data_of(b), len, &w, &h, &comp, 0);
    if (!px) return fail(stbi_failure_reason());
    im.depth = 8;
    im.width = w;
    im.height = h;
    im.channels = comp;
    im.pixels.assign(px, px + im.row_bytes() * h);
    stbi_image_free(px);
  }
  if (im.channels < 1 || im.channels > 4) return fail("unsupported channel layout");
  return im;
}

// libpng reports errors by longjmp; this state lives outside the frame that calls setjmp.
struct PngSink {
  std::string out;
  std::string error;
};

void png_write_cb(png_structp png, png_bytep data, png_size_t len) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->out.append(reinterpret_cast<const char*>(data), len);
}
void png_flush_cb(png_structp) {}
void png_error_cb(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  sink->error = msg ? msg : "PNG encoding failed";
  png_longjmp(png, 1);
}
void png_warning_cb(png_structp, png_const_charp) {}

// Only plain C data is live in this frame across setjmp; returns false on a libpng error.
bool write_png(PngSink* sink, const Image* im, png_bytep* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, png_error_cb, png_warning_cb);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  static const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                              PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_write_fn(png, sink, png_write_cb, png_flush_cb);
  png_set_IHDR(png, info, static_cast<png_uint_32>(im->width), static_cast<png_uint_32>(im->height), im->depth,
               types[im->channels], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // PNG stores 16-bit samples big-endian; ours are native.
  if (im->depth == 16) {
    uint16_t probe = 1;
    if (*reinterpret_cast<uint8_t*>(&probe) == 1) png_set_swap(png);
  }
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

Result<Image> decode(std::string_view bytes) {
  if (bytes.empty()) return fail("empty input");
  if (is_webp(bytes)) return decode_webp(bytes);
  return decode_stb(bytes);
}

Result<Size> dimensions(std::string_view bytes) {
  if (bytes.empty()) return fail("empty input");
  if (is_webp(bytes)) {
    int w = 0, h = 0;
    if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h))
      return fail("corrupt WebP");
    return Size{w, h};
  }
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return fail("picture too large");
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data_of(bytes), static_cast<int>(bytes.size()), &w, &h, &comp))
    return fail(stbi_failure_reason());
  return Size{w, h};
}

Image to_rgba8(const Image& im) {
  Image out;
  out.width = im.width;
  out.height = im.height;
  out.channels = 4;
  out.depth = 8;
  std::size_t n = static_cast<std::size_t>(im.width) * im.height;
  out.pixels.resize(n * 4);
  auto sample = [&](std::size_t i) -> uint8_t {
    if (im.depth == 16) {
      uint16_t v;
      std::memcpy(&v, im.pixels.data() + i * 2, 2);
      return static_cast<uint8_t>(v >> 8);
    }
    return im.pixels[i];
  };
  for (std::size_t p = 0; p < n; ++p) {
    std::size_t s = p * im.channels;
    uint8_t* d = out.pixels.data() + p * 4;
    switch (im.channels) {
      case 1: d[0] = d[1] = d[2] = sample(s); d[3] = 255; break;
      case 2: d[0] = d[1] = d[2] = sample(s); d[3] = sample(s + 1); break;
      case 3: d[0] = sample(s); d[1] = sample(s + 1); d[2] = sample(s + 2); d[3] = 255; break;
      default: d[0] = sample(s); d[1] = sample(s + 1); d[2] = sample(s + 2); d[3] = sample(s + 3); break;
    }
  }
  return out;
}

Image resize(const Image& im, int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  Image out;
  out.width = width;
  out.height = height;
  out.channels = im.channels;
  out.depth = im.depth;
  out.pixels.resize(out.row_bytes() * height);
  int alpha = im.has_alpha() ? im.channels - 1 : STBIR_ALPHA_CHANNEL_NONE;
  if (im.depth == 16) {
    stbir_resize_uint16_generic(reinterpret_cast<const stbir_uint16*>(im.pixels.data()), im.width, im.height,
                                static_cast<int>(im.row_bytes()), reinterpret_cast<stbir_uint16*>(out.pixels.data()),
                                width, height, static_cast<int>(out.row_bytes()), im.channels, alpha, 0,
                                STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  } else {
    stbir_resize_uint8_generic(im.pixels.data(), im.width, im.height, static_cast<int>(im.row_bytes()),
                               out.pixels.data(), width, height, static_cast<int>(out.row_bytes()), im.channels,
                               alpha, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  }
  return out;
}

Size fit_within(Size s, int max_side) {
  int longer = std::max(s.width, s.height);
  if (longer <= max_side || longer <= 0) return s;
  double ratio = static_cast<double>(max_side) / longer;
  auto scale = [&](int v) {
    if (v == longer) return max_side;
    return std::max(1, static_cast<int>(std::lround(v * ratio)));
  };
  return Size{scale(s.width), scale(s.height)};
}

Result<std::string> encode_png(const Image& im) {
  if (im.width <= 0 || im.height <= 0) return fail("picture has no pixels");
  if (im.channels < 1 || im.channels > 4 || (im.depth != 8 && im.depth != 16)) return fail("unsupported layout");
  if (im.pixels.size() < im.row_bytes() * im.height) return fail("pixel buffer too small");
  std::vector<png_bytep> rows(static_cast<std::size_t>(im.height));
  for (int y = 0; y < im.height; ++y)
    rows[y] = const_cast<png_bytep>(im.pixels.data() + im.row_bytes() * y);
  PngSink sink;
  if (!write_png(&sink, &im, rows.data())) return fail(sink.error.empty() ? "PNG encoding failed" : sink.error);
  return std::move(sink.out);
}

}  // namespace images

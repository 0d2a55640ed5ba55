/*
 * Decodes, measures, converts, scales and encodes pictures held in memory. The leading bytes
 * decide the decoder: libwebp, libtiff, or stb_image for everything else, while a separate libpng
 * path always yields 8-bit RGB or RGBA. The decoders share one pattern: read the header, check the
 * size against MAX_PIXELS, and only then allocate pixels. The result is an Image of tightly packed
 * rows with 1 to 4 channels of 8 or 16 bits, 16-bit samples in native order, which the conversion,
 * resizing and PNG writing rely on. The C libraries report errors through callbacks into small
 * state structs owned by the calling function.
 */
#include "platform/images.hpp"

#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <zlib.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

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
  // Bytes 4 to 7 hold the RIFF length, which differs from file to file and is left out of the
  // comparison.
  return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

const stbi_uc* data_of(std::string_view b) { return reinterpret_cast<const stbi_uc*>(b.data()); }

// The decoders call this before they allocate pixels, so a tiny file that claims a huge size costs
// no memory.
Status check_size(int w, int h) {
  if (w <= 0 || h <= 0) return fail("picture has no pixels");
  // The product is formed in 64 bits: 65536 x 65536 would not fit in an int.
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

// Reads the features first, since alpha decides both the channel count and which decoding function
// is called.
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
  // The decoder writes straight into the Image. It is given the buffer's size and stride, and
  // returns null when the data cannot be decoded.
  uint8_t* ok = f.has_alpha ? WebPDecodeRGBAInto(in, b.size(), im.pixels.data(), im.pixels.size(), stride)
                            : WebPDecodeRGBInto(in, b.size(), im.pixels.data(), im.pixels.size(), stride);
  if (!ok) return fail("corrupt WebP");
  return im;
}

Result<Image> decode_stb(std::string_view b) {
  // stb takes the length as an int, so a larger input must be refused before the cast.
  if (b.size() > static_cast<std::size_t>(INT32_MAX)) return fail("picture too large");
  int len = static_cast<int>(b.size());
  int w = 0, h = 0, comp = 0;
  // Only the header is read here, so the size is checked before stb allocates anything for the
  // pixels.
  if (!stbi_info_from_memory(data_of(b), len, &w, &h, &comp)) return fail(stbi_failure_reason());
  TRYV(check_size(w, h));
  Image im;
  // The depth is asked for first because stb's 16-bit loader would also accept an 8-bit picture
  // and widen it. The final 0 in both load calls keeps the file's own number of channels.
  if (stbi_is_16_bit_from_memory(data_of(b), len)) {
    stbi_us* px = stbi_load_16_from_memory(data_of(b), len, &w, &h, &comp, 0);
    if (!px) return fail(stbi_failure_reason());
    im.depth = 16;
    im.width = w;
    im.height = h;
    im.channels = comp;
    // The copy is counted in bytes, not samples, hence the casts. stb's buffer is released right
    // after it.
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

// ---- TIFF, through libtiff reading from memory ----

bool is_tiff(std::string_view b) {
  // "II" marks little-endian and "MM" big-endian files; '*' is classic TIFF and '+' BigTIFF.
  // memcmp with a length is needed because the signatures contain a zero byte.
  return b.size() >= 4 && (std::memcmp(b.data(), "II*\0", 4) == 0 || std::memcmp(b.data(), "MM\0*", 4) == 0 ||
                           std::memcmp(b.data(), "II+\0", 4) == 0 || std::memcmp(b.data(), "MM\0+", 4) == 0);
}

// State behind libtiff's callbacks. It only views the input and must outlive the TIFF handle,
// which keeps a pointer to it.
struct TiffInput {
  std::string_view bytes;
  uint64_t at = 0;
  std::string error;  // libtiff's first error message
};

tmsize_t tiff_read(thandle_t h, void* buf, tmsize_t n) {
  auto* in = static_cast<TiffInput*>(h);
  // A position at or past the end reads nothing, which also keeps the subtraction below from
  // wrapping. Near the end the read is short: with 10 bytes, position 8 and 4 wanted, 2 are
  // copied.
  if (n <= 0 || in->at >= in->bytes.size()) return 0;
  auto len = static_cast<uint64_t>(std::min<uint64_t>(static_cast<uint64_t>(n), in->bytes.size() - in->at));
  std::memcpy(buf, in->bytes.data() + in->at, len);
  in->at += len;
  return static_cast<tmsize_t>(len);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiff_seek(thandle_t h, toff_t off, int whence) {
  auto* in = static_cast<TiffInput*>(h);
  uint64_t base = whence == SEEK_CUR ? in->at : whence == SEEK_END ? in->bytes.size() : 0;
  // The offset is unsigned, so a step back arrives as a huge number and the sum wraps to the right
  // place: position 10 plus 2^64 - 4 gives 6. A position past the end is accepted here and dealt
  // with in tiff_read.
  in->at = base + off;
  return in->at;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) { return static_cast<TiffInput*>(h)->bytes.size(); }
int tiff_map(thandle_t h, void** base, toff_t* size) {
  auto* in = static_cast<TiffInput*>(h);
  *base = const_cast<char*>(in->bytes.data());
  *size = in->bytes.size();
  return 1;
}
void tiff_unmap(thandle_t, void*, toff_t) {}
int tiff_error(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
  auto* in = static_cast<TiffInput*>(user);
  // Later messages are often mere consequences of the first, so only that one is kept, cut to 511
  // characters.
  if (in->error.empty()) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    in->error = buf;
  }
  return 1;  // handled: nothing is printed
}
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

// Opens the input with handlers tied to this one handle instead of libtiff's global ones, so
// messages of pictures decoded at the same time do not mix. The option object is needed only
// during the open call.
Result<TiffPtr> open_tiff(TiffInput& in) {
  std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)> opts(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
  if (!opts) return fail("out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), tiff_error, &in);
  TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), tiff_warning, &in);
  // No single buffer libtiff allocates may exceed what the largest accepted picture needs.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts.get(), static_cast<tmsize_t>(MAX_PIXELS * 8));
  // In the mode, "r" is for reading and "m" turns memory mapping off, so libtiff fetches its bytes
  // through tiff_read and tiff_seek.
  TIFF* t = TIFFClientOpenExt("picture", "rm", &in, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size, tiff_map,
                              tiff_unmap, opts.get());
  if (!t) return fail(in.error.empty() ? std::string("corrupt TIFF") : in.error);
  return TiffPtr(t);
}

Result<Image> decode_tiff(std::string_view b) {
  // Declared before the handle so that it is destroyed after it; closing the TIFF still uses the
  // callbacks.
  TiffInput in{b, 0, {}};
  TRY(tif, open_tiff(in));
  TIFF* t = tif.get();
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  // A missing size tag leaves 0, which check_size then refuses.
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  // This tag has no default value, so its presence is remembered; without it a picture counts as
  // neither grey nor RGB below.
  bool has_photometric = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
  // A value above INT32_MAX would turn negative in the casts that follow.
  if (w > static_cast<uint32_t>(INT32_MAX) || h > static_cast<uint32_t>(INT32_MAX)) return fail("picture too large");
  TRYV(check_size(static_cast<int>(w), static_cast<int>(h)));
  Image im;
  im.width = static_cast<int>(w);
  im.height = static_cast<int>(h);

  // Grey and RGB pictures of 8 or 16 bits in strips keep their layout: the samples are read
  // as they are (libtiff puts 16-bit samples in native order).
  bool grey = has_photometric && photometric == PHOTOMETRIC_MINISBLACK && (spp == 1 || spp == 2);
  bool rgb = has_photometric && photometric == PHOTOMETRIC_RGB && (spp == 3 || spp == 4);
  // Bytes in one packed row: 100 pixels of 3 samples at 16 bits give 600. libtiff's own scanline
  // size must be equal, otherwise TIFFReadScanline could write past the row it is given. For
  // depths below 8 this is 0 and the direct path is not taken.
  uint64_t row = uint64_t{w} * spp * (bps / 8);
  if ((grey || rgb) && (bps == 8 || bps == 16) && planar == PLANARCONFIG_CONTIG && format == SAMPLEFORMAT_UINT &&
      !TIFFIsTiled(t) && static_cast<uint64_t>(TIFFScanlineSize64(t)) == row) {
    im.channels = spp;
    im.depth = bps;
    im.pixels.resize(im.row_bytes() * im.height);
    // Rows are read from the top down, the order in which compressed strips can be decoded without
    // starting over.
    for (uint32_t y = 0; y < h; ++y)
      if (TIFFReadScanline(t, im.pixels.data() + im.row_bytes() * y, y, 0) < 0)
        return fail(in.error.empty() ? std::string("corrupt TIFF") : in.error);
    return im;
  }

  // Everything else (palettes, CMYK, YCbCr, tiles, 1-bit and other depths) through libtiff's RGBA
  // reader, then back to grey when the picture is grey; 8 bits a channel.
  char why[1024] = {};
  if (!TIFFRGBAImageOK(t, why)) return fail(why[0] ? std::string(why) : std::string("unsupported TIFF"));
  // One packed 32-bit RGBA value per pixel, whatever the file's layout; check_size has already
  // bounded the count.
  std::vector<uint32_t> raster(static_cast<std::size_t>(w) * h);
  // The orientation is given because libtiff's default puts the bottom row first.
  if (!TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
    return fail(in.error.empty() ? std::string("corrupt TIFF") : in.error);
  uint16_t extra = 0;
  uint16_t* extra_types = nullptr;
  TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extra, &extra_types);
  // Any sample beyond the colour ones is treated as alpha.
  bool alpha = extra > 0;
  // Grey needs exactly one colour sample. With 2 samples of which 1 is extra, the result has 2
  // channels, grey and alpha; a palette picture fails the test and comes out as RGB.
  bool is_grey = has_photometric && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
                 spp - extra == 1;
  im.depth = 8;
  im.channels = (is_grey ? 1 : 3) + (alpha ? 1 : 0);
  im.pixels.resize(im.row_bytes() * im.height);
  uint8_t* out = im.pixels.data();
  // For grey pictures the reader has put the same value in red, green and blue, with white-is-zero
  // files already inverted, so red alone is enough.
  for (uint32_t px : raster) {
    uint8_t r = TIFFGetR(px), g = TIFFGetG(px), bl = TIFFGetB(px), a = TIFFGetA(px);
    if (is_grey) {
      *out++ = r;
    } else {
      *out++ = r;
      *out++ = g;
      *out++ = bl;
    }
    if (alpha) *out++ = a;
  }
  return im;
}

// Opens the file and reads its tags but decodes no pixels. MAX_PIXELS is not applied, so a picture
// that decode refuses as too large can still be measured.
Result<Size> tiff_dimensions(std::string_view b) {
  TiffInput in{b, 0, {}};
  TRY(tif, open_tiff(in));
  uint32_t w = 0, h = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  if (w > static_cast<uint32_t>(INT32_MAX) || h > static_cast<uint32_t>(INT32_MAX)) return fail("picture too large");
  return Size{static_cast<int>(w), static_cast<int>(h)};
}

// ---- PNG through libpng, for the stroke renderer ----

// libpng reports errors by longjmp; this state lives outside the frame that calls setjmp.
struct PngSource {
  std::string_view bytes;
  std::size_t at = 0;
  std::string error;
};

void png_read_cb(png_structp png, png_bytep data, png_size_t len) {
  auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
  // `at` never passes the end, so the subtraction cannot wrap, whereas adding `len` to `at` might.
  // png_error does not return, so the copy runs only when all the bytes are there.
  if (src->bytes.size() - src->at < len) png_error(png, "truncated PNG");
  std::memcpy(data, src->bytes.data() + src->at, len);
  src->at += len;
}
// libpng requires that this callback never return. The message is stored first, in a struct owned
// by decode_png8, and then control jumps to the setjmp of whichever helper is running.
void png_read_error_cb(png_structp png, png_const_charp msg) {
  auto* src = static_cast<PngSource*>(png_get_error_ptr(png));
  if (src->error.empty()) src->error = msg ? msg : "corrupt PNG";
  png_longjmp(png, 1);
}
void png_read_warning_cb(png_structp, png_const_charp) {}

// Reads the header and sets the 8-bit RGB or RGBA transforms. Only plain C data lives in the
// frames that call setjmp.
bool png_read_head(png_structp png, png_infop info, png_uint_32* w, png_uint_32* h, int* channels) {
  // setjmp returns 0 when first called and non-zero when an error jumps back. Each helper sets its
  // own target, since a jump into a function that has already returned is undefined.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  *w = png_get_image_width(png, info);
  *h = png_get_image_height(png, info);
  int color = png_get_color_type(png, info);
  int depth = png_get_bit_depth(png, info);
  // The steps below bring every colour type to 8-bit RGB, or RGBA when there is transparency. A
  // 4-bit grey picture without tRNS ends with 3 channels, a 16-bit grey one with alpha with 4.
  if (depth == 16) png_set_strip_16(png);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Makes png_read_image go through all passes of an interlaced file, so the caller needs no
  // special case.
  png_set_interlace_handling(png);
  // Must follow the transforms: only after this call does the channel count describe the converted
  // rows and not the file.
  png_read_update_info(png, info);
  *channels = png_get_channels(png, info);
  return true;
}
bool png_read_rows(png_structp png, png_infop info, png_bytep* rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  // Reads on to the end of the file, so damage after the last pixel row also counts as a failure.
  png_read_end(png, info);
  return true;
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
// Stores the message and jumps back into write_png; as on the reading side, libpng does not allow
// a return from here.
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
  // An error in any libpng call below lands here, where both structs are freed. The output
  // gathered so far stays in the sink, and encode_png discards it.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // Indexed by channel count, so slot 0 is only a filler; encode_png has made sure the count is 1
  // to 4.
  static const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                              PNG_COLOR_TYPE_RGB_ALPHA};
  png_set_write_fn(png, sink, png_write_cb, png_flush_cb);
  png_set_IHDR(png, info, static_cast<png_uint_32>(im->width), static_cast<png_uint_32>(im->height), im->depth,
               types[im->channels], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The Up filter alone with run-length deflate: on a 4000 x 3000 photo 4 (16-bit) to 15 (8-bit)
  // times faster than libpng's adaptive filters with default deflate, for a file 1 to 4 percent
  // larger; unchanged rows of a screenshot still shrink to almost nothing.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  png_set_compression_strategy(png, Z_RLE);
  png_write_info(png, info);
  // PNG stores 16-bit samples big-endian; ours are native.
  if (im->depth == 16) {
    uint16_t probe = 1;
    // The first byte of the 16-bit value 1 is 1 only on a little-endian machine. There a sample
    // 0x1234 lies in memory as 34 12 and has to be swapped to be written as 12 34.
    if (*reinterpret_cast<uint8_t*>(&probe) == 1) png_set_swap(png);
  }
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// WebP and TIFF are recognised by their signatures. All other input goes to stb, whose failure
// reason becomes the error for unknown formats.
Result<Image> decode(std::string_view bytes) {
  if (bytes.empty()) return fail("empty input");
  if (is_webp(bytes)) return decode_webp(bytes);
  if (is_tiff(bytes)) return decode_tiff(bytes);
  return decode_stb(bytes);
}

// Gives 3 or 4 channels of 8 bits whatever the PNG holds, where decode would keep grey and 16-bit
// pictures as they are. Objects with destructors stay in this function, and the setjmp calls in
// the helpers, so that an error jump does not skip a destructor here.
Result<Image> decode_png8(std::string_view bytes) {
  if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
    return fail("not a PNG file");
  // Starts at 0 although the signature was just tested, because libpng reads and checks it again
  // itself.
  PngSource src{bytes, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, png_read_error_cb, png_read_warning_cb);
  if (!png) return fail("out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return fail("out of memory");
  }
  png_set_read_fn(png, &src, png_read_cb);
  // Wider than libpng's default bound of 1,000,000 pixels a side is still refused by check_size.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_uint_32 w = 0, h = 0;
  int channels = 0;
  Image im;
  // For failures raised inside libpng: frees both structs, then reports the message left by the
  // error callback. The checks of our own below free the structs themselves and give their own
  // reason.
  auto failed = [&]() -> Result<Image> {
    png_destroy_read_struct(&png, &info, nullptr);
    return fail(src.error.empty() ? std::string("corrupt PNG") : src.error);
  };
  if (!png_read_head(png, info, &w, &h, &channels)) return failed();
  if (w > static_cast<png_uint_32>(INT32_MAX) || h > static_cast<png_uint_32>(INT32_MAX) ||
      (channels != 3 && channels != 4)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return fail("unsupported PNG layout");
  }
  // Runs after the header and before the pixel buffer is sized, so the header's claim alone cannot
  // cause a large allocation.
  if (auto ok = check_size(static_cast<int>(w), static_cast<int>(h)); !ok) {
    png_destroy_read_struct(&png, &info, nullptr);
    return fail(ok.error());
  }
  im.width = static_cast<int>(w);
  im.height = static_cast<int>(h);
  im.channels = channels;
  im.depth = 8;
  im.pixels.resize(im.row_bytes() * im.height);
  std::vector<png_bytep> rows(h);
  // libpng writes through these pointers directly into the Image, so im.pixels must not be resized
  // from here until the rows are read.
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = im.pixels.data() + im.row_bytes() * y;
  if (!png_read_rows(png, info, rows.data())) return failed();
  png_destroy_read_struct(&png, &info, nullptr);
  return im;
}

// Finds the size from the headers without decoding pixels, choosing the library in the same order
// as decode. MAX_PIXELS is not checked here.
Result<Size> dimensions(std::string_view bytes) {
  if (bytes.empty()) return fail("empty input");
  if (is_webp(bytes)) {
    int w = 0, h = 0;
    if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h)) return fail("corrupt WebP");
    return Size{w, h};
  }
  if (is_tiff(bytes)) return tiff_dimensions(bytes);
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return fail("picture too large");
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(data_of(bytes), static_cast<int>(bytes.size()), &w, &h, &comp))
    return fail(stbi_failure_reason());
  return Size{w, h};
}

// Grey is repeated into the three colour channels, and a picture without alpha becomes fully
// opaque (255).
Image to_rgba8(const Image& im) {
  Image out;
  out.width = im.width;
  out.height = im.height;
  out.channels = 4;
  out.depth = 8;
  std::size_t n = static_cast<std::size_t>(im.width) * im.height;
  out.pixels.resize(n * 4);
  // The index counts samples, not bytes, so the caller need not care about the depth. A 16-bit
  // sample keeps its high byte: 0xFFFF gives 255 and 0x80FF gives 128. memcpy reads it without
  // alignment or aliasing trouble.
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
      case 1:
        d[0] = d[1] = d[2] = sample(s);
        d[3] = 255;
        break;
      case 2:
        d[0] = d[1] = d[2] = sample(s);
        d[3] = sample(s + 1);
        break;
      case 3:
        d[0] = sample(s);
        d[1] = sample(s + 1);
        d[2] = sample(s + 2);
        d[3] = 255;
        break;
      default:
        d[0] = sample(s);
        d[1] = sample(s + 1);
        d[2] = sample(s + 2);
        d[3] = sample(s + 3);
        break;
    }
  }
  return out;
}

// Scales to exactly the given size, keeping depth and channels but not the proportions; fit_within
// computes a size that does keep them. A side below 1 is raised to 1.
Image resize(const Image& im, int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  Image out;
  out.width = width;
  out.height = height;
  out.channels = im.channels;
  out.depth = im.depth;
  out.pixels.resize(out.row_bytes() * height);
  // Alpha is the last channel. Naming it makes stb weight the colours by alpha, so the hidden
  // colour of transparent pixels does not bleed into visible edges.
  int alpha = im.has_alpha() ? im.channels - 1 : STBIR_ALPHA_CHANNEL_NONE;
  if (im.depth == 16) {
    // The strides are in bytes even in the 16-bit call. The linear colour space means samples are
    // averaged as stored, without gamma conversion.
    stbir_resize_uint16_generic(reinterpret_cast<const stbir_uint16*>(im.pixels.data()), im.width, im.height,
                                static_cast<int>(im.row_bytes()), reinterpret_cast<stbir_uint16*>(out.pixels.data()),
                                width, height, static_cast<int>(out.row_bytes()), im.channels, alpha, 0,
                                STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  } else {
    stbir_resize_uint8_generic(im.pixels.data(), im.width, im.height, static_cast<int>(im.row_bytes()),
                               out.pixels.data(), width, height, static_cast<int>(out.row_bytes()), im.channels, alpha,
                               0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  }
  return out;
}

Size fit_within(Size s, int max_side) {
  int longer = std::max(s.width, s.height);
  // Pictures are only ever made smaller; one that already fits, or has no pixels, comes back
  // unchanged.
  if (longer <= max_side || longer <= 0) return s;
  double ratio = static_cast<double>(max_side) / longer;
  // The longer side gets max_side exactly, free of rounding. 4000 x 3000 within 1000 gives 1000 x
  // 750; 5000 x 2 would give a height of 0.4, rounded to 0 and raised to 1.
  auto scale = [&](int v) {
    if (v == longer) return max_side;
    return std::max(1, static_cast<int>(std::lround(v * ratio)));
  };
  return Size{scale(s.width), scale(s.height)};
}

Result<std::string> encode_png(const Image& im) {
  if (im.width <= 0 || im.height <= 0) return fail("picture has no pixels");
  if (im.channels < 1 || im.channels > 4 || (im.depth != 8 && im.depth != 16)) return fail("unsupported layout");
  // The row pointers below are computed from width, height and depth alone, so a shorter buffer
  // would make libpng read past its end.
  if (im.pixels.size() < im.row_bytes() * im.height) return fail("pixel buffer too small");
  std::vector<png_bytep> rows(static_cast<std::size_t>(im.height));
  // libpng's interface wants non-const rows, but writing only reads them, so the caller's Image is
  // not changed.
  for (int y = 0; y < im.height; ++y) rows[y] = const_cast<png_bytep>(im.pixels.data() + im.row_bytes() * y);
  PngSink sink;
  if (!write_png(&sink, &im, rows.data())) return fail(sink.error.empty() ? "PNG encoding failed" : sink.error);
  return std::move(sink.out);
}

// Walks the chunks of a PNG, checking structure, checksums and header fields, without
// decompressing any pixels. Success therefore does not prove that the image data itself decodes.
Status check_png(std::string_view b) {
  static constexpr std::string_view SIGNATURE("\x89PNG\r\n\x1a\n", 8);
  if (b.size() < SIGNATURE.size() || b.substr(0, SIGNATURE.size()) != SIGNATURE) return fail("not a PNG file");
  // Reads four bytes, highest first: 00 00 01 00 gives 256. The cast keeps bytes above 127 from
  // being sign-extended into the upper bits.
  auto be32 = [&](std::size_t at) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
  };
  std::size_t at = SIGNATURE.size();
  bool header = false, data = false;
  for (;;) {
    // Every chunk has 12 bytes besides its data: length, type and CRC, 4 each. `at` never exceeds
    // the size, so the subtraction cannot wrap.
    if (b.size() - at < 12) return fail("truncated PNG");
    const uint32_t length = be32(at);
    const std::string_view type = b.substr(at + 4, 4);
    // The line above guarantees at least 12 bytes, so subtracting them is valid. With 30 bytes
    // left, a length of 18 just fits and 19 is truncated.
    if (length > 0x7fffffffu || b.size() - at - 12 < length) return fail("truncated PNG");
    const std::string_view body = b.substr(at + 8, length);
    // The CRC covers the type and the data; zlib's crc32 takes at most 4 GiB a call, which a
    // chunk of at most 2^31 - 1 bytes never exceeds.
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(b.data() + at + 4), static_cast<uInt>(length + 4));
    if (crc != be32(at + 8 + length)) return fail("bad CRC in a PNG chunk");
    if (!header) {
      if (type != "IHDR" || length != 13) return fail("no IHDR chunk first");
      // These offsets count from the start of the chunk, so width and height are the first eight
      // bytes of its data; `body` starts at the data itself.
      const uint32_t w = be32(at + 8), h = be32(at + 12);
      const int depth = static_cast<unsigned char>(body[8]), colour = static_cast<unsigned char>(body[9]);
      if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) return fail("bad picture size");
      if (uint64_t{w} * h > static_cast<uint64_t>(MAX_PIXELS))
        return fail(fmt::format("picture too large ({} x {})", w, h));
      // The depths PNG allows for each colour type; a palette index, for example, has at most 8
      // bits.
      const bool known = (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                         (colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                         ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
      if (!known || body[10] != 0 || body[11] != 0 || static_cast<unsigned char>(body[12]) > 1)
        return fail("unsupported PNG layout");
      header = true;
    } else if (type == "IDAT") {
      // Only the presence of a data chunk is noted. Chunks of other types are passed over once
      // their CRC has matched.
      data = true;
    } else if (type == "IEND") {
      // The walk succeeds only here, so a file that stops before IEND fails as truncated. Bytes
      // after IEND are not looked at.
      if (!data) return fail("no image data");
      return {};
    }
    // Moves to the next chunk: the 13-byte header chunk at 8 takes 25 bytes, so the second starts
    // at 33. Each round advances by at least 12, so the loop must end.
    at += 12 + length;
  }
}

}  // namespace images

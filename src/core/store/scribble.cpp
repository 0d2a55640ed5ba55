#include "store/scribble.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/images.hpp"

namespace scribble {

namespace {

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// The pixel size a PNG declares in its header, read before the decoder allocates anything.
std::optional<std::pair<uint32_t, uint32_t>> png_size(std::string_view b) {
  if (b.size() < 24 || b.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8) || b.substr(12, 4) != "IHDR")
    return std::nullopt;
  auto be32 = [&](std::size_t at) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
  };
  return std::pair{be32(16), be32(20)};
}

bool finite_points(const store::Stroke& s) {
  return std::all_of(s.points.begin(), s.points.end(),
                     [](const auto& p) { return std::isfinite(p.first) && std::isfinite(p.second); });
}

void draw(cairo_t* cr, const store::Stroke& s) {
  // A path through a non-finite point cannot be built: the stroke is skipped.
  if (s.points.empty() || !finite_points(s) || !std::isfinite(s.width)) return;
  double r = (s.color >> 24) & 0xff, g = (s.color >> 16) & 0xff, b = (s.color >> 8) & 0xff;
  unsigned alpha = s.color & 0xff;
  if (s.highlighter) alpha = std::min(255u, static_cast<unsigned>(alpha * 0.4));
  cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, alpha / 255.0);
  cairo_set_line_width(cr, s.width);
  cairo_set_miter_limit(cr, 4.0);
  cairo_set_line_cap(cr, s.highlighter ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_new_path(cr);
  cairo_move_to(cr, s.points[0].first, s.points[0].second);
  // A lone click becomes a tiny segment, so its cap shows as a dot.
  if (s.points.size() == 1) {
    cairo_line_to(cr, s.points[0].first + 0.01, s.points[0].second);
  } else {
    for (std::size_t i = 1; i < s.points.size(); ++i) cairo_line_to(cr, s.points[i].first, s.points[i].second);
  }
  cairo_stroke(cr);
}

}  // namespace

Result<std::string> render(std::string_view png, const std::vector<store::Stroke>& strokes) {
  // Pictures arrive from peers and archives: a small file that declares a huge picture is
  // refused before the decoder reserves its pixels. Nothing the store writes is larger.
  if (auto size = png_size(png); size && uint64_t{size->first} * size->second > uint64_t(images::MAX_PIXELS))
    return fail(Error(fmt::format("picture too large ({} x {})", size->first, size->second)).context("decoding PNG"));

  auto decoded = images::decode_png8(png);
  if (!decoded) return fail(std::move(decoded).error().context("decoding PNG"));
  images::Image& im = *decoded;
  const bool alpha = im.channels == 4;
  const int w = im.width, h = im.height;

  // The picture in cairo's layout (native 32-bit words, alpha premultiplied), one buffer for the
  // whole picture: cairo's own surfaces stop at 32,767 pixels a side, so strokes are drawn into
  // bands of at most that size that look into this buffer.
  const std::size_t stride = static_cast<std::size_t>(w) * 4;
  std::vector<uint32_t> pixels(static_cast<std::size_t>(w) * h);
  for (std::size_t p = 0; p < pixels.size(); ++p) {
    const uint8_t* px = im.pixels.data() + p * im.channels;
    uint32_t a = alpha ? px[3] : 255;
    auto pre = [&](uint8_t c) { return (c * a + 127) / 255; };
    pixels[p] = (a << 24) | (pre(px[0]) << 16) | (pre(px[1]) << 8) | pre(px[2]);
  }
  im.pixels.clear();
  im.pixels.shrink_to_fit();

  constexpr int BAND = 32767;
  const cairo_format_t format = alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  if (stride > static_cast<std::size_t>(INT32_MAX)) return fail(Error("picture too wide").context("decoding PNG"));
  for (int y0 = 0; y0 < h; y0 += BAND) {
    for (int x0 = 0; x0 < w; x0 += BAND) {
      int bw = std::min(BAND, w - x0), bh = std::min(BAND, h - y0);
      auto* data = reinterpret_cast<unsigned char*>(pixels.data()) + static_cast<std::size_t>(y0) * stride +
                   static_cast<std::size_t>(x0) * 4;
      std::unique_ptr<cairo_surface_t, SurfaceFree> band(
          cairo_image_surface_create_for_data(data, format, bw, bh, static_cast<int>(stride)));
      if (cairo_status_t st = cairo_surface_status(band.get()); st != CAIRO_STATUS_SUCCESS)
        return fail(Error(cairo_status_to_string(st)).context("decoding PNG"));
      // A fresh context per stroke: a stroke that puts a context in error cannot stop the others.
      for (const auto& s : strokes) {
        std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(band.get()));
        cairo_translate(cr.get(), -x0, -y0);
        cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
        cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_DEFAULT);
        draw(cr.get(), s);
      }
      cairo_surface_flush(band.get());
    }
  }

  // Back to the picture's own 8-bit RGB or RGBA, alpha no longer premultiplied.
  images::Image out;
  out.width = w;
  out.height = h;
  out.channels = alpha ? 4 : 3;
  out.depth = 8;
  out.pixels.resize(out.row_bytes() * h);
  uint8_t* o = out.pixels.data();
  for (uint32_t px : pixels) {
    uint32_t a = alpha ? px >> 24 : 255;
    auto un = [&](uint32_t c) -> uint8_t {
      return a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
    };
    *o++ = un((px >> 16) & 0xff);
    *o++ = un((px >> 8) & 0xff);
    *o++ = un(px & 0xff);
    if (alpha) *o++ = static_cast<uint8_t>(a);
  }
  pixels.clear();
  pixels.shrink_to_fit();
  auto encoded = images::encode_png(out);
  if (!encoded) return fail(std::move(encoded).error().context("encoding PNG"));
  return std::move(*encoded);
}

}  // namespace scribble

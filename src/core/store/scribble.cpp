#include "store/scribble.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/images.hpp"

namespace scribble {

namespace {

struct ReadCursor {
  std::string_view bytes;
  std::size_t at = 0;
};

cairo_status_t read_cb(void* closure, unsigned char* data, unsigned int length) {
  auto* c = static_cast<ReadCursor*>(closure);
  if (c->bytes.size() - c->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, c->bytes.data() + c->at, length);
  c->at += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t write_cb(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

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

  ReadCursor cursor{png, 0};
  std::unique_ptr<cairo_surface_t, SurfaceFree> picture(cairo_image_surface_create_from_png_stream(read_cb, &cursor));
  if (cairo_status_t st = cairo_surface_status(picture.get()); st != CAIRO_STATUS_SUCCESS)
    return fail(Error(cairo_status_to_string(st)).context("decoding PNG"));

  // A fresh context per stroke: a stroke that puts a context in error cannot stop the others.
  for (const auto& s : strokes) {
    std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(picture.get()));
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_DEFAULT);
    draw(cr.get(), s);
  }
  cairo_surface_flush(picture.get());

  std::string out;
  if (cairo_status_t st = cairo_surface_write_to_png_stream(picture.get(), write_cb, &out); st != CAIRO_STATUS_SUCCESS)
    return fail(Error(cairo_status_to_string(st)).context("encoding PNG"));
  return out;
}

}  // namespace scribble

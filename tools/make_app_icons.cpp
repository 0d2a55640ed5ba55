// Draws the application icon sets into icons/app/: "dark-{size}.png" (white sparkles on a dark
// rounded square) and "white-{size}.png" (dark sparkles on a white rounded square) at 16, 32, 48,
// 64, 128, 256 and 512 px, from the path data of icons/moravel-etincelles.svg.
//
// The committed PNGs were made with:
//   g++ -std=c++23 -O2 tools/make_app_icons.cpp $(pkg-config --cflags --libs cairo) -o /tmp/make_app_icons
//   /tmp/make_app_icons icons/app
// Run it again (from the repository root) after changing the drawing below.
#include <cairo.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The sparkle's path in its 24 by 24 box: absolute M, C and Z commands only.
constexpr std::string_view kSparkle =
    "M11,2C11.6,7.6 13.4,9.4 19,10C13.4,10.6 11.6,12.4 11,18C10.4,12.4 8.6,10.6 3,10C8.6,9.4 "
    "10.4,7.6 11,2Z M19,14C19.3,16 20,16.7 22,17C20,17.3 19.3,18 19,20C18.7,18 18,17.3 16,17C18,"
    "16.7 18.7,16 19,14Z M5,17C5.2,18.3 5.7,18.8 7,19C5.7,19.2 5.2,19.7 5,21C4.8,19.7 4.3,19.2 3,"
    "19C4.3,18.8 4.8,18.3 5,17Z";

struct Rgb {
  double r, g, b;
};

// Replays the path data on the cairo context.
void trace_sparkle(cairo_t* cr) {
  std::string_view s = kSparkle;
  std::size_t i = 0;
  auto number = [&]() {
    while (i < s.size() && (s[i] == ' ' || s[i] == ',')) ++i;
    std::size_t start = i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == '-')) ++i;
    return std::strtod(std::string(s.substr(start, i - start)).c_str(), nullptr);
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ') {
      ++i;
      continue;
    }
    ++i;
    if (c == 'M') {
      double x = number(), y = number();
      cairo_move_to(cr, x, y);
    } else if (c == 'C') {
      double x1 = number(), y1 = number(), x2 = number(), y2 = number(), x = number(), y = number();
      cairo_curve_to(cr, x1, y1, x2, y2, x, y);
    } else if (c == 'Z') {
      cairo_close_path(cr);
    }
  }
}

void rounded_square(cairo_t* cr, double size, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - radius, radius, radius, -1.5708, 0);
  cairo_arc(cr, size - radius, size - radius, radius, 0, 1.5708);
  cairo_arc(cr, radius, size - radius, radius, 1.5708, 3.14159);
  cairo_arc(cr, radius, radius, radius, 3.14159, 4.71239);
  cairo_close_path(cr);
}

bool draw(const std::string& path, int size, Rgb background, Rgb border, Rgb ink) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const double s = size;
  // A small margin as desktop icons have, then the rounded square.
  const double margin = s * 0.06;
  cairo_translate(cr, margin, margin);
  const double inner = s - 2 * margin;
  rounded_square(cr, inner, inner * 0.22);
  cairo_set_source_rgb(cr, background.r, background.g, background.b);
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, std::max(1.0, s / 128));
  cairo_set_source_rgb(cr, border.r, border.g, border.b);
  cairo_stroke(cr);
  // The sparkles, centred: their box spans x 3..22 and y 2..21 of the 24 box.
  const double scale = inner * 0.64 / 19.0;
  cairo_translate(cr, inner / 2 - 12.5 * scale, inner / 2 - 11.5 * scale);
  cairo_scale(cr, scale, scale);
  trace_sparkle(cr);
  cairo_set_source_rgb(cr, ink.r, ink.g, ink.b);
  cairo_fill(cr);
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "icons/app";
  const Rgb dark{0x1c / 255.0, 0x1c / 255.0, 0x1e / 255.0};
  const Rgb dark_border{0x33 / 255.0, 0x33 / 255.0, 0x35 / 255.0};
  const Rgb white{1, 1, 1};
  const Rgb white_border{0xe5 / 255.0, 0xe5 / 255.0, 0xea / 255.0};
  for (int size : {16, 32, 48, 64, 128, 256, 512}) {
    const std::string n = std::to_string(size);
    if (!draw(dir + "/dark-" + n + ".png", size, dark, dark_border, white) ||
        !draw(dir + "/white-" + n + ".png", size, white, white_border, dark)) {
      std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
      return 1;
    }
  }
  return 0;
}

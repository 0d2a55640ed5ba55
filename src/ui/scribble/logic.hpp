#pragma once
// The scribble editor's geometry and drawing state, without Qt: where the picture stands in the
// drawing zone, how a window position becomes a picture pixel, the width a stroke records, which
// toolbar buttons show active, and the strokes being drawn. The widget only draws this.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/records.hpp"

namespace ui::scribble {

// A rectangle in window pixels: origin and size.
struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// The largest zoom at which a picture is shown.
inline constexpr float kMaxScale = 1.5f;
// The six swatches, 0xRRGGBBAA.
inline constexpr std::array<uint32_t, 6> kSwatches = {0xFF453AFF, 0xFFD60AFF, 0x30D158FF,
                                                      0x2F6BFFFF, 0xFFFFFFFF, 0x000000FF};
// The three thicknesses of the buttons "fin", "moyen" and "epais".
inline constexpr std::array<float, 3> kWidths = {3.0f, 6.0f, 12.0f};
// The editor's start values.
inline constexpr uint32_t kStartColor = 0xFF453AFF;
inline constexpr float kStartWidth = 6.0f;
// The canvas of a picture whose bytes do not decode.
inline constexpr std::pair<float, float> kFallbackCanvas{800.0f, 600.0f};

// min(max(zw, 1) / cw, max(zh, 1) / ch, 1.5): the picture fitted into the zone, never above 1.5x.
float display_scale(const Rect& zone, float cw, float ch);
// The picture's rectangle in the window: centred in the zone at the display scale.
Rect picture_rect(const Rect& zone, float cw, float ch);
// A window point as a picture point, each coordinate clamped to 0..cw and 0..ch.
std::pair<float, float> to_canvas(const Rect& zone, float cw, float ch, float x, float y);
// The width a new stroke records, in picture pixels: the chosen width (three times it for the
// highlighter) divided by the display scale (at least 0.01).
float stroke_width(float width, bool highlighter, float scale);
// The width on screen of a recorded stroke: max(width x scale, 1).
float screen_width(float width, float scale);
// The alpha a stroke is drawn with on screen, 0..1: the low byte / 255, x 0.4 for the highlighter.
float screen_alpha(uint32_t color, bool highlighter);

// Which thickness button shows active: 0 "fin" (width <= 3), 1 "moyen" (3 < width < 10),
// 2 "epais" (width >= 10).
int active_thickness(float width);

// The drawing: the finished strokes (oldest first), the stroke being drawn and the tool chosen.
struct Drawing {
  std::vector<store::Stroke> strokes;
  std::optional<store::Stroke> current;
  uint32_t color = kStartColor;
  float width = kStartWidth;
  bool highlighter = false;

  // A new current stroke of the chosen tool through the point (a stroke in progress is dropped).
  void begin(std::pair<float, float> point, float scale);
  // Appends a point to the current stroke; false (nothing done) without one.
  bool extend(std::pair<float, float> point);
  // Moves the current stroke to the finished ones; false without one.
  bool end();
  // Removes the last finished stroke, if any; the current one is untouched.
  void undo();
  // Removes every finished stroke; the current one is untouched.
  void clear();
  // The finished strokes, taken out (the drawing keeps none); a current stroke is not part of them.
  std::vector<store::Stroke> take();
  // A copy of the finished strokes followed by the current one.
  std::vector<store::Stroke> visible_strokes() const;
};

}  // namespace ui::scribble

/*
 * Maps between window positions and picture pixels and keeps the strokes being drawn. Both
 * directions use the one scale from display_scale, so a point inside the picture is drawn back
 * where it was taken. Picture sizes are divisors and must be above zero.
 */
#include "ui/scribble/logic.hpp"

#include <algorithm>

namespace ui::scribble {

float display_scale(const Rect& zone, float cw, float ch) {
  // A 1000 x 500 zone and an 800 x 600 picture give min(1.25, 0.833, 1.5) = 0.833. Raising the
  // zone to 1 keeps the scale positive before layout.
  return std::min({std::max(zone.w, 1.0f) / cw, std::max(zone.h, 1.0f) / ch, kMaxScale});
}

Rect picture_rect(const Rect& zone, float cw, float ch) {
  const float s = display_scale(zone, cw, ch);
  const float ox = (std::max(zone.w, 1.0f) - cw * s) / 2;
  const float oy = (std::max(zone.h, 1.0f) - ch * s) / 2;
  return Rect{zone.x + ox, zone.y + oy, cw * s, ch * s};
}

std::pair<float, float> to_canvas(const Rect& zone, float cw, float ch, float x, float y) {
  const float s = display_scale(zone, cw, ch);
  const Rect pic = picture_rect(zone, cw, ch);
  return {std::clamp((x - pic.x) / s, 0.0f, cw), std::clamp((y - pic.y) / s, 0.0f, ch)};
}

float stroke_width(float width, bool highlighter, float scale) {
  const float w = highlighter ? 3 * width : width;
  // At scale 0.5 a width of 6 is recorded as 12, or 36 for the highlighter; screen_width turns 12
  // back into 6.
  return w / std::max(scale, 0.01f);
}

float screen_width(float width, float scale) { return std::max(width * scale, 1.0f); }

float screen_alpha(uint32_t color, bool highlighter) {
  const float a = static_cast<float>(color & 0xFF) / 255.0f;
  return highlighter ? a * 0.4f : a;
}

int active_thickness(float width) {
  if (width <= 3) return 0;
  if (width < 10) return 1;
  return 2;
}

void Drawing::begin(std::pair<float, float> point, float scale) {
  store::Stroke s;
  s.color = color;
  s.width = stroke_width(width, highlighter, scale);
  s.highlighter = highlighter;
  s.points.push_back(point);
  current = std::move(s);
}

bool Drawing::extend(std::pair<float, float> point) {
  if (!current) return false;
  current->points.push_back(point);
  return true;
}

bool Drawing::end() {
  if (!current) return false;
  strokes.push_back(std::move(*current));
  // Moving the stroke out leaves the optional engaged, so it is emptied explicitly.
  current.reset();
  return true;
}

void Drawing::undo() {
  if (!strokes.empty()) strokes.pop_back();
}

void Drawing::clear() { strokes.clear(); }

std::vector<store::Stroke> Drawing::take() { return std::exchange(strokes, {}); }

std::vector<store::Stroke> Drawing::visible_strokes() const {
  std::vector<store::Stroke> out = strokes;
  if (current) out.push_back(*current);
  return out;
}

}  // namespace ui::scribble

/*
 * Pure functions of their arguments, with no state kept between calls: the first decides whether
 * the editor is shown, its answer can be passed on as editor_shown to pick the title, and the last
 * turns row boxes into shapes.
 */
#include "ui/window/narrow_logic.hpp"

#include <algorithm>

#include "ui/window/screens.hpp"

namespace ui::window {

bool narrow_editor_shown(View view, bool narrow_editor, bool has_current) {
  return view == View::Notes && narrow_editor && has_current;
}

std::string narrow_title(View view, const ListFilter& filter, bool editor_shown, bool english) {
  if (editor_shown) return "Notes";
  if (view != View::Notes) return screen_of(view).title(english);
  // The list's own name: the app's, or its hashtag or folder.
  switch (filter.kind) {
    case ListFilter::Kind::None: return "Moravel";
    case ListFilter::Kind::Hashtag: return "#" + filter.text;
    case ListFilter::Kind::Folder: return filter.text;
  }
  return "Moravel";
}

std::vector<BlurBox> drawer_row_shapes(const std::vector<std::pair<Box, bool>>& rows, const std::optional<Box>& drawer,
                                       bool list_shown) {
  std::vector<BlurBox> shapes;
  if (!list_shown) return shapes;
  const double ox = drawer ? drawer->x : 0, oy = drawer ? drawer->y : 0;
  for (const auto& [b, selected] : rows) {
    // A row at (10, 60), 300 wide, under a drawer at (0, 50) gives dx 10 and dy 10: the title bar
    // starts at (22, 20) and is min(276, 150) = 150 wide, the preview bar at (22, 44) and 276
    // wide.
    const double dx = b.x - ox, dy = b.y - oy;
    if (selected) shapes.push_back({{dx, dy, b.w, b.h}, 16, 0x3a3a3c, 0.9});
    shapes.push_back({{dx + 12, dy + 10, std::min(b.w - 24, 150.0), 14}, 14, 0xffffff, 0.45});
    shapes.push_back({{dx + 12, dy + 34, b.w - 24, 12}, 14, 0xc7c7cc, 0.25});
  }
  return shapes;
}

}  // namespace ui::window

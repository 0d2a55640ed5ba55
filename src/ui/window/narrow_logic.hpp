#pragma once
// What the narrow layout (below kWideLeast px) shows, without Qt: whether the editor replaces the
// list, the header's title, and the soft row shapes painted inside the navigation drawer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/ground/logic.hpp"

namespace ui::window {

// The Notes screen shows the editor alone: a note is open and the narrow editor flag is set.
bool narrow_editor_shown(View view, bool narrow_editor, bool has_current);
// The header's title: "Notes" over the editor; else the screen's title from the table of
// screens, or on the Notes screen "Moravel", "#tag" or the folder path.
std::string narrow_title(View view, const ListFilter& filter, bool editor_shown, bool english);

// A rectangle in logical px.
struct Box {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Box&) const = default;
};
// A soft blob: a box drawn as a shadow of that colour and blur (spread -2 px), no fill.
struct BlurBox {
  Box box;
  double blur = 0;
  uint32_t rgb = 0;  // 0xRRGGBB
  double alpha = 1;
  bool operator==(const BlurBox&) const = default;
};
// The shapes that mirror the note rows under the drawer, relative to the drawer's origin (none
// known yet: (0, 0)): per row, the selected row's background, its title bar (at most 150 px
// wide) and its preview bar. Nothing unless the list is what the screen shows.
std::vector<BlurBox> drawer_row_shapes(const std::vector<std::pair<Box, bool>>& rows, const std::optional<Box>& drawer,
                                       bool list_shown);

}  // namespace ui::window

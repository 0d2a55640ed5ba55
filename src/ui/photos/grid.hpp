#pragma once
// The Photos screen: the header (title, count, search) and the wall of thumbnails grouped by day.
#include <QWidget>

namespace ui::app {
class Moravel;
}

namespace ui {
// The screen widget; it draws from the view whenever the view changes while it is shown.
QWidget* make_photos_screen(app::Moravel& app, QWidget* parent = nullptr);
}  // namespace ui

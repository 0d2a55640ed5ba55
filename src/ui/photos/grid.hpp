#pragma once
// The Photos screen: the header (title, count, search) and the wall of thumbnails grouped by day.
#include <QWidget>

namespace ui::inline ground {
class Session;
}
namespace ui::photos {
class PhotosState;
}

namespace ui::photos {
// The screen widget; it draws from the session's mirror and pictures and the Photos state whenever
// the session changes while it is shown.
QWidget* make_photos_screen(ground::Session& session, photos::PhotosState& photos, QWidget* parent = nullptr);
}  // namespace ui::photos

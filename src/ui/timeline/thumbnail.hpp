#pragma once
// A timeline card's pictures: the small copies of a note's first pictures, cropped to fill a box.
#include <QPixmap>
#include <QSize>

#include <vector>

#include "store/records.hpp"

namespace ui::inline ground {
class PictureCopies;
}

namespace ui::timeline {

// The picture's small copy drawn to cover a box of `box` logical px at the device ratio. Until
// the copy is made: a placeholder of the box's size, and `waiting` is set. A null pixmap when the
// displayed file cannot be read or decoded.
QPixmap card_thumbnail(ground::PictureCopies& copies, const store::ImageInfo& info, QSize box, qreal ratio,
                       bool* waiting = nullptr);
// The first 4 pictures of the list, in order, each drawn by card_thumbnail; those that fail are
// left out (later pictures do not take their place). `waiting` is set when a copy is being made.
std::vector<QPixmap> card_thumbnails(ground::PictureCopies& copies, const std::vector<store::ImageInfo>& pictures,
                                     QSize box, qreal ratio, bool* waiting = nullptr);

}  // namespace ui::timeline

#pragma once
// A timeline card's picture: the displayed picture of a note's picture, cropped to fill a box.
#include <QPixmap>
#include <QSize>

#include <vector>

#include "store/records.hpp"

namespace ui::app {
class Moravel;

// The picture drawn to cover a box of `box` logical px at the device ratio; a null pixmap when
// the displayed file cannot be read or decoded.
QPixmap card_thumbnail(Moravel& view, const store::ImageInfo& info, QSize box, qreal ratio);
// The first 4 pictures of the list, in order, each drawn by card_thumbnail; those that fail are
// left out (later pictures do not take their place).
std::vector<QPixmap> card_thumbnails(Moravel& view, const std::vector<store::ImageInfo>& pictures, QSize box,
                                     qreal ratio);

}  // namespace ui::app

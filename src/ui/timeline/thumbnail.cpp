/*
 * Draws a picture's small copy into a pixmap of the box's size in device pixels, centred and
 * cropped to cover it. The list version does so for up to four pictures and drops null results.
 */
#include "ui/timeline/thumbnail.hpp"

#include <QPainter>

#include <algorithm>

#include "ui/ground/picture_copies.hpp"

namespace ui::timeline {

namespace {
// The placeholder's colour: the card's hover colour, a shade lighter than the card.
constexpr QRgb kPlaceholder = 0x3A3A3C;
}  // namespace

QPixmap card_thumbnail(ground::PictureCopies& copies, const store::ImageInfo& info, QSize box, qreal ratio,
                       bool* waiting) {
  const ground::SmallCopy copy = copies.small(info, ground::Need::Shown);
  if (copy.failed) return {};
  QPixmap out(QSize(qRound(box.width() * ratio), qRound(box.height() * ratio)));
  out.setDevicePixelRatio(ratio);
  out.fill(QColor(kPlaceholder));
  // Set but not cleared here, so one flag can gather the answer over several pictures.
  if (!copy.ready && waiting) *waiting = true;
  if (copy.image.isNull()) return out;
  // Cropped to cover the box, the aspect kept.
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QSizeF img = copy.image.size();
  // The larger ratio leaves no gap. For a 200x100 image in a 100x100 box, scale is max(0.5, 1) =
  // 1, part is 100x100, and 50 px are cut from each side.
  const qreal scale = std::max(box.width() / img.width(), box.height() / img.height());
  const QSizeF part(box.width() / scale, box.height() / scale);
  p.drawImage(QRectF(QPointF(0, 0), QSizeF(box)), copy.image,
              QRectF(QPointF((img.width() - part.width()) / 2, (img.height() - part.height()) / 2), part));
  return out;
}

std::vector<QPixmap> card_thumbnails(ground::PictureCopies& copies, const std::vector<store::ImageInfo>& pictures,
                                     QSize box, qreal ratio, bool* waiting) {
  std::vector<QPixmap> out;
  for (std::size_t i = 0; i < pictures.size() && i < 4; ++i) {
    QPixmap p = card_thumbnail(copies, pictures[i], box, ratio, waiting);
    if (!p.isNull()) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace ui::timeline

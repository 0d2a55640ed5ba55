#include "ui/timeline/thumbnail.hpp"

#include "ui/photos/image_source.hpp"
#include "ui/shell/app.hpp"

namespace ui::app {

QPixmap card_thumbnail(Moravel& view, const store::ImageInfo& info, QSize box, qreal ratio) {
  auto picture = view.image_source(info);
  if (!picture) return {};
  return picture->scaled(box, ratio, photos::Picture::Fit::Cover);
}

std::vector<QPixmap> card_thumbnails(Moravel& view, const std::vector<store::ImageInfo>& pictures, QSize box,
                                     qreal ratio) {
  std::vector<QPixmap> out;
  for (std::size_t i = 0; i < pictures.size() && i < 4; ++i) {
    QPixmap p = card_thumbnail(view, pictures[i], box, ratio);
    if (!p.isNull()) out.push_back(std::move(p));
  }
  return out;
}

}  // namespace ui::app

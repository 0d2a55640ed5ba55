// Until the shared displayed-picture cache of the photo screens is in: the card reads the
// displayed file itself, once per (picture id, modified).
#include <QImage>
#include <QPainter>

#include <map>

#include "ui/shell/app.hpp"
#include "ui/timeline/thumbnail.hpp"

namespace ui::app {

QPixmap card_thumbnail(Moravel& view, const store::ImageInfo& info, QSize box, qreal ratio) {
  static std::map<std::pair<std::string, int64_t>, QImage> cache;
  auto key = std::pair(info.id, info.modified);
  auto it = cache.find(key);
  if (it == cache.end()) {
    QImage image(QString::fromStdString(view.store.image_path(info.id).string()));
    if (image.isNull()) return {};
    it = cache.emplace(key, std::move(image)).first;
  }
  const QSize px = box * ratio;
  QImage scaled = it->second.scaled(px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  QPixmap out = QPixmap::fromImage(scaled.copy((scaled.width() - px.width()) / 2, (scaled.height() - px.height()) / 2,
                                               px.width(), px.height()));
  out.setDevicePixelRatio(ratio);
  return out;
}

}  // namespace ui::app

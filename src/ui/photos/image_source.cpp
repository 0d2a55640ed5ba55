#include "ui/photos/image_source.hpp"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

#include <limits>

#include "base/fsutil.hpp"
#include "ui/shell/app.hpp"

namespace ui::photos {

namespace {
// Scaled copies kept per picture: the wall, the viewer and a note's text each ask for their own.
constexpr std::size_t kScaledKept = 4;
}  // namespace

std::shared_ptr<const Picture> Picture::from_bytes(QByteArray bytes) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  if (!reader.canRead() || !size.isValid() || size.isEmpty()) return nullptr;
  buffer.close();
  return std::shared_ptr<const Picture>(new Picture(std::move(bytes), size));
}

QImage Picture::decode() const {
  ++decodes_;
  QImage img;
  img.loadFromData(bytes_);
  return img;
}

const QImage& Picture::image() const {
  if (!image_done_) {
    image_ = decode();
    image_done_ = true;
  }
  return image_;
}

QPixmap Picture::scaled(QSize box, qreal device_ratio, Fit fit) const {
  for (auto it = scaled_.begin(); it != scaled_.end(); ++it)
    if (it->box == box && it->ratio == device_ratio && it->fit == fit) {
      scaled_.splice(scaled_.begin(), scaled_, it);
      return scaled_.front().pixmap;
    }
  QPixmap out;
  if (box.width() > 0 && box.height() > 0) {
    // The whole picture is decoded only for as long as the copy takes, unless it is kept already.
    const QImage source = image_done_ ? image_ : decode();
    if (!source.isNull()) {
      const QSize px(qRound(box.width() * device_ratio), qRound(box.height() * device_ratio));
      if (fit == Fit::Cover) {
        const QImage big = source.scaled(px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QRect crop((big.width() - px.width()) / 2, (big.height() - px.height()) / 2, px.width(),
                         px.height());
        out = QPixmap::fromImage(big.copy(crop));
      } else {
        out = QPixmap::fromImage(source.scaled(px, Qt::KeepAspectRatio, Qt::SmoothTransformation));
      }
      out.setDevicePixelRatio(device_ratio);
    }
  }
  scaled_.push_front(Scaled{box, device_ratio, fit, out});
  if (scaled_.size() > kScaledKept) scaled_.pop_back();
  return out;
}

}  // namespace ui::photos

namespace ui::app {

photos::PictureHandle Moravel::image_source(const store::ImageInfo& info) {
  const auto key = std::pair<std::string, int64_t>(info.id, info.modified);
  if (auto it = image_cache.find(key); it != image_cache.end()) return it->second;
  const auto path = store.image_path(info.id);
  if (path.empty()) return nullptr;
  auto bytes = fsutil::read_file(path);
  if (!bytes) return nullptr;
  auto handle = photos::Picture::from_bytes(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
  if (!handle) return nullptr;
  // One entry per picture: an older modified time is dropped with its pixels.
  auto first = image_cache.lower_bound({info.id, std::numeric_limits<int64_t>::min()});
  auto last = first;
  while (last != image_cache.end() && last->first.first == info.id) ++last;
  image_cache.erase(first, last);
  image_cache.emplace(key, handle);
  return handle;
}

}  // namespace ui::app

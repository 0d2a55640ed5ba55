#include "ui/photos/image_source.hpp"

#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <array>
#include <optional>

#include <sys/stat.h>

#include "ui/shell/app.hpp"
#include "ui/shell/jobs.hpp"

namespace ui::photos {

namespace {
// Scaled copies kept per picture: the wall, the viewer and a note's text each ask for their own.
constexpr std::size_t kScaledKept = 4;

// `source` drawn into `px` device pixels by `fit`; a null image for a null source.
QImage fitted(const QImage& source, QSize px, Picture::Fit fit) {
  if (source.isNull()) return {};
  switch (fit) {
    case Picture::Fit::Cover: {
      const QImage big = source.scaled(px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      return big.copy(QRect((big.width() - px.width()) / 2, (big.height() - px.height()) / 2, px.width(), px.height()));
    }
    case Picture::Fit::Contain: return source.scaled(px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    case Picture::Fit::Fill: return source.scaled(px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return {};
}

QSize device_px(QSize box, qreal ratio) { return QSize(qRound(box.width() * ratio), qRound(box.height() * ratio)); }

QPixmap at_ratio(const QImage& image, qreal ratio) {
  if (image.isNull()) return {};
  QPixmap out = QPixmap::fromImage(image);
  out.setDevicePixelRatio(ratio);
  return out;
}

}  // namespace

std::shared_ptr<const Picture> Picture::from_file(const QString& path) {
  QImageReader reader(path);
  const QSize size = reader.size();
  if (!reader.canRead() || !size.isValid() || size.isEmpty()) return nullptr;
  return std::shared_ptr<const Picture>(new Picture(path, size));
}

QImage Picture::decode() const {
  ++decodes_;
  QImage img;
  img.load(path_);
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
    out = at_ratio(fitted(image_done_ ? image_ : decode(), device_px(box, device_ratio), fit), device_ratio);
  }
  keep(box, device_ratio, fit, out);
  return out;
}

void Picture::keep(QSize box, qreal ratio, Fit fit, QPixmap pixmap) const {
  scaled_.push_front(Scaled{box, ratio, fit, std::move(pixmap)});
  if (scaled_.size() > kScaledKept) scaled_.pop_back();
}

QPixmap Picture::scaled_later(app::Moravel& view, QSize box, qreal device_ratio, Fit fit) const {
  for (auto it = scaled_.begin(); it != scaled_.end(); ++it)
    if (it->box == box && it->ratio == device_ratio && it->fit == fit) {
      scaled_.splice(scaled_.begin(), scaled_, it);
      return scaled_.front().pixmap;
    }
  if (box.width() <= 0 || box.height() <= 0) return {};
  const auto same = [&](const auto& p) { return p.box == box && p.ratio == device_ratio && p.fit == fit; };
  if (std::none_of(pending_.begin(), pending_.end(), same)) {
    pending_.push_back(Pending{box, device_ratio, fit});
    ++decodes_;
    std::weak_ptr<const Picture> self = weak_from_this();
    const QSize px = device_px(box, device_ratio);
    app::run_on_worker(
        &view, view.picture_decoding,
        [path = path_, px, fit] {
          QImage image;
          image.load(path);
          return fitted(image, px, fit);
        },
        // Runs only while the view lives (run_on_worker).
        [self, &view, box, device_ratio, fit](QImage image) {
          auto picture = self.lock();
          if (!picture) return;  // nothing draws it any more: its file was replaced meanwhile
          std::erase_if(picture->pending_, [&](const Pending& p) {
            return p.box == box && p.ratio == device_ratio && p.fit == fit;
          });
          picture->keep(box, device_ratio, fit, at_ratio(image, device_ratio));
          emit view.picture_ready();
        });
  }
  // Meanwhile the nearest copy already made, stretched quickly to the box.
  for (const auto& s : scaled_)
    if (s.fit == fit && !s.pixmap.isNull()) {
      QPixmap near = s.pixmap.scaled(device_px(box, device_ratio), fit == Fit::Contain ? Qt::KeepAspectRatio
                                                                                         : Qt::IgnoreAspectRatio,
                                     Qt::FastTransformation);
      near.setDevicePixelRatio(device_ratio);
      return near;
    }
  return {};
}

}  // namespace ui::photos

namespace ui::app {

namespace {

// What tells one picture file from another written in its place: device, inode, size and
// modification time; none when the file cannot be read.
std::optional<std::array<int64_t, 5>> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::array<int64_t, 5>{static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino),
                                static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                                static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

}  // namespace

photos::PictureHandle Moravel::image_source(const store::ImageInfo& info) {
  auto cached = image_cache.find(info.id);
  if (cached != image_cache.end() && cached->second.modified == info.modified) return cached->second.picture;
  const auto path = store.image_path(info.id);
  if (path.empty()) return nullptr;
  // A newer record whose file is the same one (new words, a new note) keeps the decoded pixels.
  const auto stamp = file_stamp(path);
  if (cached != image_cache.end() && stamp && cached->second.file == *stamp) {
    cached->second.modified = info.modified;
    return cached->second.picture;
  }
  auto handle = photos::Picture::from_file(QString::fromStdString(path.string()));
  if (!handle) return nullptr;
  // One entry per picture: the older file is dropped with its pixels.
  image_cache[info.id] = CachedPicture{info.modified, stamp.value_or(std::array<int64_t, 5>{}), handle};
  return handle;
}

}  // namespace ui::app

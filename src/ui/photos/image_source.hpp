#pragma once
// A displayed picture read once and shared by every screen that draws it (the Photos wall, the
// viewer, the timeline cards, the pictures inside a note's text). The view keeps one per picture
// id in its `image_cache` through `Moravel::image_source`, for as long as its pixels stay the same.
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>

#include <list>
#include <memory>
#include <vector>

namespace ui::app {
class Moravel;
}

namespace ui::photos {

class Picture : public std::enable_shared_from_this<Picture> {
 public:
  // How a picture fills a box: cropped to cover it, shrunk to fit inside it, or stretched to it.
  enum class Fit { Cover, Contain, Fill };

  // The picture in that file; null when it is no picture the image readers know (the header is
  // read, the pixels are not: the file is read whole only when they are decoded).
  static std::shared_ptr<const Picture> from_file(const QString& path);

  // The pixel size read from the header.
  QSize size() const { return size_; }
  // The whole picture, decoded on first use and kept; a null image when the pixels do not decode.
  const QImage& image() const;
  // The picture drawn into a box of `box` logical px at the device ratio, by `fit`: made once per
  // (box, ratio, fit) and kept (the last few sizes asked for), so a repaint only copies pixels.
  // A null pixmap when the pixels do not decode.
  QPixmap scaled(QSize box, qreal device_ratio, Fit fit) const;
  // The same copy without ever decoding on the calling (UI) thread: the first ask starts the
  // decoding and scaling on a worker thread and returns the nearest copy already made (another
  // box, stretched quickly), else a null pixmap; once the copy is there it is kept as `scaled`
  // keeps it and `view` emits `picture_ready`. A picture dropped from the cache meanwhile
  // (its pixels changed) never receives the old copy.
  QPixmap scaled_later(app::Moravel& view, QSize box, qreal device_ratio, Fit fit) const;
  // How many times the pixels were decoded, here or on a worker (tests and benchmarks read it).
  int decodes() const { return decodes_; }

 private:
  explicit Picture(QString path, QSize size) : path_(std::move(path)), size_(size) {}
  QImage decode() const;
  void keep(QSize box, qreal ratio, Fit fit, QPixmap pixmap) const;

  struct Scaled {
    QSize box;
    qreal ratio;
    Fit fit;
    QPixmap pixmap;
  };
  struct Pending {
    QSize box;
    qreal ratio;
    Fit fit;
  };
  QString path_;
  QSize size_;
  mutable QImage image_;
  mutable bool image_done_ = false;
  mutable std::list<Scaled> scaled_;
  mutable std::vector<Pending> pending_;  // copies being made on a worker
  mutable int decodes_ = 0;
};

using PictureHandle = std::shared_ptr<const Picture>;

}  // namespace ui::photos

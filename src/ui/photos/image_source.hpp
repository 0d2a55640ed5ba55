#pragma once
// A displayed picture read once and shared by every screen that draws it (the Photos wall, the
// viewer, the timeline cards, the pictures inside a note's text). The view keeps one per picture
// id in its `image_cache`, under the picture's modified time, through `Moravel::image_source`.
#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QSize>

#include <list>
#include <memory>

namespace ui::photos {

class Picture {
 public:
  // How a picture fills a box: cropped to cover it, or shrunk to fit inside it.
  enum class Fit { Cover, Contain };

  // A picture of these file bytes; null when they are no picture the image readers know (the
  // header is read, the pixels are not decoded).
  static std::shared_ptr<const Picture> from_bytes(QByteArray bytes);

  // The pixel size read from the header.
  QSize size() const { return size_; }
  // The whole picture, decoded on first use and kept; a null image when the pixels do not decode.
  const QImage& image() const;
  // The picture drawn into a box of `box` logical px at the device ratio, by `fit`: made once per
  // (box, ratio, fit) and kept (the last few sizes asked for), so a repaint only copies pixels.
  // A null pixmap when the pixels do not decode.
  QPixmap scaled(QSize box, qreal device_ratio, Fit fit) const;
  // How many times the pixels were decoded (the cache's own tests and benchmarks read it).
  int decodes() const { return decodes_; }

 private:
  explicit Picture(QByteArray bytes, QSize size) : bytes_(std::move(bytes)), size_(size) {}
  QImage decode() const;

  struct Scaled {
    QSize box;
    qreal ratio;
    Fit fit;
    QPixmap pixmap;
  };
  QByteArray bytes_;
  QSize size_;
  mutable QImage image_;
  mutable bool image_done_ = false;
  mutable std::list<Scaled> scaled_;
  mutable int decodes_ = 0;
};

using PictureHandle = std::shared_ptr<const Picture>;

}  // namespace ui::photos

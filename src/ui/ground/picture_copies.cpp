#include "ui/ground/picture_copies.hpp"

#include <QBuffer>
#include <QImageReader>
#include <QThread>

#include <fmt/format.h>

#include <algorithm>

#include "base/fsutil.hpp"

namespace ui::inline ground {

namespace fs = std::filesystem;

namespace {

// Copies kept in memory, all pictures together: a few screens of the wall and the viewer's.
constexpr qint64 kHeldBytes = 96LL << 20;
// Fitted copies kept per picture: the viewer, a note's text and the scribble editor each ask
// for their own box.
constexpr std::size_t kFittedKept = 3;

QSize device_px(QSize box, qreal ratio) { return QSize(qRound(box.width() * ratio), qRound(box.height() * ratio)); }

// The size a whole picture of `full` px is read at for a copy of `px` drawn by `fit`.
QSize read_size_for(QSize full, QSize px, Fit fit) {
  switch (fit) {
    case Fit::Cover: return full.scaled(px, Qt::KeepAspectRatioByExpanding);
    case Fit::Contain: return full.scaled(px, Qt::KeepAspectRatio);
    case Fit::Fill: return px;
  }
  return px;
}

// The picture in the file, read whole, or at `want_of(its size)` when that is smaller: a JPEG
// is then decoded at a reduced scale directly. A null image when the pixels do not decode.
QImage read_whole(const QString& path, const std::function<QSize(QSize)>& want_of, std::atomic<int>& decodes) {
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  const QSize full = reader.size();
  ++decodes;
  if (full.isValid() && want_of) {
    const QSize want = want_of(full);
    if (!want.isEmpty() && want.width() < full.width() && want.height() < full.height() &&
        reader.supportsOption(QImageIOHandler::ScaledSize))
      reader.setScaledSize(want);
  }
  return reader.read();
}

// `source` drawn into `px` by `fit`; a null image for a null source.
QImage fit_into(const QImage& source, QSize px, Fit fit) {
  if (source.isNull() || px.isEmpty()) return {};
  switch (fit) {
    case Fit::Cover: {
      const QImage big = source.size() == source.size().scaled(px, Qt::KeepAspectRatioByExpanding)
                             ? source
                             : source.scaled(px, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      return big.copy(QRect((big.width() - px.width()) / 2, (big.height() - px.height()) / 2, px.width(), px.height()));
    }
    case Fit::Contain:
      return source.size() == source.size().scaled(px, Qt::KeepAspectRatio)
                 ? source
                 : source.scaled(px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    case Fit::Fill:
      return source.size() == px ? source : source.scaled(px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return {};
}

QSize small_size_of(QSize full) {
  const auto [w, h] = small_copy_size(full.width(), full.height());
  return QSize(w, h);
}

// The small copy of a decoded picture, in a layout that draws without conversion.
QImage shrink(const QImage& whole) {
  if (whole.isNull()) return {};
  const QSize to = small_size_of(whole.size());
  QImage out = to == whole.size() ? whole : whole.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return out.convertToFormat(out.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

// What making a small copy needs, taken on the interface thread.
struct SmallJob {
  QString picture;                 // the displayed file
  FileIdentity file;               // as it was when asked
  std::optional<fs::path> copy;    // where the copy is kept; none without a cache folder
  std::optional<fs::path> folder;  // the cache folder
  std::string id;
};

// Writes the copy into the cache folder (JPEG, or PNG when it has transparency) and removes the
// copies of the picture's older files. Nothing when the picture's file was replaced meanwhile:
// the copy is then not kept under the older file's name.
void keep_copy(const SmallJob& job, const QImage& small) {
  if (!job.copy || !job.folder || small.isNull()) return;
  if (file_identity(job.picture.toStdString()) != job.file) return;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const bool saved = small.hasAlphaChannel() ? small.save(&buffer, "PNG") : small.save(&buffer, "JPEG", 88);
  if (!saved || !fsutil::make_dirs(*job.folder, 0700)) return;
  if (!fsutil::write_file_atomic(
          *job.copy, sealed_copy(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))), 0600))
    return;
  remove_other_copies(*job.folder, job.id, job.copy->filename().string());
}

// The small copy: read back from the cache folder when it is there whole, else made from the
// whole picture and kept there. A null image when the picture does not decode.
QImage make_small_copy(const SmallJob& job, std::atomic<int>& decodes) {
  if (job.copy)
    if (auto bytes = read_kept_copy(*job.copy))
      if (auto encoded = unsealed_copy(*bytes)) {
        QImage kept =
            QImage::fromData(QByteArray::fromRawData(encoded->data(), static_cast<qsizetype>(encoded->size())));
        if (!kept.isNull())
          return kept.convertToFormat(kept.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
      }
  QImage small = shrink(read_whole(job.picture, small_size_of, decodes));
  keep_copy(job, small);
  return small;
}

}  // namespace

PictureCopies::Lanes PictureCopies::default_lanes() {
  const int cores = std::max(1, QThread::idealThreadCount());
  return Lanes{1, std::clamp((cores + 1) / 3, 1, 3), std::clamp(cores / 4, 1, 2)};
}

PictureCopies::PictureCopies(PathOf path_of, std::optional<fs::path> folder, Lanes lanes, QObject* parent)
    : QObject(parent),
      path_of_(std::move(path_of)),
      folder_(std::move(folder)),
      // Reading a kept copy takes a few milliseconds; decoding a photo most of a second, and the
      // viewer's decoding is what the person waits for.
      reads_(std::make_unique<Lane>("small copies kept", LaneSpec{lanes.reads, true, Turn::Latest, 0})),
      small_lane_(std::make_unique<Lane>("small copies", LaneSpec{lanes.small, true, Turn::Latest, 10})),
      whole_(std::make_unique<Lane>("fitted copies", LaneSpec{lanes.whole, true, Turn::Latest, 5})) {}

PictureCopies::~PictureCopies() { end_background_work(); }

void PictureCopies::end_background_work() {
  // The running jobs end before the entries they report to go.
  whole_->close();
  small_lane_->close();
  reads_->close();
}

PictureCopies::Entry& PictureCopies::entry(std::string_view id, Which which) {
  std::string key(id);
  if (which == Which::Base) key += "|base";
  auto& slot = entries_[key];
  if (!slot) {
    slot = std::make_unique<Entry>();
    slot->id = std::string(id);
    slot->which = which;
  }
  return *slot;
}

std::string PictureCopies::job_key(const Entry& e, const FitKey* key) const {
  const char* which = e.which == Which::Base ? "base" : "shown";
  // The file's identity is part of the key: a copy of a file written anew is another job than the
  // one of the file it replaced, never mistaken for it while that one still waits.
  const FileIdentity file = e.file.value_or(FileIdentity{});
  const std::string of =
      fmt::format("{}|{}|{}:{}:{}:{}.{}", e.id, which, file.device, file.inode, file.size, file.mtime_s, file.mtime_ns);
  if (!key) return of + "|small";
  return fmt::format("{}|{}x{}|{}|{}", of, key->px.width(), key->px.height(), key->ratio, static_cast<int>(key->fit));
}

void PictureCopies::check(Entry& e, std::optional<int64_t> modified) {
  if (e.checked && modified && e.modified == modified) return;
  auto file = file_identity(path_of_(e.id, e.which));
  const bool anew = !e.checked || file != e.file;
  e.checked = true;
  e.modified = modified;
  if (!anew) return;
  // Another file: none of the older one's copies is drawn for it, except its small copy as a
  // stand-in while the new one is made.
  if (e.small_state == SmallState::Ready) e.older = e.small;
  release(e);
  e.file = file;
  e.size_read = false;
  e.size.reset();
  e.small = {};
  e.small_state = SmallState::Unknown;
  e.fitted.clear();
  e.fitting.clear();
  e.whole_failed = false;
}

std::optional<QSize> PictureCopies::read_size(Entry& e) {
  if (!e.size_read) {
    e.size_read = true;
    if (e.file) {
      // The header alone gives the size; the pixels are not decoded.
      QImageReader reader(QString::fromStdString(path_of_(e.id, e.which).string()));
      reader.setDecideFormatFromContent(true);
      const QSize size = reader.size();
      if (size.isValid() && !size.isEmpty()) e.size = size;
    }
  }
  return e.size;
}

std::optional<QSize> PictureCopies::size(const store::ImageInfo& info) {
  Entry& e = entry(info.id, Which::Displayed);
  check(e, info.modified);
  return read_size(e);
}

std::optional<QSize> PictureCopies::size(std::string_view id) {
  Entry& e = entry(id, Which::Displayed);
  if (!e.checked) check(e, std::nullopt);
  return read_size(e);
}

std::optional<QSize> PictureCopies::base_size(std::string_view id) {
  Entry& e = entry(id, Which::Base);
  check(e, std::nullopt);
  return read_size(e);
}

SmallCopy PictureCopies::small(const store::ImageInfo& info, Need need, bool make) {
  Entry& e = entry(info.id, Which::Displayed);
  check(e, info.modified);
  if (!e.file) return SmallCopy{{}, false, true};
  switch (e.small_state) {
    case SmallState::Ready: touch(*e.small_held); return SmallCopy{e.small, true, false};
    case SmallState::Failed: return SmallCopy{{}, false, true};
    case SmallState::Making: {
      const std::string key = job_key(e, nullptr);
      if (!reads_->raise(key, rank_of(need))) small_lane_->raise(key, rank_of(need));
      break;
    }
    case SmallState::Unknown: (void)ask_small(e, need, make); break;
  }
  return SmallCopy{e.older, false, false};
}

bool PictureCopies::ask_small(Entry& e, Need need, bool make) {
  SmallJob job{QString::fromStdString(path_of_(e.id, e.which).string()), *e.file, std::nullopt, folder_, e.id};
  bool kept = false;
  if (folder_)
    if (auto name = small_copy_name(e.id, *e.file)) {
      job.copy = *folder_ / *name;
      kept = file_identity(*job.copy).has_value();
    }
  if (!kept && !make) return false;
  e.small_state = SmallState::Making;
  // A copy already kept is read in a moment: it never waits behind a picture being decoded.
  Lane& lane = kept ? *reads_ : *small_lane_;
  lane.run(job_key(e, nullptr), rank_of(need), [this, job = std::move(job)] {
    QImage small = make_small_copy(job, decodes_);
    QMetaObject::invokeMethod(
        this, [this, id = job.id, file = job.file, small] { small_made(id, file, small); }, Qt::QueuedConnection);
  });
  return true;
}

void PictureCopies::small_made(const std::string& id, const FileIdentity& file, QImage image) {
  Entry& e = entry(id, Which::Displayed);
  if (e.small_state != SmallState::Making || e.file != file) return;  // another file meanwhile, or made already
  e.older = {};
  if (image.isNull()) {
    e.small_state = SmallState::Failed;
  } else {
    e.small = std::move(image);
    e.small_state = SmallState::Ready;
    hold(e, true, {}, e.small.sizeInBytes());
  }
  emit ready(id);
}

QPixmap PictureCopies::fitted(const store::ImageInfo& info, QSize box, qreal ratio, Fit fit, Need need) {
  Entry& e = entry(info.id, Which::Displayed);
  check(e, info.modified);
  return fitted_of(e, box, ratio, fit, need);
}

QPixmap PictureCopies::base_fitted(std::string_view id, QSize box, qreal ratio, Need need) {
  Entry& e = entry(id, Which::Base);
  if (!e.checked) check(e, std::nullopt);
  return fitted_of(e, box, ratio, Fit::Fill, need);
}

QPixmap PictureCopies::fitted_of(Entry& e, QSize box, qreal ratio, Fit fit, Need need) {
  if (!e.file || e.whole_failed || box.isEmpty()) return {};
  const FitKey key{device_px(box, ratio), ratio, fit};
  for (auto it = e.fitted.begin(); it != e.fitted.end(); ++it)
    if (it->key == key) {
      touch(it->held);
      std::rotate(e.fitted.begin(), it, it + 1);
      return e.fitted.front().pixmap;
    }
  if (std::find(e.fitting.begin(), e.fitting.end(), key) == e.fitting.end()) {
    e.fitting.push_back(key);
    // The whole picture is decoded anyway: the small copy comes with it when it is still to make
    // and this copy is large enough to give it.
    const bool with_small = e.which == Which::Displayed && e.small_state != SmallState::Ready && fit != Fit::Cover;
    SmallJob job{QString::fromStdString(path_of_(e.id, e.which).string()), *e.file, std::nullopt, folder_, e.id};
    if (with_small && folder_)
      if (auto name = small_copy_name(e.id, *e.file)) job.copy = *folder_ / *name;
    whole_->run(job_key(e, &key), rank_of(need), [this, job = std::move(job), key, with_small, which = e.which] {
      const QImage whole = read_whole(
          job.picture, [&](QSize full) { return read_size_for(full, key.px, key.fit); }, decodes_);
      QImage image = fit_into(whole, key.px, key.fit);
      QImage small;
      const QSize small_px = small_size_of(whole.size());
      if (with_small && !whole.isNull() && whole.width() >= small_px.width() && whole.height() >= small_px.height() &&
          image.width() >= small_px.width() && image.height() >= small_px.height()) {
        small = shrink(image);
        if (job.copy && !file_identity(*job.copy)) keep_copy(job, small);
      }
      QMetaObject::invokeMethod(
          this,
          [this, id = job.id, which, file = job.file, key, image, small] {
            fitted_made(id, which, file, key, image, small);
          },
          Qt::QueuedConnection);
    });
  } else {
    whole_->raise(job_key(e, &key), rank_of(need));
  }
  // Meanwhile the nearest copy already made, stretched quickly to the box.
  for (const auto& f : e.fitted)
    if (f.key.fit == fit && !f.pixmap.isNull()) {
      QPixmap near = f.pixmap.scaled(key.px, fit == Fit::Contain ? Qt::KeepAspectRatio : Qt::IgnoreAspectRatio,
                                     Qt::FastTransformation);
      near.setDevicePixelRatio(ratio);
      return near;
    }
  return {};
}

void PictureCopies::fitted_made(const std::string& id, Which which, const FileIdentity& file, FitKey key, QImage image,
                                QImage small) {
  Entry& e = entry(id, which);
  if (e.file != file) return;  // another file meanwhile
  std::erase(e.fitting, key);
  if (image.isNull()) {
    e.whole_failed = true;
  } else {
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(key.ratio);
    const qint64 bytes = image.sizeInBytes();
    e.fitted.insert(e.fitted.begin(), Fitted{key, std::move(pixmap), {}});
    hold(e, false, key, bytes);
    while (e.fitted.size() > kFittedKept) {
      held_bytes_ -= e.fitted.back().held->bytes;
      held_.erase(e.fitted.back().held);
      e.fitted.pop_back();
    }
  }
  if (!small.isNull() && e.small_state != SmallState::Ready) {
    e.small = std::move(small);
    e.small_state = SmallState::Ready;
    e.older = {};
    hold(e, true, {}, e.small.sizeInBytes());
  }
  emit ready(id);
}

void PictureCopies::hold(Entry& e, bool small, FitKey key, qint64 bytes) {
  held_.push_front(Held{&e, small, key, bytes});
  held_bytes_ += bytes;
  if (small) {
    e.small_held = held_.begin();
  } else {
    for (auto& f : e.fitted)
      if (f.key == key) f.held = held_.begin();
  }
  // The copies drawn longest ago go first; the one just made stays.
  while (held_bytes_ > kHeldBytes && held_.size() > 1) {
    Held& old = held_.back();
    Entry& owner = *old.entry;
    if (old.small) {
      owner.small = {};
      owner.small_state = SmallState::Unknown;
      owner.small_held.reset();
    } else {
      std::erase_if(owner.fitted, [&](const Fitted& f) { return f.key == old.key; });
    }
    held_bytes_ -= old.bytes;
    held_.pop_back();
  }
}

void PictureCopies::touch(HeldList::iterator it) { held_.splice(held_.begin(), held_, it); }

void PictureCopies::release(Entry& e) {
  if (e.small_held) {
    held_bytes_ -= (*e.small_held)->bytes;
    held_.erase(*e.small_held);
    e.small_held.reset();
  }
  for (auto& f : e.fitted) {
    held_bytes_ -= f.held->bytes;
    held_.erase(f.held);
  }
  e.fitted.clear();
}

void PictureCopies::make_small(const std::string& id) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, id] { make_small(id); }, Qt::QueuedConnection);
    return;
  }
  Entry& e = entry(id, Which::Displayed);
  check(e, std::nullopt);
  if (!e.file || e.small_state != SmallState::Unknown) return;  // no file, or made or being made
  if (folder_)
    if (auto name = small_copy_name(e.id, *e.file); name && file_identity(*folder_ / *name)) return;  // kept already
  (void)ask_small(e, Need::Stored);
}

}  // namespace ui::inline ground

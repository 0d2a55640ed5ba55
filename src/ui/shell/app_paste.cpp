// The picture paste of the editing road. The interface thread only looks at the clipboard's list
// of formats; the bytes of another program's picture come over an X connection of the worker's
// own, and decoding and storing run there too. The end is applied on the interface thread.
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QUrl>

#include <fmt/format.h>

#include <cstring>

#include "base/fsutil.hpp"
#include "platform/images.hpp"
#include "store/i18n.hpp"
#include "store/store.hpp"
#include "ui/notes/inlines.hpp"
#include "ui/photos/picture_copies.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/paste.hpp"
#include "ui/shell/x_selection.hpp"

namespace ui::app {
namespace {

// True when the clipboard belongs to another X client: its data then comes over the X server
// and a large picture takes seconds to arrive.
bool clipboard_of_other_x_client() {
  return QGuiApplication::platformName() == "xcb" && !QGuiApplication::clipboard()->ownsClipboard();
}

// An image object as 8-bit RGB, or RGBA when it has alpha.
images::Image image_of(const QImage& source) {
  const bool alpha = source.hasAlphaChannel();
  const QImage q = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  images::Image out;
  out.width = q.width();
  out.height = q.height();
  out.channels = alpha ? 4 : 3;
  out.depth = 8;
  out.pixels.resize(out.row_bytes() * static_cast<std::size_t>(out.height));
  for (int y = 0; y < out.height; ++y)
    std::memcpy(out.pixels.data() + out.row_bytes() * y, q.constScanLine(y), out.row_bytes());
  return out;
}

std::string toast_unreadable(const Error& e) {
  return fmt::format("{}{}", i18n::tr("Image illisible : ", "Unreadable image: "), e.message());
}

}  // namespace

std::optional<PasteSource> paste_source() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return std::nullopt;
  const bool other = clipboard_of_other_x_client();
  using Entry = ClipEntryOf<PasteSource>;
  std::vector<Entry> entries;
  for (const QString& format : data->formats()) {
    Entry entry;
    if (format == "text/uri-list") {
      entry.kind = Entry::Kind::Files;
      for (const QUrl& url : data->urls())
        if (url.isLocalFile()) entry.paths.push_back(url.toLocalFile().toStdString());
    } else if (format.startsWith("image/")) {
      entry.kind = Entry::Kind::Picture;
      if (other) {
        entry.bytes.kind = PasteSource::Kind::Selection;
        entry.bytes.target = format.toStdString();
        entry.bytes.display = qEnvironmentVariable("DISPLAY").toStdString();
      } else {
        // This process's own clipboard: the buffer is shared, not copied.
        entry.bytes.bytes = data->data(format);
        if (entry.bytes.bytes.isEmpty()) continue;
      }
    } else if (format == "application/x-qt-image") {
      // Qt offers this beside every picture format of another program, whose own entry comes
      // first; only an image object held by this process is taken here, converted on the worker.
      if (other) continue;
      entry.kind = Entry::Kind::Picture;
      entry.bytes.kind = PasteSource::Kind::Image;
      entry.bytes.image = qvariant_cast<QImage>(data->imageData());
      if (entry.bytes.image.isNull()) continue;
    } else {
      entry.kind = Entry::Kind::Text;
    }
    entries.push_back(std::move(entry));
  }
  // A copied file is read on the worker; here it only has to be a file this process may open.
  return paste_bytes(entries, [](const std::string& path) -> std::optional<PasteSource> {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.isFile() || !info.isReadable()) return std::nullopt;
    PasteSource source;
    source.kind = PasteSource::Kind::File;
    source.path = path;
    return source;
  });
}

Result<std::optional<store::ImageInfo>> store_paste(const std::filesystem::path& data_dir, const std::string& note_id,
                                                    const PasteSource& source, const std::atomic<bool>& cancel) {
  using Stored = std::optional<store::ImageInfo>;
  if (cancel.load()) return Stored();
  auto unreadable = [](Error e) { return std::unexpected(std::move(e).context("unreadable image")); };
  std::string fetched;
  std::string_view bytes;
  std::optional<images::Image> decoded;
  switch (source.kind) {
    case PasteSource::Kind::Bytes:
      bytes = std::string_view(source.bytes.constData(), static_cast<std::size_t>(source.bytes.size()));
      break;
    case PasteSource::Kind::Image: decoded = image_of(source.image); break;
    case PasteSource::Kind::File: {
      auto read = fsutil::read_file(source.path);
      if (!read) return unreadable(std::move(read).error());
      fetched = std::move(*read);
      bytes = fetched;
      break;
    }
    case PasteSource::Kind::Selection: {
      xsel::Request request;
      request.display = source.display;
      request.target = source.target;
      auto read = xsel::read_selection(request, cancel);
      if (cancel.load()) return Stored();
      if (!read) return unreadable(std::move(read).error());
      fetched = std::move(*read);
      bytes = fetched;
      break;
    }
  }
  if (cancel.load()) return Stored();
  if (!decoded) {
    auto d = images::decode(bytes);
    if (!d) return unreadable(std::move(d).error());
    decoded = std::move(*d);
    bytes = {};
    std::string().swap(fetched);
  }
  // The last point where a paste can still end without a trace.
  if (cancel.load()) return Stored();
  auto opened = store::Store::open(data_dir);
  if (!opened) return std::unexpected(std::move(opened).error());
  auto image = opened->add_decoded_image(note_id, *decoded);
  if (!image) return std::unexpected(std::move(image).error());
  return Stored(std::move(*image));
}

bool Moravel::paste_image() {
  auto source = paste_source();
  if (!source) return false;
  // Bytes at hand are checked by their header here: bytes that are no picture at all leave the
  // paste to the text. The others are only known once the worker has them.
  if (source->kind == PasteSource::Kind::Bytes) {
    const std::string_view bytes(source->bytes.constData(), static_cast<std::size_t>(source->bytes.size()));
    if (auto size = images::dimensions(bytes); !size) {
      show_toast(toast_unreadable(std::move(size).error().context("unreadable image")));
      notify();
      return false;
    }
  }
  if (!current) new_note();
  if (!current) return false;
  // The cursor's place is kept: it moves with the edits made while the worker runs.
  PasteJob job{++paste_serial_, *current, body_input->textCursor(), std::make_shared<PasteWork>()};
  const uint64_t id = job.id;
  auto work = job.work;
  pastes_.push_back(std::move(job));
  ++pastes_waiting;
  run_on_worker(
      this, picture_writes,
      [dir = store.dir(), note_id = *current, source = std::move(*source), work] {
        auto result = store_paste(dir, note_id, source, work->cancel);
        std::lock_guard hold(work->lock);
        work->result = std::move(result);
        return true;
      },
      [this, id](bool) { paste_done(id); });
  return true;
}

void Moravel::paste_done(uint64_t id) {
  auto it = std::find_if(pastes_.begin(), pastes_.end(), [&](const PasteJob& j) { return j.id == id; });
  if (it == pastes_.end()) return;  // already applied when the window closed
  PasteJob job = std::move(*it);
  pastes_.erase(it);
  std::optional<Result<std::optional<store::ImageInfo>>> result;
  {
    std::lock_guard hold(job.work->lock);
    result = std::move(job.work->result);
  }
  if (!result || (*result && !**result)) {  // cancelled: nothing was stored
    --pastes_waiting;
    return;
  }
  if (!*result) return pasted(job.note_id, job.at, std::unexpected(std::move(*result).error()));
  pasted(job.note_id, job.at, std::move(***result));
}

void Moravel::finish_pastes() {
  if (pastes_.empty()) return;
  for (const PasteJob& job : pastes_) job.work->cancel = true;
  // A picture still on its way is dropped at once; one already past its last cancel point is
  // being written and is waited for, so its reference is saved with the note.
  picture_writes.waitForDone();
  std::vector<uint64_t> ids;
  for (const PasteJob& job : pastes_) ids.push_back(job.id);
  for (uint64_t id : ids) paste_done(id);
}

void Moravel::pasted(const std::string& note_id, QTextCursor at, Result<store::ImageInfo> image) {
  --pastes_waiting;
  if (!image) {
    show_toast(toast_unreadable(image.error()));
    notify();
    return;
  }
  // The window stored this picture: its small copy is made now, ahead of any showing.
  pictures().make_small(image->id);
  if (current == note_id && !at.isNull() && at.document() == body_input->document()) {
    // The caret follows the block only when it still stands where the paste was made.
    const QTextCursor caret = body_input->textCursor();
    const bool caret_there = caret.position() == at.position() && caret.anchor() == at.anchor();
    at.insertText(QString::fromStdString(inlines::pasted_block(image->id, spacer_count(image->id))));
    if (caret_there) body_input->setTextCursor(at);
    pasted_image = image->id;
  } else {
    // Another note is open now: the reference goes at the end of the body as stored now, in the
    // transaction that reads it.
    auto written = store.change_note(note_id, [&](store::Note& note) -> Result<bool> {
      if (note.deleted && current != note_id) return false;
      note.body += inlines::pasted_block(image->id, 0);
      return true;
    });
    if (!written) {
      show_toast(not_saved_text(written.error().message()));
    } else if (*written) {
      follow_own_write(**written);
      if (current == note_id && !dirty) apply_stored((*written)->title, (*written)->body);
    }
  }
  reload();
  if (sync_node) sync_node->changed(store);
  notify();
}

}  // namespace ui::app

// What the paste pipeline needs below the editor: where a paste's picture comes from (the
// clipboard's list of formats, read on the interface thread), another program's picture fetched
// over an X connection of the worker's own, and the picture decoded and stored on the worker.
#include "ui/ground/paste.hpp"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "base/fsutil.hpp"
#include "base/text.hpp"
#include "platform/images.hpp"
#include "store/i18n.hpp"
#include "store/store.hpp"
#include "ui/ground/logic.hpp"
#include "ui/ground/x_selection.hpp"

namespace ui::inline ground {
namespace {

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

// The text formats read from another program, best first.
constexpr std::array<std::string_view, 5> kTextTargets = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain",
                                                          "STRING", "TEXT"};

// The paths of a text/uri-list's local files, in its order.
std::vector<std::string> local_paths(const std::string& uri_list) {
  std::vector<std::string> paths;
  for (const QString& raw : QString::fromUtf8(uri_list).split('\n', Qt::SkipEmptyParts)) {
    const QString line = raw.trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QUrl url(line);
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

// A selection's text as UTF-8: STRING is Latin-1 by definition; the others are taken as UTF-8
// when they are, else as Latin-1.
std::string text_as_utf8(std::string_view target, const std::string& bytes) {
  if (target != "STRING" && text::valid_utf8(bytes)) return bytes;
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

// A copied file as a paste's source: it is read on the worker; here it only has to be a file
// this process may open.
std::optional<PasteSource> readable_file(const std::string& path) {
  const QFileInfo info(QString::fromStdString(path));
  if (!info.isFile() || !info.isReadable()) return std::nullopt;
  PasteSource source;
  source.kind = PasteSource::Kind::File;
  source.path = path;
  return source;
}

}  // namespace

std::string paste_busy_text() { return i18n::tr("Collage en cours…", "Pasting…"); }

std::string paste_failure_text(const SelectionPaste& failed) {
  if (!failed.stalled) return fmt::format("{}{}", i18n::tr("Collage impossible : ", "Paste failed: "), failed.cause);
  switch (failed.step) {
    case SelectionPaste::Step::Formats:
      return i18n::tr("L'autre programme n'a pas remis ce qu'il a copié.",
                      "The other program did not hand over what it copied.");
    case SelectionPaste::Step::Text:
      return i18n::tr("L'autre programme n'a pas remis son texte.", "The other program did not hand over its text.");
    case SelectionPaste::Step::Files:
      break;
  }
  return i18n::tr("L'autre programme n'a pas remis ses fichiers.", "The other program did not hand over its files.");
}

SelectionPaste fetch_selection(const std::string& display, const std::string& selection,
                               std::chrono::milliseconds patience, const std::atomic<bool>& cancel, bool pictures) {
  using Kind = SelectionPaste::Kind;
  using Step = SelectionPaste::Step;
  SelectionPaste out;
  auto failed = [&](Step step, const Error& e) {
    out.kind = Kind::Failed;
    out.step = step;
    out.stalled = e.message() == ground::xsel::kStalled;
    out.cause = e.message();
    return out;
  };
  // Gone, emptied or cancelled meanwhile: nothing to paste and nothing to say.
  auto quiet = [&](const Error& e) { return e.message() == ground::xsel::kEmpty || cancel.load(); };
  ground::xsel::Request request;
  request.display = display;
  request.selection = selection;
  request.idle_timeout = patience;

  std::vector<std::string> targets;
  if (auto read = ground::xsel::read_targets(request, cancel)) {
    targets = std::move(*read);
  } else if (quiet(read.error())) {
    return out;
  } else if (read.error().message().starts_with("the clipboard holds no")) {
    // An owner that does not list its formats: its text is asked for as such.
    targets = {"UTF8_STRING", "STRING"};
  } else {
    // The selection a middle click pastes only ever gives text.
    return failed(selection == "PRIMARY" ? Step::Text : Step::Formats, read.error());
  }

  if (selection == "CLIPBOARD" && pictures) {
    using Entry = ClipEntryOf<PasteSource>;
    std::vector<Entry> entries;
    for (const std::string& target : targets) {
      Entry entry;
      if (target == "text/uri-list") {
        request.target = target;
        auto list = ground::xsel::read_selection(request, cancel);
        if (!list) {
          if (quiet(list.error())) return SelectionPaste{};
          return failed(Step::Files, list.error());
        }
        entry.kind = Entry::Kind::Files;
        entry.paths = local_paths(*list);
      } else if (target.starts_with("image/")) {
        entry.kind = Entry::Kind::Picture;
        entry.bytes.kind = PasteSource::Kind::Selection;
        entry.bytes.target = target;
        entry.bytes.display = display;
        entry.bytes.patience = patience;
      } else {
        continue;  // text and the selection's own targets: the text is chosen below
      }
      entries.push_back(std::move(entry));
    }
    auto picture = paste_bytes(entries, readable_file);
    if (picture) {
      out.kind = Kind::Picture;
      out.picture = std::move(*picture);
      return out;
    }
  }

  for (std::string_view wanted : kTextTargets) {
    if (std::find(targets.begin(), targets.end(), wanted) == targets.end()) continue;
    request.target = std::string(wanted);
    auto read = ground::xsel::read_selection(request, cancel);
    if (!read) {
      if (quiet(read.error())) return SelectionPaste{};
      if (read.error().message().starts_with("the clipboard holds no")) continue;
      return failed(Step::Text, read.error());
    }
    out.kind = Kind::Text;
    out.text = text_as_utf8(wanted, *read);
    return out;
  }
  return out;
}

std::optional<PasteSource> paste_source() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return std::nullopt;
  using Entry = ClipEntryOf<PasteSource>;
  std::vector<Entry> entries;
  for (const QString& format : data->formats()) {
    Entry entry;
    if (format == "text/uri-list") {
      entry.kind = Entry::Kind::Files;
      for (const QUrl& url : data->urls())
        if (url.isLocalFile()) entry.paths.push_back(url.toLocalFile().toStdString());
    } else if (format.startsWith("image/")) {
      // This process's own clipboard: the buffer is shared, not copied.
      entry.kind = Entry::Kind::Picture;
      entry.bytes.bytes = data->data(format);
      if (entry.bytes.bytes.isEmpty()) continue;
    } else if (format == "application/x-qt-image") {
      // An image object held by this process, converted on the worker.
      entry.kind = Entry::Kind::Picture;
      entry.bytes.kind = PasteSource::Kind::Image;
      entry.bytes.image = qvariant_cast<QImage>(data->imageData());
      if (entry.bytes.image.isNull()) continue;
    } else {
      entry.kind = Entry::Kind::Text;
    }
    entries.push_back(std::move(entry));
  }
  return paste_bytes(entries, readable_file);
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
      ground::xsel::Request request;
      request.display = source.display;
      request.target = source.target;
      request.idle_timeout = source.patience;
      auto read = ground::xsel::read_selection(request, cancel);
      if (cancel.load()) return Stored();
      if (!read && read.error().message() == ground::xsel::kStalled) return fail(std::string(kPictureNotHandedOver));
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

}  // namespace ui::inline ground

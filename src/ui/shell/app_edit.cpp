// The editing road: opening a note into the inputs, autosave, save, new note, picture paste and
// the task input.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QBuffer>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>

#include <fmt/format.h>

#include "base/timeutil.hpp"
#include "store/i18n.hpp"
#include "mcp/mcp.hpp"
#include "platform/images.hpp"
#include "ui/photos/picture_copies.hpp"
#include "ui/shell/app.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/inlines.hpp"

namespace ui::app {

void Moravel::open_note(const std::string& id) {
  save_current();
  auto it = std::find_if(notes.begin(), notes.end(), [&](const store::Note& n) { return n.id == id; });
  if (it == notes.end()) return;
  const store::Note note = *it;
  current = note.id;
  opened_at = clock();
  pasted_image.reset();
  ai_panel_open = false;
  narrow_editor = true;
  show_tasks = false;
  load_inputs(note.title, note.body);
  start_analysis();
  view = View::Notes;
  emit current_changed();
  notify();
}

void Moravel::load_inputs(const std::string& title, const std::string& body) {
  loading = true;
  title_input->setText(QString::fromStdString(title));
  body_input->setPlainText(QString::fromStdString(editor_text(body)));
  loading = false;
  refresh_suggestions();
}

bool Moravel::inputs_show(const std::string& title, const std::string& body) {
  const std::string shown_title = title_input->text().toStdString();
  if (shown_title != title && shown_title != QString::fromStdString(title).toStdString()) return false;
  const std::string shown_body = body_text();
  if (shown_body == body) return true;
  return shown_body == strip_spacers(ui::plain_text_round_trip(editor_text(body)));
}

void Moravel::on_body_changed() {
  dirty = true;
  refresh_suggestions();
  const uint64_t counter = ++edit_counter;
  QTimer::singleShot(500, this, [this, counter] {
    if (edit_counter == counter) save_current();
  });
  notify();
}

void Moravel::save_current() {
  if (!dirty) return;
  if (!title_input || !body_input) return;  // the window is gone: nothing to read the edits from
  dirty = false;
  if (!current) return;
  auto failed = [this](const Error& e) {
    // The edits stay in the inputs and stay marked unsaved, so the next save tries again.
    dirty = true;
    show_toast(fmt::format("{}{}", i18n::tr("Note non enregistrée : ", "Note not saved: "), e.message()));
    notify();
  };
  auto row = store.note(*current);
  if (!row) return failed(row.error());
  if (!*row) return;  // the note is gone from the store: nothing to write into
  store::Note note = std::move(**row);
  note.title = title_input->text().toStdString();
  note.body = body_text();
  if (auto saved = store.save_note(note); !saved) return failed(saved.error());
  // The note changes in place: only its own derived values are made again.
  if (auto at = facts_.index_of(note.id); at && *at < notes.size() && notes[*at].id == note.id) {
    notes[*at] = note;
    facts_.update(*at, notes[*at], timeutil::today_local());
  } else {
    for (auto& n : notes)
      if (n.id == note.id) n = note;
    facts_.rebuild({}, notes, timeutil::today_local());
  }
  ++notes_generation_;
  *known_tags = facts_.tag_counts();
  const std::vector<std::string> saved = {note.id};
  rebuild_due_items(&saved);
  seen_data_version = store.data_version();
  update_word_count();
  if (sync_node) sync_node->changed(store);
  start_analysis();
}

std::string Moravel::body_text() const {
  // Read raw: toPlainText() would turn non-breaking spaces into plain ones.
  return strip_spacers(ui::editor_utf8(*body_input));
}

void Moravel::replace_body(const std::string& body) {
  // Edited in place where the text changes, so the caret, the scroll position and undo stay;
  // counted as one edit and saved at once.
  loading = true;
  ui::edit_body(*body_input, body, [this](std::string_view id) { return spacer_count(id); });
  loading = false;
  on_body_changed();
  save_current();
}

void Moravel::new_note() {
  save_current();
  auto [folder, body] = new_note_fields(filter);
  auto note = store::Note::create("", std::move(body), std::move(folder));
  (void)store.save_note(note);
  reload();
  open_note(note.id);
  body_input->setFocus(Qt::OtherFocusReason);
}

std::optional<QByteArray> paste_image_bytes() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return std::nullopt;
  // The clipboard's own buffers are shared, never copied: a large picture stays one buffer.
  using Entry = ClipEntryOf<QByteArray>;
  std::vector<Entry> entries;
  for (const QString& format : data->formats()) {
    Entry entry;
    if (format == "text/uri-list") {
      entry.kind = Entry::Kind::Files;
      for (const QUrl& url : data->urls())
        if (url.isLocalFile()) entry.paths.push_back(url.toLocalFile().toStdString());
    } else if (format.startsWith("image/")) {
      entry.kind = Entry::Kind::Picture;
      entry.bytes = data->data(format);
      if (entry.bytes.isEmpty()) continue;
    } else if (format == "application/x-qt-image") {
      // A picture held by this process as an image object: hand the store a PNG of it.
      const QImage image = qvariant_cast<QImage>(data->imageData());
      if (image.isNull()) continue;
      QBuffer buffer(&entry.bytes);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "PNG");
      entry.kind = Entry::Kind::Picture;
    } else {
      entry.kind = Entry::Kind::Text;
    }
    entries.push_back(std::move(entry));
  }
  return paste_bytes(entries, [](const std::string& path) -> std::optional<QByteArray> {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    return bytes;
  });
}

bool Moravel::paste_image() {
  auto bytes = paste_image_bytes();
  if (!bytes) return false;
  // Only the header is read here: bytes that are no picture at all leave the paste to the text.
  if (auto size = images::dimensions(std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
      !size) {
    show_toast(fmt::format("{}{}", i18n::tr("Image illisible : ", "Unreadable image: "),
                           std::move(size).error().context("unreadable image").message()));
    notify();
    return false;
  }
  if (!current) new_note();
  if (!current) return false;
  // Decoding and encoding a large picture takes seconds: a worker with its own store connection
  // does it, and the cursor's place is kept (it moves with the edits made meanwhile).
  const std::string note_id = *current;
  ++pastes_waiting;
  run_on_worker(
      this, picture_writes,
      [dir = store.dir(), note_id, bytes = std::move(*bytes)]() -> Result<store::ImageInfo> {
        auto opened = store::Store::open(dir);
        if (!opened) return std::unexpected(opened.error());
        return opened->add_image(note_id, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
      },
      [this, note_id, at = body_input->textCursor()](Result<store::ImageInfo> image) {
        pasted(note_id, at, std::move(image));
      });
  return true;
}

void Moravel::pasted(const std::string& note_id, QTextCursor at, Result<store::ImageInfo> image) {
  --pastes_waiting;
  if (!image) {
    show_toast(fmt::format("{}{}", i18n::tr("Image illisible : ", "Unreadable image: "),
                           image.error().message()));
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
  } else if (auto note = store.note(note_id); note && *note && !(*note)->deleted) {
    // Another note is open now: the reference goes at the end of the stored body.
    (*note)->body += inlines::pasted_block(image->id, 0);
    (void)store.save_note(**note);
  }
  reload();
  if (sync_node) sync_node->changed(store);
  notify();
}

void Moravel::add_task(const std::string& text) {
  save_current();
  auto tasks = mcp::tasks_note(store);
  if (!tasks) return;
  store::Note note = std::move(*tasks);
  note.body = append_task(note.body, text);
  (void)store.save_note(note);
  reload();
  if (current == note.id) load_inputs(note.title, note.body);
  if (sync_node) sync_node->changed(store);
  notify();
}

}  // namespace ui::app

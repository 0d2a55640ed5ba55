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

std::optional<std::string> paste_image_bytes() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return std::nullopt;
  std::vector<ClipEntry> entries;
  for (const QString& format : data->formats()) {
    ClipEntry entry;
    if (format == "text/uri-list") {
      entry.kind = ClipEntry::Kind::Files;
      for (const QUrl& url : data->urls())
        if (url.isLocalFile()) entry.paths.push_back(url.toLocalFile().toStdString());
    } else if (format.startsWith("image/")) {
      entry.kind = ClipEntry::Kind::Picture;
      const QByteArray bytes = data->data(format);
      if (bytes.isEmpty()) continue;
      entry.bytes.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    } else if (format == "application/x-qt-image") {
      // A picture held by this process as an image object: hand the store a PNG of it.
      const QImage image = qvariant_cast<QImage>(data->imageData());
      if (image.isNull()) continue;
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      image.save(&buffer, "PNG");
      entry.kind = ClipEntry::Kind::Picture;
      entry.bytes.assign(png.constData(), static_cast<std::size_t>(png.size()));
    } else {
      entry.kind = ClipEntry::Kind::Text;
    }
    entries.push_back(std::move(entry));
  }
  return paste_bytes(entries, [](const std::string& path) -> std::optional<std::string> {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return std::nullopt;
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  });
}

bool Moravel::paste_image() {
  auto bytes = paste_image_bytes();
  if (!bytes) return false;
  if (!current) new_note();
  if (!current) return false;
  auto image = store.add_image(*current, *bytes);
  if (!image) {
    show_toast(fmt::format("{}{}", i18n::tr("Image illisible : ", "Unreadable image: "),
                           image.error().message()));
    notify();
    return false;
  }
  QTextCursor cursor = body_input->textCursor();
  cursor.insertText(QString::fromStdString(inlines::pasted_block(image->id, spacer_count(image->id))));
  body_input->setTextCursor(cursor);
  pasted_image = image->id;
  reload();
  if (sync_node) sync_node->changed(store);
  notify();
  return true;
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

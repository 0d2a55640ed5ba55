// The editing road: opening a note into the inputs, autosave, save, new note and the task input
// (the picture paste is in app_paste.cpp).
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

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

#include "store/i18n.hpp"
#include "store/merge.hpp"
#include "mcp/mcp.hpp"
#include "platform/images.hpp"
#include "ui/photos/picture_copies.hpp"
#include "ui/shell/app.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/inlines.hpp"

namespace ui::app {

void Moravel::open_note(const std::string& id) {
  save_current();
  const auto& notes = mirror.notes();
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
  remember_loaded(title, body);
  refresh_suggestions();
}

namespace {

// Changes a line input's text in place, over the span that differs, as one undo step: the caret
// and the selection stay with the text around them.
void edit_line(QLineEdit& input, const QString& text) {
  const QString old = input.text();
  if (old == text) return;
  const qsizetype shorter = std::min(old.size(), text.size());
  qsizetype head = 0;
  while (head < shorter && old[head] == text[head]) ++head;
  if (head > 0 && head < old.size() && old[head].isLowSurrogate()) --head;
  qsizetype tail = 0;
  while (tail < shorter - head && old[old.size() - 1 - tail] == text[text.size() - 1 - tail]) ++tail;
  if (tail > 0 && old[old.size() - tail].isLowSurrogate()) --tail;
  const qsizetype removed_to = old.size() - tail, added = text.size() - head - tail;
  auto carry = [&](qsizetype at) {
    if (at <= head) return at;
    if (at >= removed_to) return at + added - (removed_to - head);
    return head + added;
  };
  const bool selected = input.hasSelectedText();
  const qsizetype start = input.selectionStart(), end = selected ? input.selectionEnd() : start;
  const qsizetype caret = input.cursorPosition();
  input.setSelection(static_cast<int>(head), static_cast<int>(removed_to - head));
  input.insert(text.mid(head, added));
  if (selected) {
    const qsizetype from = carry(caret == start ? end : start), to = carry(caret);
    input.setSelection(static_cast<int>(from), static_cast<int>(to - from));
  } else {
    input.setCursorPosition(static_cast<int>(carry(caret)));
  }
}

}  // namespace

void Moravel::apply_stored(const std::string& title, const std::string& body) {
  loading = true;
  edit_line(*title_input, QString::fromStdString(title));
  ui::edit_body(*body_input, body, [this](std::string_view id) { return spacer_count(id); });
  loading = false;
  remember_loaded(title, body);
  refresh_suggestions();
}

void Moravel::remember_loaded(const std::string& title, const std::string& body) {
  loaded_ = {current.value_or(std::string()), title, body, title_input->text().toStdString(), body_text()};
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
  const std::string typed_title = title_input->text().toStdString();
  const std::string typed_body = body_text();
  std::optional<store::Note> saved;
  bool both_kept = false;
  // Read and written in one write transaction, so no other writer's change falls between the two.
  auto written = store.batch_writes([&]() -> Status {
    TRY(row, store.note(*current));
    if (!row) return {};  // the note is gone from the store: nothing to write into
    store::Note note = std::move(*row);
    if (loaded_.id == note.id && (note.title != loaded_.stored_title || note.body != loaded_.stored_body)) {
      // Another writer changed the note since the inputs last took it: its changes and the typed
      // ones are merged against what the inputs then showed, by lines and inside a line; lines
      // both changed at the same words stand in both versions, the typed one first.
      analysis::Merge title = analysis::merge_texts(loaded_.shown_title, note.title, typed_title);
      analysis::Merge body = analysis::merge_texts(loaded_.shown_body, note.body, typed_body);
      // A title is one line: its two versions stand side by side.
      if (title.both_kept)
        for (std::size_t at = title.text.find('\n'); at != std::string::npos; at = title.text.find('\n', at))
          title.text.replace(at, 1, " / ");
      note.title = std::move(title.text);
      note.body = std::move(body.text);
      both_kept = title.both_kept || body.both_kept;
    } else {
      note.title = typed_title;
      note.body = typed_body;
    }
    TRYV(store.save_note(note));
    saved = std::move(note);
    return {};
  });
  if (!written) return failed(written.error());
  if (!saved) return;
  store::Note note = std::move(*saved);
  // The merged lines of the other writer join the text in place, where they stand in the note.
  if (note.title != typed_title || note.body != typed_body)
    apply_stored(note.title, note.body);
  else
    loaded_ = {note.id, note.title, note.body, typed_title, typed_body};
  mirror.saved(note);
  if (both_kept)
    show_toast(i18n::tr("Modifiée ailleurs au même endroit : les deux versions sont gardées, la tienne d'abord.",
                        "Changed elsewhere at the same place: both versions are kept, yours first."));
  // The mirror's data version stays: this connection's own writes never move it, and a
  // commit of another connection since the last reload must still reach the next tick.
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
  // Read and written in one write transaction, as the MCP tools do: a line another writer adds
  // to the tasks note meanwhile is not lost.
  store::Note note;
  auto written = store.batch_writes([&]() -> Status {
    TRY(tasks, mcp::tasks_note(store));
    note = std::move(tasks);
    note.body = append_task(note.body, text);
    return store.save_note(note);
  });
  if (!written) return;
  reload();
  // Unsaved edits (a save that failed) stay as typed; the next save merges the new line in.
  if (current == note.id && !dirty) apply_stored(note.title, note.body);
  if (sync_node) sync_node->changed(store);
  notify();
}

}  // namespace ui::app

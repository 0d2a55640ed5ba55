// The editing road's writes beyond the save: a note's task lines, the tasks note, the open note
// pinned or moved to the trash, the editor's task list or body shown, and the editor form of a
// body (the spacer lines under its pictures).
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>

#include <fmt/format.h>

#include "store/i18n.hpp"
#include "store/tasks_note.hpp"
#include "ui/ground/picture_copies.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/body_fill.hpp"
#include "ui/notes/editing.hpp"
#include "ui/notes/inlines.hpp"
#include "ui/notes/logic.hpp"

namespace ui::notes {

using ground::append_task;
using ground::complete_all_tasks;
using ground::mark_all_toast;
using ground::task_at;
using ground::task_still_there;
using notes::not_saved_text;

bool EditingState::rewrite_tasks(const std::string& id, const std::optional<std::pair<std::size_t, analysis::Task>>& check,
                            const std::function<std::string(std::string_view)>& rewrite) {
  if (host_.current() == id) {
    // Pending typing is saved first, so the task lines are counted on the text the click is
    // applied to, and the editor then holds what is stored.
    save_current();
    if (dirty) return false;  // the save failed: nothing more is written
  }
  // The tasks are rewritten on the note as stored now, in the transaction that reads it: a line
  // another writer stored a moment ago is kept.
  bool holds = false;  // the note holds the rewritten tasks (written now, or already so)
  auto written = session_.store.change_note(id, [&](store::Note& note) -> Result<bool> {
    if (note.deleted && host_.current() != id) return false;
    if (check && !task_still_there(note.body, check->first, check->second)) return false;
    std::string changed = rewrite(note.body);
    holds = true;
    if (changed == note.body) return false;
    note.body = std::move(changed);
    return true;
  });
  if (!written) {
    session_.toast(not_saved_text(written.error().message()));
    return false;
  }
  if (*written) {
    // With its revision: the reload after it does not read the row back.
    follow_own_write(**written, std::nullopt, session_.store.last_note_rev());
    if (host_.current() == id && !dirty) apply_stored((*written)->title, (*written)->body);
  }
  return holds;
}

void EditingState::toggle_task(const std::string& id, std::size_t line) {
  // The task as the screens drew it: from the note list of the last reload.
  std::optional<analysis::Task> drawn;
  if (const store::Note* n = session_.mirror.find_note(id)) drawn = task_at(n->body, line);
  if (!drawn) {
    session_.reload();
    if (host_.current() == id) return_focus_to_body();
    session_.notify();
    return;
  }
  toggle_task(id, line, *drawn);
}

void EditingState::toggle_task(const std::string& id, std::size_t line, const analysis::Task& drawn) {
  (void)rewrite_tasks(id, std::pair(line, drawn), [line](std::string_view text) {
    return analysis::set_task(text, line, analysis::TaskState::Toggle);
  });
  session_.reload();
  if (host_.current() == id) return_focus_to_body();
  session_.notify();
}

void EditingState::mark_all_done(const std::string& id) {
  // The toast counts the lines this write ticked, on the note as stored when it was written.
  std::size_t ticked = 0;
  const bool written = rewrite_tasks(id, std::nullopt, [&ticked](std::string_view text) {
    const auto before = analysis::tasks(text);
    ticked =
        static_cast<std::size_t>(std::count_if(before.begin(), before.end(), [](const auto& t) { return !t.done; }));
    return complete_all_tasks(text);
  });
  if (written) session_.toast(mark_all_toast(ticked, i18n::is_english()));
  session_.reload();
  if (host_.current() == id) return_focus_to_body();
  session_.notify();
}

void EditingState::add_task(const std::string& text) {
  save_current();
  // Read and written in one write transaction, as the MCP tools do: a line another writer adds
  // to the tasks note meanwhile is not lost.
  store::Note note;
  auto written = session_.store.batch_writes([&]() -> Status {
    TRY(tasks, store::tasks_note(session_.store));
    note = std::move(tasks);
    note.body = append_task(note.body, text);
    return session_.store.save_note(note);
  });
  if (!written) return;
  session_.reload();
  // Unsaved edits (a save that failed) stay as typed; the next save merges the new line in.
  if (host_.current() == note.id && !dirty) apply_stored(note.title, note.body);
  session_.wrote();
  session_.notify();
}




void EditingState::ask_trash() {
  if (!host_.current()) return;
  confirm_trash = true;
  trash_asked_for_ = host_.current();
  session_.notify(ground::Change::OpenNote);
}

void EditingState::cancel_trash() {
  confirm_trash = false;
  trash_asked_for_.reset();
  session_.notify(ground::Change::OpenNote);
}

void EditingState::close_trash_question_left(bool editor_shown) {
  if (confirm_trash && (!editor_shown || !host_.current() || host_.current() != trash_asked_for_)) {
    confirm_trash = false;
    trash_asked_for_.reset();
  }
}

void EditingState::move_to_trash() {
  // The answer is for the note the question was asked about; once another one is open (the
  // question then closes before it is drawn again) it does nothing.
  const bool asked = confirm_trash && host_.current() && host_.current() == trash_asked_for_;
  confirm_trash = false;
  trash_asked_for_.reset();
  if (!asked) {
    session_.notify();
    return;
  }
  // Edits typed just before are kept with the note, so restoring it from the trash loses nothing.
  save_current();
  if (host_.current() && dirty) {
    // The edits could not be saved (the toast says why): the note stays open with them.
    session_.notify();
    return;
  }
  if (host_.current()) {
    if (const Status moved = session_.store.delete_note(*host_.current()); !moved) {
      // Nothing moved: the note stays open and the toast gives the cause.
      session_.toast(fmt::format("{}{}", i18n::tr("Note non mise à la corbeille : ", "Note not moved to trash: "),
                             moved.error().message()));
      session_.notify();
      return;
    }
  }
  std::optional<std::string> id = std::move(host_.current());
  host_.set_current(std::nullopt);
  open_in_trash.reset();
  if (id) {
    session_.reload();
    load_inputs("", "");
    dirty = false;
    session_.toast(i18n::tr("Note mise à la corbeille", "Note moved to trash"));
    session_.wrote();
    host_.current_changed();
  }
  session_.notify();
}

void EditingState::toggle_pin() {
  save_current();
  if (!host_.current()) return;
  // The flag is flipped on the stored record, in the transaction that reads it.
  auto written = session_.store.change_note(*host_.current(), [](store::Note& note) -> Result<bool> {
    note.pinned = !note.pinned;
    return true;
  });
  if (!written) {
    session_.toast(not_saved_text(written.error().message()));
  } else if (*written) {
    // With its revision: the reload does not read the row back.
    follow_own_write(**written, std::nullopt, session_.store.last_note_rev());
    session_.reload();
  }
  session_.notify();
}

void EditingState::show_note_tasks() {
  save_current();
  show_tasks = true;
  session_.notify(ground::Change::OpenNote);
}

void EditingState::show_note_body() {
  show_tasks = false;
  session_.notify(ground::Change::OpenNote);
}




std::optional<std::pair<int, int>> EditingState::image_size(std::string_view image_id) {
  auto size = host_.pictures().size(image_id);
  if (!size) return std::nullopt;
  return std::pair<int, int>{size->width(), size->height()};
}

std::size_t EditingState::spacer_count(std::string_view image_id) {
  std::optional<std::pair<uint32_t, uint32_t>> size;
  if (auto s = image_size(image_id))
    size = std::pair<uint32_t, uint32_t>{static_cast<uint32_t>(std::max(0, s->first)),
                                         static_cast<uint32_t>(std::max(0, s->second))};
  std::optional<float> width;
  if (const auto bounds = host_.editor_bounds()) width = static_cast<float>(bounds->width());
  // The editor's real line height: spacer lines then cover the picture whatever the font.
  float line = notes::inlines::LINE_HEIGHT;
  if (auto* editor = dynamic_cast<BodyEditor*>(body_input.data()))
    line = static_cast<float>(editor->line_height());
  return notes::inlines::spacer_count_for(size, width, line);
}

std::string EditingState::editor_text(std::string_view body) {
  return notes::inlines::editor_text(body, [this](std::string_view id) { return spacer_count(id); });
}

void EditingState::normalize_image_refs() {
  auto* editor = dynamic_cast<BodyEditor*>(body_input.data());
  if (!editor) return;
  if (editor->fill().running()) return editor->normalize_after_fill();
  // Read shared: a long note with no picture is not copied for this.
  const std::shared_ptr<const std::string> shown = editor_utf8_shared(*editor);
  const std::string& text = *shown;
  if (text.find("](moravel:") == std::string::npos) return;
  const std::string rebuilt = editor_text(strip_spacers(text));
  if (rebuilt == text) return;  // unchanged: cursor, selection and undo history stay
  const std::size_t cursor = notes::inlines::carry_cursor(text, editor->cursor_byte(), rebuilt);
  editor->set_text_quietly(rebuilt);
  host_.refresh_suggestions();
  editor->set_cursor_byte(cursor);
  session_.notify();
}



void EditingState::return_focus_to_body() {
  QPlainTextEdit* body = body_input;
  if (!body || !host_.current() || !body->isVisible() || host_.overlay_open()) return;
  body->setFocus(Qt::OtherFocusReason);
}

}  // namespace ui::notes

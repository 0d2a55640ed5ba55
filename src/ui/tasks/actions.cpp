// The two task writes shared by the Tasks screen, the editor's task list and the due view.
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>

#include "store/i18n.hpp"
#include "store/tasks_note.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/ground/app.hpp"
#include "ui/tasks/logic.hpp"

namespace ui::app {

namespace {

const store::Note* note_in(const std::vector<store::Note>& notes, const std::string& id) {
  for (const auto& n : notes)
    if (n.id == id) return &n;
  return nullptr;
}

}  // namespace

bool Moravel::rewrite_tasks(const std::string& id, const std::optional<std::pair<std::size_t, analysis::Task>>& check,
                            const std::function<std::string(std::string_view)>& rewrite) {
  if (current == id) {
    // Pending typing is saved first, so the task lines are counted on the text the click is
    // applied to, and the editor then holds what is stored.
    editing_->save_current();
    if (editing_->dirty) return false;  // the save failed: nothing more is written
  }
  // The tasks are rewritten on the note as stored now, in the transaction that reads it: a line
  // another writer stored a moment ago is kept.
  bool holds = false;  // the note holds the rewritten tasks (written now, or already so)
  auto written = store.change_note(id, [&](store::Note& note) -> Result<bool> {
    if (note.deleted && current != id) return false;
    if (check && !task_still_there(note.body, check->first, check->second)) return false;
    std::string changed = rewrite(note.body);
    holds = true;
    if (changed == note.body) return false;
    note.body = std::move(changed);
    return true;
  });
  if (!written) {
    show_toast(not_saved_text(written.error().message()));
    return false;
  }
  if (*written) {
    // With its revision: the reload after it does not read the row back.
    editing_->follow_own_write(**written, std::nullopt, store.last_note_rev());
    if (current == id && !editing_->dirty) editing_->apply_stored((*written)->title, (*written)->body);
  }
  return holds;
}

void Moravel::toggle_task(const std::string& id, std::size_t line) {
  // The task as the screens drew it: from the note list of the last reload.
  std::optional<analysis::Task> drawn;
  if (const store::Note* n = note_in(mirror.notes(), id)) drawn = task_at(n->body, line);
  if (!drawn) {
    reload();
    if (current == id) ui::return_focus_to_body(*this);
    notify();
    return;
  }
  toggle_task(id, line, *drawn);
}

void Moravel::toggle_task(const std::string& id, std::size_t line, const analysis::Task& drawn) {
  (void)rewrite_tasks(id, std::pair(line, drawn), [line](std::string_view text) {
    return analysis::set_task(text, line, analysis::TaskState::Toggle);
  });
  reload();
  if (current == id) ui::return_focus_to_body(*this);
  notify();
}

void Moravel::mark_all_done(const std::string& id) {
  // The toast counts the lines this write ticked, on the note as stored when it was written.
  std::size_t ticked = 0;
  const bool written = rewrite_tasks(id, std::nullopt, [&ticked](std::string_view text) {
    const auto before = analysis::tasks(text);
    ticked =
        static_cast<std::size_t>(std::count_if(before.begin(), before.end(), [](const auto& t) { return !t.done; }));
    return complete_all_tasks(text);
  });
  if (written) show_toast(mark_all_toast(ticked, i18n::is_english()));
  reload();
  if (current == id) ui::return_focus_to_body(*this);
  notify();
}

void Moravel::set_task_filter(TaskFilter f) {
  task_filter = f;
  notify();
}

void Moravel::add_task(const std::string& text) {
  editing_->save_current();
  // Read and written in one write transaction, as the MCP tools do: a line another writer adds
  // to the tasks note meanwhile is not lost.
  store::Note note;
  auto written = store.batch_writes([&]() -> Status {
    TRY(tasks, store::tasks_note(store));
    note = std::move(tasks);
    note.body = append_task(note.body, text);
    return store.save_note(note);
  });
  if (!written) return;
  reload();
  // Unsaved edits (a save that failed) stay as typed; the next save merges the new line in.
  if (current == note.id && !editing_->dirty) editing_->apply_stored(note.title, note.body);
  if (sync_node) sync_node->changed(store);
  notify();
}

}  // namespace ui::app

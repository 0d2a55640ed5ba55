// The two task writes shared by the Tasks screen, the editor's task list and the due view.
#include <QLineEdit>
#include <QPlainTextEdit>

#include "store/i18n.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/shell/app.hpp"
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
    // The editor holds the newest text: pending typing is saved first, so the task lines are
    // counted on the text the click is applied to.
    save_current();
    if (dirty) return false;  // the save failed: nothing more is written
    const std::string text = body_text();
    if (check && !task_still_there(text, check->first, check->second)) return false;
    const std::string changed = rewrite(text);
    if (changed == text) return true;
    replace_body(changed);
    return !dirty;
  }
  auto row = store.note(id);
  if (!row || !*row) return false;
  store::Note note = std::move(**row);
  if (check && !task_still_there(note.body, check->first, check->second)) return false;
  note.body = rewrite(note.body);
  const bool saved = store.save_note(note).has_value();
  if (sync_node) sync_node->changed(store);
  return saved;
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
  if (rewrite_tasks(id, std::nullopt, [](std::string_view text) { return complete_all_tasks(text); }))
    show_toast(i18n::tr("Toutes les tâches sont faites", "All tasks done"));
  reload();
  if (current == id) ui::return_focus_to_body(*this);
  notify();
}

void Moravel::set_task_filter(TaskFilter f) {
  task_filter = f;
  notify();
}

}  // namespace ui::app

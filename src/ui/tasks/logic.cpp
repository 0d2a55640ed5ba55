/*
 * Turns notes into the flat rows of a task list, with each note's parsed tasks kept in a cache.
 * task_rows takes the notes in order, and the cache parses a body again when its time or size has
 * moved. Task rows point into the cached vectors, so the cache must outlive them, and they go
 * stale once their note is parsed again.
 */
#include "ui/tasks/logic.hpp"

namespace ui::tasks {

std::vector<analysis::Task> filter_tasks(const std::vector<analysis::Task>& tasks, TaskFilter filter) {
  std::vector<analysis::Task> kept;
  for (const auto& t : tasks)
    if (filter == TaskFilter::All || (filter == TaskFilter::Done) == t.done) kept.push_back(t);
  return kept;
}

TaskCache::Entry& TaskCache::entry(const store::Note& note) {
  Entry& e = entries_[note.id];
  // A new entry looks just like a note with time 0 and an empty body, so that state is parsed
  // again.
  if (e.modified != note.modified || e.size != note.body.size() || (e.modified == 0 && e.tasks.empty())) {
    e.modified = note.modified;
    e.size = note.body.size();
    e.tasks = analysis::tasks(note.body);
    e.open = 0;
    for (const auto& t : e.tasks) e.open += !t.done;
  }
  return e;
}

const std::vector<analysis::Task>& TaskCache::tasks_of(const store::Note& note) { return entry(note).tasks; }

struct TaskRowsBuilder {
  static std::vector<TaskRow> build(const std::vector<store::Note>& notes, TaskFilter filter, TaskCache& cache) {
    std::vector<TaskRow> rows;
    for (std::size_t n = 0; n < notes.size(); ++n) {
      auto& e = cache.entry(notes[n]);
      if (e.tasks.empty()) continue;
      bool group = false;
      for (const auto& t : e.tasks) {
        if (filter != TaskFilter::All && (filter == TaskFilter::Done) != t.done) continue;
        if (!group) {
          rows.push_back({TaskRow::Kind::Group, n, nullptr});
          group = true;
        }
        rows.push_back({TaskRow::Kind::Task, n, &t});
      }
      // open counts the whole note, not the kept rows: with 2 open tasks and 1 done, the Done
      // filter gives title, task and button.
      if (group && e.open >= 2) rows.push_back({TaskRow::Kind::MarkAll, n, nullptr});
    }
    return rows;
  }
};

std::vector<TaskRow> task_rows(const std::vector<store::Note>& notes, TaskFilter filter, TaskCache& cache) {
  return TaskRowsBuilder::build(notes, filter, cache);
}

std::string_view tasks_empty_text(TaskFilter filter, bool english) {
  if (filter == TaskFilter::Done) return english ? "No finished tasks yet" : "Aucune tâche faite pour l'instant";
  return english ? "Nothing to do. Nice!" : "Rien à faire. Bravo!";
}

}  // namespace ui::tasks

#pragma once
// What the Tasks screen shows and decides, without Qt: the filter, the rewrite that ticks every
// open task, the check that a task line still holds the task that was drawn, and the screen's
// flat list of rows (group titles, task rows, mark-all buttons) built from a cache of each note's
// task lines.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/analysis.hpp"
#include "store/records.hpp"
#include "ui/ground/logic.hpp"

namespace ui::app {

// The tasks kept by the filter, in their order.
std::vector<analysis::Task> filter_tasks(const std::vector<analysis::Task>& tasks, TaskFilter filter);
// The text with every open task line set done; other bytes unchanged.
std::string complete_all_tasks(std::string_view text);
// The toast of "mark all done" after it ticked `ticked` lines: "3 tâches faites" / "1 task done",
// or that every task of the note was done already.
std::string mark_all_toast(std::size_t ticked, bool english);
// Whether line `line` of the text is a task with the drawn task's text and state.
bool task_still_there(std::string_view text, std::size_t line, const analysis::Task& drawn);
// The task at that line of the text; none when the line is no task.
std::optional<analysis::Task> task_at(std::string_view text, std::size_t line);

// The task lines of each note, kept while its modified time and body length stay the same.
class TaskCache {
 public:
  const std::vector<analysis::Task>& tasks_of(const store::Note& note);

 private:
  struct Entry {
    int64_t modified = 0;
    std::size_t size = 0;
    std::vector<analysis::Task> tasks;
    std::size_t open = 0;
  };
  friend struct TaskRowsBuilder;
  Entry& entry(const store::Note& note);
  std::unordered_map<std::string, Entry> entries_;
};

// One row of the Tasks screen's list.
struct TaskRow {
  enum class Kind : uint8_t { Group, Task, MarkAll };
  Kind kind = Kind::Group;
  std::size_t note = 0;                  // position of the note in the view's note list
  const analysis::Task* task = nullptr;  // Task rows: points into the cache
};
// The rows for every note with tasks kept by the filter: its group title, its kept tasks, and
// the mark-all button when the note has 2 or more open tasks (whatever the filter).
std::vector<TaskRow> task_rows(const std::vector<store::Note>& notes, TaskFilter filter, TaskCache& cache);

// "Rien à faire. Bravo!" / "Aucune tâche faite pour l'instant" in French or English.
std::string_view tasks_empty_text(TaskFilter filter, bool english);

}  // namespace ui::app

#pragma once
// What the Tasks screen shows and decides, without Qt: the filter and the screen's flat list of
// rows (group titles, task rows, mark-all buttons) built from a cache of each note's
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

namespace ui::tasks {

// The tasks kept by the filter, in their order.
std::vector<analysis::Task> filter_tasks(const std::vector<analysis::Task>& tasks, TaskFilter filter);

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
  std::size_t note = 0;                  // position of the note in the mirror's note list
  const analysis::Task* task = nullptr;  // Task rows: points into the cache
};
// The rows for every note with tasks kept by the filter: its group title, its kept tasks, and
// the mark-all button when the note has 2 or more open tasks (whatever the filter).
std::vector<TaskRow> task_rows(const std::vector<store::Note>& notes, TaskFilter filter, TaskCache& cache);

// "Rien à faire. Bravo!" / "Aucune tâche faite pour l'instant" in French or English.
std::string_view tasks_empty_text(TaskFilter filter, bool english);

}  // namespace ui::tasks

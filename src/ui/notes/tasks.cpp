/*
 * Turns a stored body into the values the task section shows: one pass over its task lines builds
 * the rows and counts the done ones, and the labels are then made from those counts. Due dates are
 * looked up for open tasks only.
 */
#include "ui/notes/tasks.hpp"

#include <fmt/format.h>

#include "remember/remember.hpp"
#include "store/analysis.hpp"
#include "store/i18n.hpp"

namespace ui::notes::note_tasks {

std::optional<Section> section(std::string_view stored_body, timeutil::Date today,
                               std::map<std::string, std::optional<std::string>>* dues) {
  const auto tasks = analysis::tasks(stored_body);
  if (tasks.empty()) return std::nullopt;
  Section s;
  s.total = tasks.size();
  for (const auto& t : tasks) {
    Row row{t.line, t.text, t.done, std::nullopt};
    if (t.done)
      ++s.done;
    else if (!dues)
      row.due = remember::due_in_text(t.text, today);
    else {
      // A text without a date is remembered as an empty value, so the test is on whether the key
      // was added, not on the value. Two open tasks with the same text share one reading.
      auto [it, added] = dues->try_emplace(t.text);
      if (added) it->second = remember::due_in_text(t.text, today);
      row.due = it->second;
    }
    s.rows.push_back(std::move(row));
  }
  s.count_line = i18n::trs(fmt::format("Tâches de la note · {}/{}", s.done, s.total),
                           fmt::format("Tasks in this note · {}/{}", s.done, s.total));
  s.mark_all = s.total - s.done >= 2;
  s.mark_all_label = i18n::tr("Tout marquer fait", "Mark all done");
  s.toggle_label = i18n::trs(fmt::format("Tâches {}/{}", s.done, s.total), fmt::format("Tasks {}/{}", s.done, s.total));
  return s;
}

}  // namespace ui::notes::note_tasks

#pragma once
// The open note's task section in the editor, without Qt: the count line, one row per task line
// of the stored body (with its due value for open tasks), the mark-all-done row and the narrow
// layout's toggle.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/timeutil.hpp"

namespace ui::notes::note_tasks {

struct Row {
  std::size_t line = 0;  // line number of the stored body
  std::string text;
  bool done = false;
  std::optional<std::string> due;  // open tasks only: the date the text names
  bool operator==(const Row&) const = default;
};

struct Section {
  std::size_t done = 0;
  std::size_t total = 0;
  std::string count_line;  // "Tâches de la note · {done}/{total}"
  std::vector<Row> rows;
  bool mark_all = false;  // two open tasks or more
  std::string mark_all_label;
  std::string toggle_label;  // "Tâches {done}/{total}"
  bool operator==(const Section&) const = default;
};

// The section of a stored body; none when it holds no task line. `dues` remembers the due value
// read from each task text (for that day), so an edit does not read every line's date again.
std::optional<Section> section(std::string_view stored_body, timeutil::Date today,
                               std::map<std::string, std::optional<std::string>>* dues = nullptr);

// The section takes the body's place: narrow layout, task lines present and the list chosen.
inline bool replaces_body(bool narrow, bool has_tasks, bool show_tasks) { return narrow && has_tasks && show_tasks; }

// Height cap of the section under the body in the wide layout.
inline constexpr int kWideMaxHeight = 180;

}  // namespace ui::notes::note_tasks

// Due items: every task line of the notes and every stored point not put off, sorted by due.
#include <algorithm>
#include <charconv>
#include <iterator>

#include "store/analysis.hpp"
#include "remember/remember.hpp"
#include "store/store.hpp"

namespace remember {

namespace {

// The time of a "plus_tard:{ms}" mark; none for any other state or an unreadable number.
std::optional<int64_t> snoozed_until(std::string_view state) {
  constexpr std::string_view prefix = "plus_tard:";
  // A state shorter than the prefix is no problem: substr clamps its length, so "fait" is compared
  // whole and simply differs.
  if (state.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view n = state.substr(prefix.size());
  // from_chars takes a minus sign but no plus sign, so one leading plus is dropped by hand:
  // "plus_tard:+500" reads as 500.
  if (!n.empty() && n.front() == '+') n.remove_prefix(1);
  if (n.empty()) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
  // The number must fill the rest of the text. "plus_tard:12x" stops before the x and a value too
  // large for int64_t sets ec; both give none, which callers treat as not put off.
  if (ec != std::errc() || p != n.data() + n.size()) return std::nullopt;
  return v;
}

}  // namespace

std::vector<DueItem> due_items(store::Store& store, const std::vector<store::Note>& notes, timeutil::Date today) {
  return due_items(store, notes, today, timeutil::now_ms());
}

std::vector<DueItem> due_items(store::Store& store, const std::vector<store::Note>& notes, timeutil::Date today,
                               int64_t now_ms) {
  std::map<std::string, std::string> marks;
  if (auto read = store.point_marks()) marks = std::move(*read);
  std::map<std::string, std::vector<store::Point>> points;
  if (auto read = store.all_points()) points = std::move(*read);
  return due_items(notes, points, marks, today, now_ms);
}

std::vector<DueItem> due_items(const std::vector<store::Note>& notes,
                               const std::map<std::string, std::vector<store::Point>>& points,
                               const std::map<std::string, std::string>& marks, timeutil::Date today, int64_t now_ms) {
  // An lvalue of the same type as the map's lists lets the conditional below yield a reference, so
  // no note's points are copied.
  static const std::vector<store::Point> none;
  std::vector<DueItem> items;
  for (const auto& note : notes) {
    const std::string title = masked_title(note);
    // Tasks go in before points for each note, and the stable sort keeps that order between rows
    // with equal dues.
    auto tasks = task_due_items(note, title, today);
    std::move(tasks.begin(), tasks.end(), std::back_inserter(items));
    auto found = points.find(note.id);
    append_point_due_items(items, note, title, found == points.end() ? none : found->second, marks, now_ms);
  }
  sort_due_items(items);
  return items;
}

std::vector<TaskLine> task_lines(const store::Note& note, timeutil::Date today) {
  std::vector<TaskLine> lines;
  auto tasks = analysis::tasks(note.body);
  lines.reserve(tasks.size());
  for (auto& task : tasks) {
    // The due must be read before the next line moves the text out of the task.
    auto due = due_in_text(task.text, today);
    lines.push_back(TaskLine{std::move(task.text), std::move(due), task.line, task.done});
  }
  return lines;
}

std::vector<DueItem> task_due_items(const store::Note& note, const std::string& title, timeutil::Date today) {
  std::vector<DueItem> items;
  for (const auto& line : task_lines(note, today)) items.push_back(line.item(note.id, title));
  return items;
}

void append_point_due_items(std::vector<DueItem>& items, const store::Note& note, const std::string& title,
                            const std::vector<store::Point>& points, const std::map<std::string, std::string>& marks,
                            int64_t now_ms) {
  for (const auto& point : points) {
    // The key depends only on the note id and the text, so two points of one note with the same
    // text share one mark.
    std::string key = store::point_key(note.id, point.texte);
    auto mark = marks.find(key);
    bool done = false;
    if (mark != marks.end()) {
      // The test is strict: a point put off until 1000 is hidden at 999 and back at 1000. Once the
      // time has passed, the row is listed as not done.
      if (auto until = snoozed_until(mark->second); until && *until > now_ms) continue;
      done = mark->second == "fait";
    }
    std::optional<std::string> due;
    // An empty date becomes no due at all; kept as an empty string it would sort before every real
    // date instead of last.
    if (!point.echeance.empty()) due = point.echeance;
    items.push_back(
        DueItem{note.id, title, point.texte, std::move(due), PointSource{std::move(key), point.genre}, done});
  }
}

void sort_due_items(std::vector<DueItem>& items) {
  // Byte order is date order for zero-padded dues, and a date alone precedes the same day with a
  // time, being its prefix. Two rows without a due compare equal both ways, as a strict ordering
  // needs.
  std::stable_sort(items.begin(), items.end(), [](const DueItem& a, const DueItem& b) {
    if (a.due && b.due) return *a.due < *b.due;
    return a.due.has_value() && !b.due.has_value();
  });
}

std::optional<int64_t> next_snooze_end(const std::map<std::string, std::string>& marks, int64_t now_ms) {
  std::optional<int64_t> first;
  // Marks ending at now_ms itself are passed over, as due_items already shows those points. With
  // ends 500, 900 and 700 at time 500, the result is 700.
  for (const auto& [key, state] : marks)
    if (auto until = snoozed_until(state); until && *until > now_ms && (!first || *until < *first)) first = until;
  return first;
}

}  // namespace remember

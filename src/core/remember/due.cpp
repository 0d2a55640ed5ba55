// Due items: every task line of the notes and every stored point not put off, sorted by due.
#include <algorithm>
#include <charconv>

#include "store/analysis.hpp"
#include "remember/remember.hpp"
#include "store/store.hpp"

namespace remember {

namespace {

// The time of a "plus_tard:{ms}" mark; none for any other state or an unreadable number.
std::optional<int64_t> snoozed_until(std::string_view state) {
  constexpr std::string_view prefix = "plus_tard:";
  if (state.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view n = state.substr(prefix.size());
  if (!n.empty() && n.front() == '+') n.remove_prefix(1);
  if (n.empty()) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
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

  std::vector<DueItem> items;
  for (const auto& note : notes) {
    std::string title = note.display_title();
    for (auto& task : analysis::tasks(note.body)) {
      auto due = due_in_text(task.text, today);
      items.push_back(DueItem{note.id, title, std::move(task.text), std::move(due), TaskSource{task.line}, task.done});
    }
    auto points = store.points_of(note.id);
    if (!points) continue;
    for (auto& point : *points) {
      std::string key = point_key(note.id, point.texte);
      auto mark = marks.find(key);
      bool done = false;
      if (mark != marks.end()) {
        if (auto until = snoozed_until(mark->second); until && *until > now_ms) continue;
        done = mark->second == "fait";
      }
      std::optional<std::string> due;
      if (!point.echeance.empty()) due = point.echeance;
      items.push_back(DueItem{note.id, title, std::move(point.texte), std::move(due),
                              PointSource{std::move(key), std::move(point.genre)}, done});
    }
  }
  std::stable_sort(items.begin(), items.end(), [](const DueItem& a, const DueItem& b) {
    if (a.due && b.due) return *a.due < *b.due;
    return a.due.has_value() && !b.due.has_value();
  });
  return items;
}

}  // namespace remember

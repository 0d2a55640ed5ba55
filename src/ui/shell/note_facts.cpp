/*
 * Keeps facts derived from each note (words, title, tasks, tags) beside a list of notes, so that
 * totals, tag counts and due rows need no new reading of the text. rebuild() brings the table in
 * line with a new list, update() redoes one entry and set_today() redoes the task rows for another
 * date. Entries are matched to notes by position, so callers must pass the list the table was last
 * built for; set_today() and due_items() compare only the sizes. Tag totals are running counts,
 * raised by analyse() and lowered when an entry is replaced or dropped.
 */
#include "ui/shell/note_facts.hpp"

#include <algorithm>

#include "store/analysis.hpp"

namespace ui::app {

// Also uses up a stamp and adds the note's tags to the totals, so a caller replacing an entry must
// take the old entry's tags off itself.
NoteFacts NoteFactsTable::analyse(const store::Note& note, timeutil::Date today) {
  ++analysed_;
  NoteFacts f;
  f.stamp = next_stamp_++;
  f.words = analysis::word_count(note.title) + analysis::word_count(note.body);
  f.title = note.display_title();
  f.task_items = remember::task_due_items(note, f.title, today);
  f.tasks_total = f.task_items.size();
  f.tasks_done = static_cast<uint64_t>(
      std::count_if(f.task_items.begin(), f.task_items.end(), [](const remember::DueItem& i) { return i.done; }));
  f.third_line = !note.folder.empty() || f.tasks_total > 0;
  // The line break keeps the title's last word apart from the body's first: "#work" and "today"
  // would otherwise join as "#worktoday".
  std::string both;
  both.reserve(note.title.size() + 1 + note.body.size());
  both += note.title;
  both += '\n';
  both += note.body;
  f.tags = analysis::hashtags(both);
  count_tags(f.tags, +1);
  return f;
}

// Only the sign of `delta` matters. A total that reaches zero is erased, so tag_counts() lists
// only tags in use.
void NoteFactsTable::count_tags(const std::vector<std::string>& tags, int delta) {
  for (const auto& tag : tags) {
    if (delta > 0) {
      ++tag_totals_[tag];
      continue;
    }
    auto it = tag_totals_.find(tag);
    if (it == tag_totals_.end()) continue;
    if (--it->second == 0) tag_totals_.erase(it);
  }
}

void NoteFactsTable::rebuild(const std::vector<store::Note>& previous, const std::vector<store::Note>& notes,
                             timeutil::Date today) {
  // The table follows `previous` unless someone changed the list behind its back: then every
  // note is analysed afresh.
  const bool follows = facts_.size() == previous.size();
  if (!follows) tag_totals_.clear();
  std::unordered_map<std::string_view, std::size_t> before;
  if (follows) {
    before.reserve(previous.size());
    for (std::size_t i = 0; i < previous.size(); ++i) before.emplace(previous[i].id, i);
  }
  std::vector<bool> kept(follows ? previous.size() : 0, false);
  std::vector<NoteFacts> next;
  next.reserve(notes.size());
  for (const auto& note : notes) {
    auto it = before.find(note.id);
    // An old entry serves one unchanged note at most: with a repeated id, the second note finds it
    // taken and is analysed.
    if (it != before.end() && !kept[it->second] && previous[it->second] == note) {
      kept[it->second] = true;
      NoteFacts f = std::move(facts_[it->second]);
      if (today != today_) f.task_items = remember::task_due_items(note, f.title, today);
      next.push_back(std::move(f));
    } else {
      next.push_back(analyse(note, today));
    }
  }
  // Must run before facts_ is replaced. Kept entries were moved from and stay counted. If a note's
  // tags go from a, b to b, c, analyse() has added b and c, and a and b come off here: b ends
  // unchanged.
  if (follows)
    for (std::size_t i = 0; i < previous.size(); ++i)
      if (!kept[i]) count_tags(facts_[i].tags, -1);
  facts_ = std::move(next);
  today_ = today;
  index_.clear();
  index_.reserve(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) index_.emplace(notes[i].id, i);
}

// index_ is left as it is, so the note must keep its id and its place in the list.
void NoteFactsTable::update(std::size_t index, const store::Note& note, timeutil::Date today) {
  if (index >= facts_.size()) return;
  count_tags(facts_[index].tags, -1);
  facts_[index] = analyse(note, today);
}

void NoteFactsTable::set_today(const std::vector<store::Note>& notes, timeutil::Date today) {
  if (notes.size() != facts_.size()) return;
  for (std::size_t i = 0; i < notes.size(); ++i)
    facts_[i].task_items = remember::task_due_items(notes[i], facts_[i].title, today);
  today_ = today;
}

std::optional<std::size_t> NoteFactsTable::index_of(std::string_view id) const {
  auto it = index_.find(id);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

Totals NoteFactsTable::totals() const {
  Totals t;
  for (const auto& f : facts_) {
    t.words += f.words;
    t.tasks_done += f.tasks_done;
    t.tasks_total += f.tasks_total;
  }
  return t;
}

std::vector<TagCount> NoteFactsTable::tag_counts() const {
  std::vector<TagCount> out(tag_totals_.begin(), tag_totals_.end());
  // Byte order already; a stable sort by count keeps it among equal counts.
  std::stable_sort(out.begin(), out.end(), [](const TagCount& a, const TagCount& b) { return a.second > b.second; });
  return out;
}

std::vector<remember::DueItem> NoteFactsTable::due_items(
    const std::vector<store::Note>& notes, const std::map<std::string, std::vector<remember::Point>>& points,
    const std::map<std::string, std::string>& marks, int64_t now_ms) const {
  if (notes.size() != facts_.size()) return remember::due_items(notes, points, marks, today_, now_ms);
  // The point rows of every note, laid out after its task rows as remember::due_items does.
  std::vector<std::vector<remember::DueItem>> point_rows(notes.size());
  std::size_t rows = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    auto found = points.find(notes[i].id);
    if (found != points.end() && !found->second.empty())
      remember::append_point_due_items(point_rows[i], notes[i], facts_[i].title, found->second, marks, now_ms);
    rows += facts_[i].task_items.size() + point_rows[i].size();
  }
  // The stable sort by due, done on positions: rows with a due in due order (ties in list
  // order), then the rows without one in list order; each row is copied once, into its place.
  struct Ref {
    // Points into facts_ or point_rows, neither of which may change until the rows are copied.
    const remember::DueItem* item;
  };
  std::vector<Ref> dated, undated;
  undated.reserve(rows);
  for (std::size_t i = 0; i < notes.size(); ++i)
    for (const std::vector<remember::DueItem>* list : {&facts_[i].task_items, static_cast<const std::vector<remember::DueItem>*>(&point_rows[i])})
      for (const auto& item : *list) (item.due ? dated : undated).push_back(Ref{&item});
  // Rows due at 5, none, 3 come out as 3, 5, none.
  std::stable_sort(dated.begin(), dated.end(), [](const Ref& a, const Ref& b) { return *a.item->due < *b.item->due; });
  std::vector<remember::DueItem> items;
  items.reserve(rows);
  for (const auto* part : {&dated, &undated})
    for (const Ref& r : *part) items.push_back(*r.item);
  return items;
}

}  // namespace ui::app

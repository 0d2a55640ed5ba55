#include "ui/ground/note_facts.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <unordered_set>

#include "store/analysis.hpp"
#include "ui/ground/splice.hpp"

namespace ui::inline ground {

NoteFacts facts_of(const store::Note& note, timeutil::Date today) {
  NoteFacts f;
  f.words = analysis::word_count(note.title) + analysis::word_count(note.body);
  f.title = remember::masked_title(note);
  f.task_items = remember::task_lines(note, today);
  f.tasks_total = f.task_items.size();
  f.tasks_done = static_cast<uint64_t>(
      std::count_if(f.task_items.begin(), f.task_items.end(), [](const remember::TaskLine& r) { return r.done; }));
  f.third_line = !note.folder.empty() || f.tasks_total > 0;
  f.tags = analysis::note_hashtags(note.title, note.body);
  f.folders = folder_paths(note.folder);
  return f;
}

namespace {

// Below this many notes to analyse (or rows to copy) a thread, threads cost more than they save.
constexpr std::size_t kNotesPerThread = 2000;

// The CPUs this process may run on, at least 1: hardware_concurrency counts the machine's
// CPUs whatever the affinity, and more threads than CPUs only take turns.
std::size_t usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

NoteFacts NoteFactsTable::analyse(const store::Note& note, timeutil::Date today) {
  NoteFacts f = facts_of(note, today);
  stamp(f);
  return f;
}

void NoteFactsTable::stamp(NoteFacts& f) {
  ++analysed_;
  f.stamp = next_stamp_++;
  count(f, +1);
}

void NoteFactsTable::count(const NoteFacts& facts, int delta) {
  for (auto* totals : {&tag_totals_, &folder_totals_}) {
    for (const auto& key : totals == &tag_totals_ ? facts.tags : facts.folders) {
      if (delta > 0) {
        ++(*totals)[key];
        continue;
      }
      auto it = totals->find(key);
      if (it == totals->end()) continue;
      if (--it->second == 0) totals->erase(it);
    }
  }
}

void NoteFactsTable::rebuild(const std::vector<store::Note>& previous, const std::vector<store::Note>& notes,
                             timeutil::Date today) {
  // The table follows `previous` unless someone changed the list behind its back: then every
  // note is analysed afresh.
  const bool follows = facts_.size() == previous.size();
  if (!follows) {
    tag_totals_.clear();
    folder_totals_.clear();
  }
  std::unordered_map<std::string_view, std::size_t> before;
  if (follows) {
    before.reserve(previous.size());
    for (std::size_t i = 0; i < previous.size(); ++i) before.emplace(previous[i].id, i);
  }
  std::vector<bool> kept(follows ? previous.size() : 0, false);
  std::vector<NoteFacts> next(notes.size());
  std::vector<std::size_t> fresh;  // positions of the notes analysed afresh
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const store::Note& note = notes[i];
    auto it = before.find(note.id);
    if (it != before.end() && !kept[it->second] && previous[it->second] == note) {
      kept[it->second] = true;
      next[i] = std::move(facts_[it->second]);
      if (today != today_) next[i].task_items = remember::task_lines(note, today);
    } else {
      fresh.push_back(i);
    }
  }
  // A first reading of many notes spreads their analysis over the processor's cores; the
  // stamps and totals are then given in list order, as one thread would.
  const std::size_t threads = std::min(usable_cpus(), fresh.size() / kNotesPerThread);
  if (threads > 1) {
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        for (std::size_t k = t; k < fresh.size(); k += threads) next[fresh[k]] = facts_of(notes[fresh[k]], today);
      });
    for (auto& worker : workers) worker.join();
    for (std::size_t i : fresh) stamp(next[i]);
  } else {
    for (std::size_t i : fresh) next[i] = analyse(notes[i], today);
  }
  if (follows)
    for (std::size_t i = 0; i < previous.size(); ++i)
      if (!kept[i]) count(facts_[i], -1);
  facts_ = std::move(next);
  today_ = today;
  index_.clear();
  index_.reserve(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) index_.emplace(notes[i].id, i);
}

void NoteFactsTable::splice(const std::vector<std::size_t>& removed, const std::vector<std::string>& removed_ids,
                            const std::vector<store::Note>& notes, const std::vector<std::size_t>& added,
                            timeutil::Date today, std::vector<std::optional<NoteFacts>> made) {
  for (const auto& id : removed_ids) index_.erase(id);
  for (std::size_t at : removed) count(facts_[at], -1);
  remove_at(facts_, removed);
  std::vector<NoteFacts> fresh;
  std::vector<std::size_t> places;
  for (std::size_t k = 0; k < added.size(); ++k) {
    if (k < made.size() && made[k]) {
      fresh.push_back(std::move(*made[k]));
      // Facts taken out keep their stamp; those made elsewhere get one.
      if (fresh.back().stamp != 0)
        count(fresh.back(), +1);
      else
        stamp(fresh.back());
    } else {
      fresh.push_back(analyse(notes[added[k]], today));
    }
    places.push_back(added[k] - k);
  }
  insert_at(facts_, std::move(fresh), places);
  // Positions before the first change keep their index; so do those after the last one when
  // as many notes came in as went out.
  std::size_t from = notes.size(), to = notes.size();
  if (!removed.empty()) from = removed.front();
  if (!added.empty()) from = std::min(from, added.front());
  if (removed.size() == added.size() && !added.empty())
    to = std::min(notes.size(), std::max(removed.back(), added.back()) + 1);
  for (std::size_t i = from; i < to; ++i) {
    auto it = index_.find(std::string_view(notes[i].id));
    if (it != index_.end())
      it->second = i;
    else
      index_.emplace(notes[i].id, i);
  }
}

NoteFacts NoteFactsTable::take(std::size_t index) {
  if (index >= facts_.size()) return {};
  count(facts_[index], -1);
  // What stays is counted as nothing when the splice removes it.
  return std::exchange(facts_[index], NoteFacts{});
}

void NoteFactsTable::update(std::size_t index, const store::Note& note, timeutil::Date today,
                            std::optional<NoteFacts> made) {
  if (index >= facts_.size()) return;
  count(facts_[index], -1);
  if (made && today == today_) {
    facts_[index] = std::move(*made);
    stamp(facts_[index]);
  } else {
    facts_[index] = analyse(note, today);
  }
}

void NoteFactsTable::set_today(const std::vector<store::Note>& notes, timeutil::Date today) {
  if (notes.size() != facts_.size()) return;
  for (std::size_t i = 0; i < notes.size(); ++i) facts_[i].task_items = remember::task_lines(notes[i], today);
  today_ = today;
}

std::string NoteFactsTable::title_of(const std::vector<store::Note>& notes, std::size_t index) const {
  if (facts_.size() == notes.size() && index < facts_.size()) return facts_[index].title;
  return remember::masked_title(notes.at(index));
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

std::vector<remember::DueItem> NoteFactsTable::due_items(const std::vector<store::Note>& notes,
                                                         const std::map<std::string, std::vector<store::Point>>& points,
                                                         const std::map<std::string, std::string>& marks,
                                                         int64_t now_ms) const {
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
    const std::optional<std::string>* due;
    const remember::TaskLine* task = nullptr;  // a task row of notes[task_of]
    const remember::DueItem* point = nullptr;  // else a point row
    std::size_t task_of = 0;
  };
  std::vector<Ref> dated, undated;
  undated.reserve(rows);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    for (const auto& row : facts_[i].task_items) (row.due ? dated : undated).push_back(Ref{&row.due, &row, nullptr, i});
    for (const auto& item : point_rows[i]) (item.due ? dated : undated).push_back(Ref{&item.due, nullptr, &item});
  }
  std::stable_sort(dated.begin(), dated.end(), [](const Ref& a, const Ref& b) { return **a.due < **b.due; });
  std::vector<Ref> order;
  order.reserve(rows);
  for (const auto* part : {&dated, &undated}) order.insert(order.end(), part->begin(), part->end());
  // Copying a few hundred thousand rows (their strings and new pages) is most of the work at
  // start: a long list is copied by several threads, each into its own range.
  std::vector<remember::DueItem> items(order.size());
  auto copy = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      const Ref& r = order[k];
      items[k] = r.task ? r.task->item(notes[r.task_of].id, facts_[r.task_of].title) : *r.point;
    }
  };
  const std::size_t threads = std::min(usable_cpus(), order.size() / kNotesPerThread);
  if (threads > 1) {
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t)
      workers.emplace_back(copy, order.size() * t / threads, order.size() * (t + 1) / threads);
    for (auto& worker : workers) worker.join();
  } else {
    copy(0, order.size());
  }
  return items;
}

bool NoteFactsTable::update_due_items(std::vector<remember::DueItem>& items, const std::vector<std::string>& changed,
                                      const std::vector<store::Note>& notes,
                                      const std::map<std::string, std::vector<store::Point>>& points,
                                      const std::map<std::string, std::string>& marks, int64_t now_ms) const {
  if (notes.size() != facts_.size()) return false;
  const std::unordered_set<std::string_view> is_changed(changed.begin(), changed.end());
  auto of_changed = [&](const remember::DueItem& item) {
    if (changed.size() <= 8) return std::find(changed.begin(), changed.end(), item.note_id) != changed.end();
    return is_changed.contains(item.note_id);
  };
  // The rows of the changed notes still live, in list order, each note's task rows then its
  // point rows; then stably by due as the whole list is.
  std::vector<std::size_t> at;
  for (std::string_view id : is_changed)
    if (auto i = index_of(id)) at.push_back(*i);
  std::sort(at.begin(), at.end());
  struct Row {
    remember::DueItem item;
    std::size_t note_at;
  };
  std::vector<Row> fresh;
  for (std::size_t i : at) {
    for (const auto& row : facts_[i].task_items) fresh.push_back({row.item(notes[i].id, facts_[i].title), i});
    auto found = points.find(notes[i].id);
    if (found == points.end() || found->second.empty()) continue;
    std::vector<remember::DueItem> point_rows;
    remember::append_point_due_items(point_rows, notes[i], facts_[i].title, found->second, marks, now_ms);
    for (auto& item : point_rows) fresh.push_back({std::move(item), i});
  }
  auto before = [](const remember::DueItem& a, std::size_t a_at, const remember::DueItem& b, std::size_t b_at) {
    if (a.due.has_value() != b.due.has_value()) return a.due.has_value();
    if (a.due && *a.due != *b.due) return *a.due < *b.due;
    return a_at < b_at;
  };
  std::stable_sort(fresh.begin(), fresh.end(),
                   [&](const Row& a, const Row& b) { return before(a.item, a.note_at, b.item, b.note_at); });

  // The rows that stay keep their order: each new row goes before the first of them that it
  // comes before. Their notes are all live.
  std::vector<std::size_t> gone;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (of_changed(items[i])) gone.push_back(i);
  remove_at(items, gone);
  std::vector<std::size_t> place(fresh.size());
  for (std::size_t k = 0; k < fresh.size(); ++k) {
    bool lost = false;
    auto first_after = std::partition_point(items.begin(), items.end(), [&](const remember::DueItem& s) {
      auto s_at = index_of(s.note_id);
      if (!s_at) lost = true;
      return !before(fresh[k].item, fresh[k].note_at, s, s_at.value_or(0));
    });
    if (lost) return false;
    place[k] = static_cast<std::size_t>(first_after - items.begin());
  }
  std::vector<remember::DueItem> incoming;
  incoming.reserve(fresh.size());
  for (auto& row : fresh) incoming.push_back(std::move(row.item));
  insert_at(items, std::move(incoming), place);
  return true;
}

}  // namespace ui::inline ground

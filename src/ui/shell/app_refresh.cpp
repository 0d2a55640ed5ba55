// The refresh tick, the reload from the store and the word and task counter.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "base/timeutil.hpp"
#include "ui/shell/app.hpp"
#include "ui/notes/logic.hpp"

namespace ui::app {

namespace {

// A duration in the short debug form: "812ns", "15.2µs", "3.406ms", "1.250s".
std::string debug_duration(Clock::duration d) {
  const double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  if (ns >= 1e9) return fmt::format("{:.3f}s", ns / 1e9);
  if (ns >= 1e6) return fmt::format("{:.3f}ms", ns / 1e6);
  if (ns >= 1e3) return fmt::format("{:.1f}µs", ns / 1e3);
  return fmt::format("{}ns", static_cast<long long>(ns));
}

}  // namespace

void Moravel::reload() {
  const auto start = Clock::now();
  ++work.reloads;
  auto live = store.notes();
  std::vector<store::Note> fresh = live ? std::move(*live) : std::vector<store::Note>{};
  sort_notes(fresh);
  // Only the notes whose record changed since the last reload are analysed again.
  facts_.rebuild(notes, fresh, timeutil::today_local());
  notes = std::move(fresh);
  ++notes_generation_;

  images_by_note.clear();
  if (auto images = store.all_images())
    for (auto& image : *images) images_by_note[image.note_id].push_back(std::move(image));
  photo_total_ = photo_count(notes, images_by_note);
  auto trashed = store.trash();
  trash_total_ = trashed ? trashed->size() : 0;

  // The same counts as Store::hashtag_counts, from the notes just read.
  *known_tags = facts_.tag_counts();
  folders = folder_rows(notes);

  // Every note's points in one query.
  points_cache.clear();
  auto points = store.all_points();
  for (const auto& note : notes) {
    std::vector<remember::Point> of_note;
    if (points)
      if (auto it = points->find(note.id); it != points->end()) of_note = std::move(it->second);
    points_cache.emplace(note.id, std::move(of_note));
  }
  auto marks = store.point_marks();
  marks_ = marks ? std::move(*marks) : std::map<std::string, std::string>{};
  rebuild_due_items();

  seen_data_version = store.data_version();
  if (std::getenv("MORAVEL_DEBUG_RENDERS"))
    std::fprintf(stderr, "reload in %s\n", debug_duration(Clock::now() - start).c_str());
  emit notes_reloaded();
  update_word_count();
}

const store::Note* Moravel::find_note(std::string_view id) const {
  auto at = facts_.index_of(id);
  if (!at || *at >= notes.size() || notes[*at].id != id) return nullptr;
  return &notes[*at];
}

void Moravel::rebuild_due_items() {
  ++work.due_rebuilds;
  const int64_t now = timeutil::now_ms();
  due_items_ = facts_.due_items(notes, points_cache, marks_, now);
  due_count_ = ui::app::due_count(due_items_, facts_.today());
  due_wake_ = remember::next_snooze_end(marks_, now);
}

void Moravel::refresh_due_items() {
  auto marks = store.point_marks();
  marks_ = marks ? std::move(*marks) : std::map<std::string, std::string>{};
  rebuild_due_items();
}

void Moravel::refresh_tick() {
  ++work.ticks;
  const uint64_t applied = sync_node ? sync_node->applied_total() : 0;
  const int64_t version = store.data_version();
  if (version != seen_data_version || applied != seen_applied) {
    seen_applied = applied;
    reload();
    if (!dirty && current && title_input && body_input) {
      if (const store::Note* stored = find_note(*current)) {
        if (!inputs_show(stored->title, stored->body)) {
          const store::Note copy = *stored;
          load_inputs(copy.title, copy.body);
        }
      } else {
        current.reset();
        emit current_changed();
      }
    }
  } else {
    // The due rows move with time alone at midnight (dates like "demain") and when a put-off
    // point comes back.
    const timeutil::Date today = timeutil::today_local();
    if (today != facts_.today()) {
      facts_.set_today(notes, today);
      rebuild_due_items();
    } else if (due_wake_ && timeutil::now_ms() >= *due_wake_) {
      rebuild_due_items();
    }
  }
  if (sync_node) {
    // The node's status moves when a vault is joined or left, by this process or another one.
    std::string status = sync_node->status();
    if (status != seen_status_) {
      seen_status_ = std::move(status);
      vault_cache_.reset();
    }
  }
  if (toast && Clock::now() - toast->at > std::chrono::seconds(4)) toast.reset();
  notify();
}

void Moravel::update_word_count() {
  const Totals totals = facts_.totals();
  tasks_total = totals.tasks_total;
  tasks_done = totals.tasks_done;
  if (totals.words == words_target) return;
  if (words_target != 0 && totals.words > words_target) {
    words_added = static_cast<int64_t>(totals.words - words_target);
    words_added_at = Clock::now();
  }
  words_target = totals.words;
  if (!counter_running) {
    counter_running = true;
    counter_timer_->start();
  }
}

bool Moravel::ease_word_count() {
  auto [shown, running] = ease_step(words_shown, words_target);
  words_shown = shown;
  counter_running = running;
  notify();
  return counter_running;
}

}  // namespace ui::app

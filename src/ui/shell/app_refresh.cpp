// The refresh tick, the reload from the store and the word and task counter.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "ui/shell/app.hpp"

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
  auto live = store.notes();
  notes = live ? std::move(*live) : std::vector<store::Note>{};
  sort_notes(notes);

  images_by_note.clear();
  if (auto images = store.all_images())
    for (auto& image : *images) images_by_note[image.note_id].push_back(std::move(image));

  auto tags = store.hashtag_counts();
  *known_tags = tags ? std::move(*tags) : std::vector<TagCount>{};
  folders = folder_rows(notes);

  points_cache.clear();
  for (const auto& note : notes) {
    auto points = store.points_of(note.id);
    points_cache[note.id] = points ? std::move(*points) : std::vector<remember::Point>{};
  }
  seen_data_version = store.data_version();
  if (std::getenv("MORAVEL_DEBUG_RENDERS"))
    std::fprintf(stderr, "reload in %s\n", debug_duration(Clock::now() - start).c_str());
  recompute_due_items();
  emit notes_reloaded();
  update_word_count();
}

void Moravel::refresh_tick() {
  const uint64_t applied = sync_node ? sync_node->applied_total() : 0;
  const int64_t version = store.data_version();
  if (version != seen_data_version || applied != seen_applied) {
    seen_applied = applied;
    reload();
    if (!dirty && current && title_input && body_input) {
      auto it = std::find_if(notes.begin(), notes.end(),
                             [&](const store::Note& n) { return n.id == *current; });
      if (it != notes.end()) {
        if (title_input->text().toStdString() != it->title || body_text() != it->body) {
          const store::Note stored = *it;
          load_inputs(stored.title, stored.body);
        }
      } else {
        current.reset();
        emit current_changed();
      }
    }
  }
  vault_present_ = sync_node && synchro::current(store).has_value();
  if (toast && Clock::now() - toast->at > std::chrono::seconds(4)) toast.reset();
  notify();
}

void Moravel::update_word_count() {
  const Totals totals = count_totals(notes);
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

/*
 * count() moves the target and says when to start frames; ease() then steps the shown number until
 * ease_step reports the end.
 */
#include "ui/ground/word_counter.hpp"

namespace ui::inline ground {

bool WordCounter::count(const Totals& totals, std::chrono::steady_clock::time_point now) {
  tasks_total = totals.tasks_total;
  tasks_done = totals.tasks_done;
  if (totals.words == words_target) return false;
  // From 0 to 120 records no rise; 120 to 125 records 5.
  if (words_target != 0 && totals.words > words_target) {
    words_added = static_cast<int64_t>(totals.words - words_target);
    words_added_at = now;
  }
  words_target = totals.words;
  // Frames already running pick up the new target.
  if (running) return false;
  running = true;
  return true;
}

bool WordCounter::ease() {
  auto [shown, still] = ease_step(words_shown, words_target);
  words_shown = shown;
  running = still;
  return running;
}

}  // namespace ui::ground

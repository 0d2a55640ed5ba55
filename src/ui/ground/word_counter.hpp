#pragma once
// The word and task counter of the status bar: the totals of the live notes, the number shown
// easing towards the words' total a frame at a time, and the "+N" of the last rise with when it
// came (its badge fades). Qt-free; the session counts after each reload and runs the frames.
#include <chrono>
#include <cstdint>
#include <optional>

#include "ui/ground/logic.hpp"

namespace ui::inline ground {

struct WordCounter {
  uint64_t words_target = 0;  // the live notes' words
  double words_shown = 0;     // the number drawn, easing towards words_target
  uint64_t tasks_done = 0;
  uint64_t tasks_total = 0;
  int64_t words_added = 0;  // the last rise of words_target
  std::optional<std::chrono::steady_clock::time_point> words_added_at;
  bool running = false;  // frames of the easing are due

  // Takes the new totals; true when the easing must start (the words moved and it does not run).
  bool count(const Totals& totals, std::chrono::steady_clock::time_point now);
  // One 16 ms frame of the easing; returns whether it still runs.
  bool ease();
};

}  // namespace ui::ground

#pragma once
// What the main view lends a screen's state object: the store and its mirror, and the view's ways
// to follow a write (reload, tell the sync node), to say something in the toast and to redraw.
// A state object holds these and nothing else of the view, so its reach is what is listed here.
#include <chrono>
#include <functional>
#include <string>

#include "store/store.hpp"
#include "ui/shell/notes_mirror.hpp"
#include "ui/shell/work_counts.hpp"

namespace ui::app {

using Clock = std::chrono::steady_clock;
// Runs a callback on the UI thread after a delay: Qt's timers, or a clock a test advances.
using Delay = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

struct SessionParts {
  store::Store& store;
  NotesMirror& mirror;
  WorkCounts& work;
  std::function<void()> reload;            // the mirror follows the store (Moravel::reload)
  std::function<void()> wrote;             // the sync node, when one runs, learns of a write
  std::function<void(std::string)> toast;  // replaces the toast; does not redraw
  std::function<void()> notify;            // every screen redraws (coalesced)
};

}  // namespace ui::app

#pragma once
// What the session lends a screen's state object: the store and its mirror, and the session's ways
// to follow a write (reload, tell the sync node), to say something in the toast and to redraw.
// A state object holds these and nothing else of the session, so its reach is what is listed here.
#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "store/store.hpp"
#include "ui/ground/changes.hpp"
#include "ui/ground/notes_mirror.hpp"
#include "ui/ground/work_counts.hpp"

namespace ui::inline ground {

using Clock = std::chrono::steady_clock;
// Runs a callback on the UI thread after a delay: Qt's timers, or a clock a test advances.
using Delay = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

// The session's side of SessionParts, implemented by the session (or by a test's stand-in).
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  virtual void reload() = 0;                 // the mirror follows the store (Moravel::reload)
  virtual void wrote() = 0;                  // the sync node, when one runs, learns of a write
  virtual void toast(std::string text) = 0;  // replaces the toast; does not redraw
  // The screens that draw what changed redraw (coalesced; Session::notify).
  virtual void notify(Changes what) = 0;
};

struct SessionParts {
  store::Store& store;
  NotesMirror& mirror;
  WorkCounts& work;
  SessionHost& host;

  void reload() const { host.reload(); }
  void wrote() const { host.wrote(); }
  void toast(std::string text) const { host.toast(std::move(text)); }
  void notify(Changes what = Changes::all()) const { host.notify(what); }
};

}  // namespace ui::inline ground

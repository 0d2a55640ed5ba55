#pragma once
// The status message the status bar shows: its text and when it was set, whether the pointer is
// over it and whether its whole text is open over the screen. It goes 4 s after it was set, unless
// the pointer holds it or its whole text is open. Qt-free.
#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace ui::inline ground {

// The status message and when it was set.
struct Toast {
  std::string text;
  std::chrono::steady_clock::time_point at;
};

class ToastState {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kShownFor{4};

  // The toast shown; none when none is.
  const std::optional<Toast>& shown() const { return shown_; }
  // Replaces the toast with (text, now) and closes the former one's whole text.
  void show(std::string text, Clock::time_point now) {
    shown_ = Toast{std::move(text), now};
    whole_ = false;
  }
  void withdraw() { shown_.reset(); }
  bool hovered() const { return hovered_; }
  void hover(bool over) { hovered_ = over; }
  bool whole() const { return whole_; }
  void set_whole(bool open) { whole_ = open; }
  // The toast goes once its time is over while nothing holds it; true when it went.
  bool age_out(Clock::time_point now) {
    if (!shown_ || hovered_ || whole_ || now - shown_->at <= kShownFor) return false;
    shown_.reset();
    return true;
  }

 private:
  std::optional<Toast> shown_;
  bool hovered_ = false;
  bool whole_ = false;
};

}  // namespace ui::inline ground

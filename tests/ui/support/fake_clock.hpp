#pragma once
// A clock the test advances, for the view's injected delays (the autosave's, the AI analysis's).
#include <chrono>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "ui/ground/session.hpp"

// Callbacks due at a time; advance() runs those that come due, in order.
class FakeClock {
 public:
  ui::ground::Delay delay() {
    return [this](std::chrono::milliseconds ms, std::function<void()> fn) {
      pending_.push_back({now_ + ms, std::move(fn)});
    };
  }
  void advance(std::chrono::milliseconds ms) {
    now_ += ms;
    for (bool ran = true; ran;) {
      ran = false;
      for (std::size_t i = 0; i < pending_.size(); ++i)
        if (pending_[i].at <= now_) {
          auto fn = std::move(pending_[i].fn);
          pending_.erase(pending_.begin() + static_cast<long>(i));
          fn();
          ran = true;
          break;
        }
    }
  }
  // Callbacks not yet due.
  std::size_t pending() const { return pending_.size(); }

 private:
  struct Pending {
    std::chrono::milliseconds at;
    std::function<void()> fn;
  };
  std::chrono::milliseconds now_{0};
  std::vector<Pending> pending_;
};

#pragma once
// What changed since the screens last drew. The session gathers the changes of an event-loop turn
// and says them once (Session::changed); each screen redraws only when something it draws is
// among them.
#include <cstdint>

namespace ui::inline ground {

enum class Change : uint8_t {
  Screen = 1 << 0,    // the screens' own state: the screen shown, the layout, a state object's fields
  Notes = 1 << 1,     // the mirror: notes, pictures, trash, points and due rows
  OpenNote = 1 << 2,  // the open note: which one, its inputs and flags, its suggestions
  Toast = 1 << 3,     // the status message, its hover and its whole text
  Sync = 1 << 4,      // the sync node's status and the vault
  Counter = 1 << 5,   // the word and task counter and its easing
  Clock = 1 << 6,     // time passed: what says "today", an hour or how long something waits
};

// A set of changes.
class Changes {
 public:
  constexpr Changes() = default;
  constexpr Changes(Change c) : bits_(static_cast<uint8_t>(c)) {}  // NOLINT: a change is a set of one
  static constexpr Changes all() { return Changes(0x7f); }
  constexpr Changes operator|(Changes o) const { return Changes(static_cast<uint8_t>(bits_ | o.bits_)); }
  Changes& operator|=(Changes o) {
    bits_ |= o.bits_;
    return *this;
  }
  // Whether any of `o` is among these.
  constexpr bool any(Changes o) const { return (bits_ & o.bits_) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr bool operator==(const Changes&) const = default;

 private:
  constexpr explicit Changes(uint8_t bits) : bits_(bits) {}
  uint8_t bits_ = 0;
};

constexpr Changes operator|(Change a, Change b) { return Changes(a) | Changes(b); }

// What a screen of notes and lists draws from: its own state, the mirror's notes and the time.
inline constexpr Changes kListChanges = Change::Screen | Change::Notes | Change::Clock;

}  // namespace ui::inline ground

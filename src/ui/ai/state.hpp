#pragma once
// The AI assistant's state while the window lives: the remembering panel open or closed, the
// signatures of the points seen, the analyses under way ("*" for the deadline finder), the last
// failure and the note it was about, and the lane of requests to the provider. Owned by the
// window; lent the session and its own Host for what is another screen's (the key, the open
// note's pending edits, a task line's box).
#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "remember/remember.hpp"
#include "store/analysis.hpp"
#include "store/point.hpp"
#include "ui/ground/lane.hpp"
#include "ui/ground/session_parts.hpp"

namespace ui::inline ground {
class Session;
}

namespace ui::ai {

class AiState : public QObject {
  Q_OBJECT

 public:
  // What the assistant needs of the other screens' states; the window implements it.
  class Host {
   public:
    virtual ~Host() = default;
    // The AI key through the settings' cache, or read afresh; none when absent or blank.
    virtual std::optional<std::string> ai_key() = 0;
    virtual std::optional<std::string> read_ai_key() = 0;
    // The open note holds edits not saved yet (its analysis then waits).
    virtual bool note_dirty() const = 0;
    // Flips the box of a task line drawn from the due items (see EditingState::toggle_task).
    virtual void toggle_task(const std::string& id, std::size_t line, const analysis::Task& drawn) = 0;
    // The open note's title is being typed in (its input holds the keys).
    virtual bool title_typed_in() const = 0;
  };

  AiState(ground::Session& session, Host& host);
  AiState(const AiState&) = delete;
  AiState& operator=(const AiState&) = delete;

  bool panel_open = false;
  std::set<std::string> points_seen;
  // The notes being analysed, "*" while the deadline finder runs.
  std::set<std::string> jobs;
  // The last AI failure, in the language of the moment it happened, and the note whose analysis
  // gave it (none for the deadline finder); the remembering panel shows it beside that note.
  std::optional<std::string> error;
  std::optional<std::string> error_note;
  uint64_t generation = 0;
  // How the analysis waits its 4 s; Qt's timers unless a test sets it.
  ground::Delay delay;
  // The requests to the AI provider (the open note's analysis, the deadline finder, a picture's
  // words), a few at once; those not sent yet when the window goes are dropped.
  ground::Lane requests{"AI requests", 4, true};
  // The endpoint of those requests: the default one, whose requests stop once the window goes.
  remember::Endpoint endpoint() const;
  // Requests under way stop, waiting ones are dropped.
  void end_background_work();

  // Schedules the analysis of the open note 4 s from now (with a key and an open note); only the
  // last request survives, and only when no edit is pending and the note is not being analysed.
  void start_analysis();
  // The deadline finder over the first 30 notes of the list (with a key; none while one runs).
  void find_deadlines();
  // The cached points of the note that are neither done nor put off, in stored order.
  std::vector<store::Point> visible_points(const std::string& id);
  // Stores a point's mark ("fait", or "plus_tard" for 3 hours; none removes it), then redraws.
  void set_point_mark(const std::string& key, std::optional<std::string> mark);
  // The sparkle button: flips the panel and records the signature drawn with it.
  void toggle_panel(const std::string& seen_key);
  void close_panel();
  // The due view's checkbox (a task is toggled, a point marked done or unmarked) and row click.
  void tick_due_item(const remember::DueItem& item);
  void open_due_item(const std::string& id);

  ground::Session& session() { return session_; }
  const ground::Session& session() const { return session_; }
  bool note_dirty() const { return host_.note_dirty(); }
  // The AI key as the settings keep it; none when absent or blank.
  std::optional<std::string> key() { return host_.ai_key(); }
  bool title_typed_in() const { return host_.title_typed_in(); }

 private:
  ground::Session& session_;
  Host& host_;
  std::atomic<bool> cancel_{false};
};

}  // namespace ui::ai

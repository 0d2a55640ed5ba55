#pragma once
// What the Timeline screen keeps while the window lives: its rows (rebuilt from the notes in the
// mirror only when their order or a modified time changed), the place it is scrolled to (a first
// row and an offset into it), the narrow slider's place in the window and its drag. The window
// owns it; the Timeline's widgets read it and change it through its methods only.
#include <QRectF>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/timeline/logic.hpp"

namespace ui::inline ground {
class Session;
}

namespace ui::timeline {

class TimelineState {
 public:
  explicit TimelineState(Session& session) : session_(session) {}
  TimelineState(const TimelineState&) = delete;
  TimelineState& operator=(const TimelineState&) = delete;

  // The rows, newest first under month headers. A rebuild makes a new list: a row builder still
  // holding the old one keeps reading it unchanged.
  const std::shared_ptr<const std::vector<TimelineRow>>& rows() const { return rows_; }
  // The index of the first row shown, and the px of it scrolled out of view.
  int scroll_top() const { return scroll_top_; }
  int row_offset() const { return row_offset_; }
  // The slider's drag: the thumb's place in [0, 1] while the button is held.
  const std::optional<float>& scrub() const { return scrub_; }
  // The slider's bounds in window coordinates, as last drawn.
  const QRectF& slider_bounds() const { return slider_bounds_; }

  // Brings the rows up to date with the mirror's notes: rebuilt, with the list back on its first
  // row, only when the order or a modified time changed. Returns whether it rebuilt.
  bool update_rows();
  // Scrolls so that the row is at the top, then redraws.
  void scroll_to(std::size_t row);
  // Moves the list by `dy` px (down for a positive one); the screen keeps the place within its
  // rows when it lays them out.
  void scroll_by(int dy);
  // Where the screen's layout put the list: a first row and the px of it out of view.
  void place(int scroll_top, int row_offset);
  // The slider: a left press at window y, a move while dragging, the release (anywhere).
  void scrub_start(double window_y);
  void scrub_move(double window_y);
  void scrub_end();
  // A drag held from the start (MORAVEL_SCRUB), at that place in [0, 1].
  void hold_scrub(float at) { scrub_ = at; }
  // Where the slider was drawn, in window coordinates.
  void record_slider(const QRectF& bounds) { slider_bounds_ = bounds; }
  // A card's click: clears the list filter and opens the note.
  void open(const std::string& id);

 private:
  Session& session_;
  std::shared_ptr<const std::vector<TimelineRow>> rows_ = std::make_shared<const std::vector<TimelineRow>>();
  uint64_t hash_ = 0;   // timeline_fingerprint of the rows
  uint64_t quick_ = 0;  // timeline_quick_hash of the notes at the last rows check
  int scroll_top_ = 0;
  int row_offset_ = 0;
  std::optional<float> scrub_;
  QRectF slider_bounds_;
};

}  // namespace ui::timeline

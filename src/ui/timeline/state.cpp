/*
 * Keeps the timeline's rows in step with the mirror's notes and turns scrolling and slider drags
 * into one place: a first row and a pixel offset into it. Jumps to a row or a slider position set
 * the offset to zero and notify the session.
 */
#include "ui/timeline/state.hpp"

#include <algorithm>

#include "ui/ground/session.hpp"

namespace ui::timeline {

bool TimelineState::update_rows() {
  // The refresh tick redraws every second: nothing moved, nothing to sort or hash.
  const auto& notes = session_.mirror.notes();
  const uint64_t quick = timeline_quick_hash(notes);
  // The emptiness test keeps a quick hash equal to the initial 0 from hiding the first notes.
  if (quick == quick_ && !rows_->empty() == !notes.empty()) return false;
  quick_ = quick;
  const auto order = timeline_order(notes);
  const uint64_t fingerprint = timeline_fingerprint(notes, order);
  if (!timeline_needs_rebuild(fingerprint, hash_, notes.empty(), rows_->empty())) return false;
  rows_ = std::make_shared<const std::vector<TimelineRow>>(timeline_rows_of(notes, order));
  hash_ = fingerprint;
  scroll_top_ = 0;
  row_offset_ = 0;
  return true;
}

void TimelineState::scroll_to(std::size_t row) {
  if (rows_->empty()) return;
  // With 10 rows, a request for row 25 lands on 9; the empty check above keeps size() - 1 from
  // wrapping.
  scroll_top_ = static_cast<int>(std::min(row, rows_->size() - 1));
  row_offset_ = 0;
  session_.notify();
}

void TimelineState::scroll_by(int dy) { row_offset_ += dy; }

void TimelineState::place(int scroll_top, int row_offset) {
  scroll_top_ = scroll_top;
  row_offset_ = row_offset;
}

void TimelineState::scrub_start(double window_y) {
  auto f = scrub_fraction(window_y, slider_bounds_.top(), slider_bounds_.height());
  if (!f) return;
  scrub_ = *f;
  scroll_top_ = static_cast<int>(scrub_row(*f, rows_->size()));
  row_offset_ = 0;
  session_.notify();
}

void TimelineState::scrub_move(double window_y) {
  if (!scrub_) return;
  scrub_start(window_y);
}

void TimelineState::scrub_end() {
  if (!scrub_) return;
  scrub_.reset();
  session_.notify();
}

void TimelineState::open(const std::string& id) {
  session_.filter = ListFilter::none();
  session_.open_note(id);
  session_.notify();
}

}  // namespace ui::timeline

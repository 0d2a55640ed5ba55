// The timeline's operations of the main view: the rows and their rebuild, the month jumps, the
// slider's drag and the card's click.
#include "ui/shell/app.hpp"
#include "ui/timeline/logic.hpp"

namespace ui::app {

bool Moravel::update_timeline_rows() {
  // The refresh tick redraws every second: nothing moved, nothing to sort or hash.
  const auto& notes = mirror.notes();
  const uint64_t quick = timeline_quick_hash(notes);
  if (quick == timeline_quick_ && !timeline_rows->empty() == !notes.empty()) return false;
  timeline_quick_ = quick;
  const auto order = timeline_order(notes);
  const uint64_t fingerprint = timeline_fingerprint(notes, order);
  if (!timeline_needs_rebuild(fingerprint, timeline_hash, notes.empty(), timeline_rows->empty())) return false;
  // A new list: a row builder still holding the old one keeps reading it unchanged.
  timeline_rows = std::make_shared<const std::vector<TimelineRow>>(timeline_rows_of(notes, order));
  timeline_hash = fingerprint;
  timeline_list.items = timeline_rows->size();
  timeline_list.scroll_top = 0;
  timeline_list.row_offset = 0;
  return true;
}

void Moravel::scroll_timeline_to(std::size_t row) {
  if (timeline_rows->empty()) return;
  timeline_list.scroll_top = static_cast<int>(std::min(row, timeline_rows->size() - 1));
  timeline_list.row_offset = 0;
  notify();
}

void Moravel::scrub_start(double window_y) {
  auto f = scrub_fraction(window_y, slider_bounds->top(), slider_bounds->height());
  if (!f) return;
  timeline_scrub = *f;
  timeline_list.scroll_top = static_cast<int>(scrub_row(*f, timeline_rows->size()));
  timeline_list.row_offset = 0;
  notify();
}

void Moravel::scrub_move(double window_y) {
  if (!timeline_scrub) return;
  scrub_start(window_y);
}

void Moravel::scrub_end() {
  if (!timeline_scrub) return;
  timeline_scrub.reset();
  notify();
}

void Moravel::open_from_timeline(const std::string& id) {
  filter = ListFilter::none();
  open_note(id);
  notify();
}

}  // namespace ui::app

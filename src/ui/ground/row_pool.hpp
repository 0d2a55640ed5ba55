#pragma once
// The widgets of a virtualised list's rows, kept by row index and reused from one layout to the
// next: a row that stays in the built part keeps its widget, a row that comes into it takes a
// spare widget (or a new one), and the widgets of rows that left it are hidden and kept as spares.
// The widgets belong to their Qt parent; the pool only points at them.
#include <cstddef>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace ui::inline ground {

template <class Row>
class RowPool {
 public:
  // `make` builds a new widget (with its parent) when no spare one is left.
  explicit RowPool(std::function<Row*()> make) : make_(std::move(make)) {}

  struct Taken {
    Row* row = nullptr;
    // Not the widget that showed this row at the last layout: its content, place and visibility
    // are the caller's to set.
    bool fresh = false;
  };

  // Starts a layout of the rows [first, last): the widgets of rows outside it, or of rows that
  // `keeps` (when given) no longer gives to this pool, are hidden and kept as spares, so the rows
  // coming in can reuse them.
  void begin(std::size_t first, std::size_t last, const std::function<bool(std::size_t)>& keeps = {}) {
    previous_.swap(shown_);
    shown_.clear();
    for (auto it = previous_.begin(); it != previous_.end();) {
      if (it->first >= first && it->first < last && (!keeps || keeps(it->first))) {
        ++it;
      } else {
        release(it->second);
        it = previous_.erase(it);
      }
    }
  }
  // Row i's widget for this layout; at most once a row between `begin` and `end`.
  Taken take(std::size_t i) {
    Taken taken;
    if (auto it = previous_.find(i); it != previous_.end()) {
      taken.row = it->second;
      previous_.erase(it);
    } else if (!spare_.empty()) {
      taken = {spare_.back(), true};
      spare_.pop_back();
    } else {
      taken = {make_(), true};
    }
    shown_.emplace(i, taken.row);
    return taken;
  }
  // Ends the layout: the widgets of the rows not taken since `begin` are hidden and kept.
  void end() {
    for (auto& [i, row] : previous_) release(row);
    previous_.clear();
  }
  // Hides every widget (the list is empty).
  void hide_all() {
    begin(0, 0);
    end();
  }
  // The widgets of the rows taken at the last layout, in row order.
  std::vector<Row*> shown() const {
    std::vector<Row*> out;
    out.reserve(shown_.size());
    for (const auto& [i, row] : shown_) out.push_back(row);
    return out;
  }

 private:
  void release(Row* row) {
    row->hide();
    spare_.push_back(row);
  }

  std::function<Row*()> make_;
  std::map<std::size_t, Row*> shown_, previous_;
  std::vector<Row*> spare_;
};

}  // namespace ui::inline ground

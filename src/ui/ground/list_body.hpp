#pragma once
// The body of a virtualised list: the scroll area (no frame, no horizontal bar, transparent), its
// content widget, the rows' offsets and the widgets of the rows in view and about it (the band of
// visible_rows), reused from one layout to the next. Its user says how many rows there are, how
// high a row is and how to fill a row's widget; the body places the rows.
//
// Two ways to scroll. By pixels: the scroll bar moves over the whole list, whose offsets are
// measured once for each change of the rows (`reset`). Anchored: the place is a first row and the
// px of it out of view, kept by the user; only the rows from there to the bottom of the view are
// measured, and a wheel moves the place. The anchored list shows no scroll bar and takes no focus.
#include <QRect>
#include <QScrollArea>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "ui/ground/row_pool.hpp"

class QLabel;

namespace ui::inline ground {

class ListBody : public QScrollArea {
 public:
  enum class Scroll : uint8_t { Pixels, Anchored };
  struct Spacing {
    int side = 0;     // px at the left and the right of the rows
    int between = 0;  // px below every row
    int bottom = 0;   // px below the end of the last row (by pixels only)
  };

  // The scroll area `id`, its content widget `content_id` (none when empty).
  ListBody(const QString& id, const QString& content_id, Scroll scroll, Spacing spacing, QWidget* parent = nullptr);

  // ---- What the body asks of its user (set before the first layout)

  // The number of rows.
  std::function<std::size_t()> count;
  // Row i's height; by pixels, an anchored list asks it at the viewport's width. A row of no
  // height (anchored) has no widget.
  std::function<int(std::size_t i)> height;
  // The px above row i, besides `between`; null: none.
  std::function<int(std::size_t i)> gap;
  // Which kind of widget row i takes (as `add_kind` numbered them); null: the first.
  std::function<std::size_t(std::size_t i)> kind;
  // Runs at the start of each layout, before any row is filled.
  std::function<void()> starting;
  // Anchored: the place (first row, px of it out of view) and where the layout moves it.
  std::function<std::pair<std::size_t, int>()> anchor;
  std::function<void(std::size_t first, int offset)> set_anchor;
  std::function<void(int dy)> scroll_by;

  // A kind of row widget: `make` builds one with the content widget as its parent; `fill` shows
  // row i in it (`fresh`: the widget did not show this row at the last layout) at `slot`, the
  // row's rectangle in the content widget, where the body then puts it. Returns its number.
  template <class Row>
  std::size_t add_kind(std::function<Row*(QWidget* content)> make,
                       std::function<void(Row& row, std::size_t i, bool fresh, const QRect& slot)> fill) {
    kinds_.push_back({RowPool<QWidget>([this, make] { return static_cast<QWidget*>(make(content_)); }),
                      [fill](QWidget& w, std::size_t i, bool fresh, const QRect& slot) {
                        fill(static_cast<Row&>(w), i, fresh, slot);
                      }});
    return kinds_.size() - 1;
  }
  // What stands for no rows (by pixels): shown at `place(viewport width)` in the content widget,
  // which is then as high as its bottom and `below` px more.
  void set_empty(QLabel* label, std::function<QRect(int width)> place, int below = 0);

  // The rows or their heights changed: measured again at the next layout.
  void invalidate() { tops_.clear(); }
  // The rows or their heights changed: measured again, then laid out.
  void reset();
  // Places the rows at the current scroll; measures them first when their number changed.
  void layout();

  QWidget* content() const { return content_; }
  // By pixels: tops()[i] is row i's top, back() the end of the last row.
  const std::vector<int>& tops() const { return tops_; }
  // The widgets of that kind laid out at the last layout, in row order.
  template <class Row>
  std::vector<Row*> shown(std::size_t kind = 0) const {
    std::vector<Row*> out;
    for (QWidget* w : kinds_.at(kind).pool.shown()) out.push_back(static_cast<Row*>(w));
    return out;
  }

 protected:
  bool viewportEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  struct Kind {
    RowPool<QWidget> pool;
    std::function<void(QWidget&, std::size_t, bool, const QRect&)> fill;
  };
  void measure(std::size_t n);
  void layout_pixels();
  void layout_anchored();
  // Keeps the anchor inside its first row and the list from scrolling past its last rows.
  void clamp_anchor(std::size_t n);
  // Fills and places rows [first, last) of `slot`s, none where `slot` gives an empty one.
  void place(std::size_t first, std::size_t last, const std::function<QRect(std::size_t)>& slot);
  void hide_rows();

  Scroll scroll_;
  Spacing spacing_;
  QWidget* content_;
  std::vector<Kind> kinds_;
  std::vector<int> tops_, heights_;
  QLabel* empty_ = nullptr;
  std::function<QRect(int)> empty_place_;
  int empty_below_ = 0;
  bool laying_out_ = false;
};

}  // namespace ui::inline ground

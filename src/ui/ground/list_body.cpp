/*
 * Lays out a long list with widgets only for the rows in or near the view. Scroll bar moves, wheel
 * turns, viewport resizes and resets all lead to layout(). By pixels, tops_ and heights_ cover the
 * whole list and are kept until they are invalidated or the count changes; anchored, they are
 * rebuilt at each layout from the anchor's row down. Either way visible_rows picks a range, and
 * place() takes widgets from the pools, fills them and puts them there.
 */
#include "ui/ground/list_body.hpp"

#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include "ui/ground/logic.hpp"

namespace ui::inline ground {

ListBody::ListBody(const QString& id, const QString& content_id, Scroll scroll, Spacing spacing, QWidget* parent)
    : QScrollArea(parent), scroll_(scroll), spacing_(spacing), content_(new QWidget) {
  setObjectName(id);
  content_->setObjectName(content_id);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setStyleSheet(QString("QScrollArea#%1, QScrollArea#%1 > QWidget > QWidget { background: transparent; }").arg(id));
  if (scroll_ == Scroll::Anchored) {
    // The content is the view: the body moves the rows, not the content.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setFocusPolicy(Qt::NoFocus);
  } else {
    // layout_pixels sizes the content itself, and that height is what gives the scroll bar its
    // range.
    setWidgetResizable(false);
  }
  setWidget(content_);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
    if (scroll_ == Scroll::Pixels) layout();
  });
}

void ListBody::set_empty(QLabel* label, std::function<QRect(int width)> place, int below) {
  empty_ = label;
  empty_place_ = std::move(place);
  empty_below_ = below;
  empty_->hide();
}

void ListBody::reset() {
  // A change of heights alone leaves the count as it was, and layout_pixels compares only counts,
  // so the offsets must be cleared here.
  invalidate();
  layout();
}

void ListBody::layout() {
  // Sizing the content may move the scroll bar, whose move asks for a layout: this one reads the
  // bar once the content has its size.
  if (laying_out_) return;
  laying_out_ = true;
  if (starting) starting();
  if (scroll_ == Scroll::Pixels)
    layout_pixels();
  else
    layout_anchored();
  laying_out_ = false;
}

void ListBody::measure(std::size_t n) {
  // One more top than rows, for the end of the list. Heights 20 and 30 with 4 between and no gaps
  // give tops 0, 24 and 58.
  tops_.assign(n + 1, 0);
  heights_.assign(n, 0);
  int y = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (gap) y += gap(i);
    tops_[i] = y;
    heights_[i] = height(i);
    y += heights_[i] + spacing_.between;
  }
  tops_[n] = y;
}

void ListBody::layout_pixels() {
  const int width = viewport()->width();
  const std::size_t n = count();
  if (n == 0) {
    hide_rows();
    // One top is n + 1 for no rows, so the next rows to arrive make the sizes differ and get
    // measured.
    tops_.assign(1, 0);
    heights_.clear();
    int bottom = 0;
    if (empty_) {
      const QRect at = empty_place_(width);
      empty_->setGeometry(at);
      empty_->show();
      bottom = at.y() + at.height() + empty_below_;
    }
    content_->resize(width, bottom);
    return;
  }
  if (empty_) empty_->hide();
  if (tops_.size() != n + 1) measure(n);
  // Comes before the bar is read: a shorter content can lower the bar's value, and the rows are
  // picked for that one.
  content_->resize(width, tops_.back() + spacing_.bottom);
  const auto [first, last] = visible_rows(tops_, verticalScrollBar()->value(), viewport()->height(), kRowOverdraw);
  const int row_w = std::max(0, width - 2 * spacing_.side);
  place(first, last, [&](std::size_t i) { return QRect(spacing_.side, tops_[i], row_w, heights_[i]); });
}

void ListBody::layout_anchored() {
  const std::size_t n = count();
  clamp_anchor(n);
  // The offsets start at the first row shown and go only as far as the first row starting past
  // the overdraw: the heights above and below are never measured.
  const auto [top, offset] = anchor();
  const int view_h = viewport()->height();
  tops_.assign(1, 0);
  heights_.clear();
  for (std::size_t i = top; i < n && tops_.back() - offset <= view_h + kRowOverdraw; ++i) {
    heights_.push_back(height(i));
    tops_.push_back(tops_.back() + heights_.back() + spacing_.between);
  }
  const auto [first, last] = visible_rows(tops_, offset, view_h, kRowOverdraw);
  const int width = viewport()->width();
  place(top + first, top + last, [&, top = top, offset = offset](std::size_t i) {
    const std::size_t k = i - top;
    return heights_[k] == 0
               ? QRect()
               : QRect(spacing_.side, tops_[k] - offset, std::max(0, width - 2 * spacing_.side), heights_[k]);
  });
}

void ListBody::clamp_anchor(std::size_t n) {
  if (n == 0) {
    set_anchor(0, 0);
    return;
  }
  const auto [first, at] = anchor();
  auto row_h = [this](std::size_t i) { return height(i) + spacing_.between; };
  // An anchor past the end of a shrunken list restarts at the last row. A negative offset then
  // walks up row by row, and one of a whole row or more walks down.
  std::size_t top = std::min(first, n - 1);
  int offset = at;
  while (offset < 0 && top > 0) offset += row_h(--top);
  if (offset < 0) offset = 0;
  while (top + 1 < n && offset >= row_h(top)) offset -= row_h(top++);
  // Not past the end: the last rows fill the height when the list is long enough.
  const int view_h = viewport()->height();
  // Adds heights from the end until they fill the view. Five rows of 40 px in a view of 100 stop
  // at row 2 with 120 px, so the furthest place is row 2 with 20 px hidden. A list shorter than
  // the view gives row 0 and offset 0.
  int acc = 0;
  std::size_t last = n;
  while (last > 0 && acc < view_h) acc += row_h(--last);
  const int last_offset = acc >= view_h ? acc - view_h : 0;
  if (top > last || (top == last && offset > last_offset)) {
    top = last;
    offset = last_offset;
  }
  set_anchor(top, offset);
}

void ListBody::place(std::size_t first, std::size_t last, const std::function<QRect(std::size_t)>& slot) {
  // A row whose kind changed (rows added before the last one) gives its old widget back first.
  for (std::size_t n = 0; n < kinds_.size(); ++n) {
    std::function<bool(std::size_t)> keeps;
    if (kind) keeps = [this, n](std::size_t i) { return kind(i) == n; };
    kinds_[n].pool.begin(first, last, keeps);
  }
  for (std::size_t i = first; i < last; ++i) {
    const QRect at = slot(i);
    if (at.isNull()) continue;
    Kind& k = kinds_.at(kind ? kind(i) : 0);
    const auto [row, fresh] = k.pool.take(i);
    k.fill(*row, i, fresh, at);
    if (fresh || row->geometry() != at) row->setGeometry(at);
    if (fresh || row->isHidden()) row->show();
  }
  for (auto& k : kinds_) k.pool.end();
}

void ListBody::hide_rows() {
  for (auto& k : kinds_) k.pool.hide_all();
}

bool ListBody::viewportEvent(QEvent* event) {
  const bool handled = QScrollArea::viewportEvent(event);
  if (event->type() == QEvent::Resize) layout();
  return handled;
}

void ListBody::wheelEvent(QWheelEvent* event) {
  if (scroll_ == Scroll::Pixels) {
    QScrollArea::wheelEvent(event);
    return;
  }
  // Pixels are used as they come; otherwise a usual wheel notch of 120 becomes 100 px, and half a
  // notch 50.
  const int dy = event->pixelDelta().isNull() ? event->angleDelta().y() * 100 / 120 : event->pixelDelta().y();
  scroll_by(-dy);
  layout();
  event->accept();
}

}  // namespace ui::inline ground

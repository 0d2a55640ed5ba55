/*
 * Draws one note row from a stored set of texts and turns a left click on it into opening that
 * note. A row object can be reused: show_row swaps in another index, stamp and texts, and
 * paintEvent works from those texts and the hover flag alone. height_for must add up the same
 * paddings, gaps and font heights that paintEvent steps through, so a change to the layout has to
 * be made in both.
 */
#include "ui/notes/row.hpp"
#include "ui/ground/qt_text.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/ground/theme.hpp"
#include "ui/notes/editing.hpp"

namespace ui::notes {
namespace {

using namespace look;

constexpr int kPadV = 9, kPadH = 12, kGap = 3;

// Sets the size in pixels, so only the other traits of the base font, such as its family, carry
// over.
QFont sized(const QFont& base, int px, int weight = QFont::Normal) {
  QFont f = base;
  f.setPixelSize(px);
  f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

QFont title_font(const QFont& b) { return sized(b, 14, QFont::DemiBold); }
QFont time_font(const QFont& b) { return sized(b, 12); }
QFont preview_font(const QFont& b) { return sized(b, 13); }
QFont small_font(const QFont& b) { return sized(b, 11); }

}  // namespace

NoteRow::NoteRow(notes::EditingState& editing, QWidget* parent) : QWidget(parent), editing_(editing) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

// With font heights of 17, 16 and 14 pixels this gives 9 + 17 + 3 + 16 + 9 = 54, or 71 with the
// third line. `third_line` has to agree with the texts' own third_line(), which decides what is
// painted.
int NoteRow::height_for(const QFont& base, bool third_line) {
  int h = kPadV + QFontMetrics(title_font(base)).height() + kGap + QFontMetrics(preview_font(base)).height() + kPadV;
  if (third_line) h += kGap + QFontMetrics(small_font(base)).height();
  return h;
}

void NoteRow::show_row(std::size_t index) {
  // The empty-name test covers a new row shown at index 0, which already equals index_ and would
  // otherwise stay unnamed.
  if (index != index_ || objectName().isEmpty()) setObjectName(QString("note-%1").arg(index));
  index_ = index;
}

void NoteRow::show_row(std::size_t index, notes::RowTexts texts, uint64_t stamp) {
  show_row(index);
  stamp_ = stamp;
  // The stamp is already stored here, so a changed record with equal texts counts as shown without
  // a repaint.
  if (texts == texts_) return;
  texts_ = std::move(texts);
  update();
}

void NoteRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  if (texts_.selected || hovered_) {
    QPainterPath path;
    path.addRoundedRect(box, 10, 10);
    p.fillPath(path, rgb(texts_.selected ? kActive : kHover));
  }
  const QFont base = font();
  const qreal ratio = devicePixelRatioF();
  const int left = kPadH, right = width() - kPadH;
  int y = kPadV;

  // Line 1: pin, title, time.
  const QFontMetrics tm(title_font(base)), km(time_font(base));
  const int line1 = tm.height();
  int x = left;
  if (texts_.pinned) {
    QPixmap pin = ground::theme::icon("pin", 12, rgb(kOrange), ratio);
    p.drawPixmap(QPointF(x, y + (line1 - 12) / 2.0), pin);
    x += 12 + 6;
  }
  const QString time = QString::fromStdString(texts_.time);
  const int time_w = km.horizontalAdvance(time);
  p.setFont(time_font(base));
  p.setPen(rgb(kMuted));
  p.drawText(QRect(right - time_w, y, time_w, line1), Qt::AlignVCenter | Qt::AlignRight, time);
  p.setFont(title_font(base));
  p.setPen(rgb(kWhite));
  // The time keeps its full width and the title gets the rest: in a 300 pixel row with a pin and a
  // 40 pixel time, 288 - 40 - 6 - 30 = 212. A very narrow row gives 0, not a negative width.
  const int title_w = std::max(0, right - time_w - 6 - x);
  p.drawText(QRect(x, y, title_w, line1), Qt::AlignVCenter | Qt::AlignLeft,
             tm.elidedText(QString::fromStdString(texts_.title), Qt::ElideRight, title_w));
  y += line1 + kGap;

  // Line 2: preview.
  const QFontMetrics pm(preview_font(base));
  p.setFont(preview_font(base));
  p.setPen(rgb(kIcon));
  p.drawText(QRect(left, y, right - left, pm.height()), Qt::AlignVCenter | Qt::AlignLeft,
             pm.elidedText(QString::fromStdString(texts_.preview), Qt::ElideRight, right - left));
  y += pm.height() + kGap;

  // Line 3: folder and tasks.
  if (!texts_.third_line()) return;
  const QFontMetrics sm(small_font(base));
  p.setFont(small_font(base));
  p.setPen(rgb(kMuted));
  x = left;
  // Moves the shared x on, so the tasks start 10 pixels after the folder, or at the left edge
  // without one.
  auto group = [&](std::string_view icon, const QString& label) {
    p.drawPixmap(QPointF(x, y + (sm.height() - 11) / 2.0), ground::theme::icon(icon, 11, rgb(kMuted), ratio));
    x += 11 + 4;
    const int w = std::min(sm.horizontalAdvance(label) + 1, std::max(0, right - x));
    p.drawText(QRect(x, y, w, sm.height()), Qt::AlignVCenter | Qt::AlignLeft, sm.elidedText(label, Qt::ElideRight, w));
    x += w + 10;
  };
  if (!texts_.folder.empty()) group("folder", QString::fromStdString(texts_.folder));
  if (texts_.tasks.total > 0) group("square-check", QString::fromStdString(notes::task_count_text(texts_.tasks)));
}

void NoteRow::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void NoteRow::mouseReleaseEvent(QMouseEvent* event) {
  // A press dragged off the row and released elsewhere opens nothing.
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (!click) return;
  // The row may be reused by the list while the note opens; keep the id.
  const std::string id = texts_.id;
  editing_.open_note(id);
}

void NoteRow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void NoteRow::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

}  // namespace ui::notes

/*
 * Turns a due text into a small coloured pill, either as a widget of its own or painted straight
 * into a row that draws itself. due_badge asks badge_look for the label and the overdue flag, and
 * wraps them in a Badge widget. That widget measures with badge_size and draws with paint_badge,
 * the same two functions self-painting rows call, so both forms look alike. Size and drawing take
 * their font from badge_font and must keep doing so, or the label would no longer fit its pill.
 */
#include "ui/ai/badge.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "store/i18n.hpp"
#include "ui/ground/qt_text.hpp"

namespace ui::ai {

namespace {

QColor badge_color(const BadgeLook& look) { return rgb(look.overdue ? kOverdueRgb : kBadgeRgb); }

// A widget that paints one badge at its size.
class Badge : public QWidget {
 public:
  Badge(BadgeLook look, QWidget* parent) : QWidget(parent), look_(std::move(look)) {
    setObjectName("echeance-badge");
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(q(look_.text));
  }
  // toSize rounds to the nearest pixel, so a width of 78.4 would give 78 and cut the label; the
  // extra pixel makes it 79.
  QSize sizeHint() const override { return badge_size(font(), look_).toSize() + QSize(1, 0); }
  const BadgeLook& look() const { return look_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paint_badge(p, QRectF(QPointF(0, (height() - badge_size(font(), look_).height()) / 2), badge_size(font(), look_)),
                font(), look_);
  }

 private:
  BadgeLook look_;
};

}  // namespace

QWidget* due_badge(std::string_view due, timeutil::Date today, const timeutil::LocalTime& now, QWidget* parent) {
  auto look = badge_look(due, today, now, i18n::is_english());
  if (!look) return nullptr;
  auto* badge = new Badge(std::move(*look), parent);
  // The text is read by tests and screen readers through the accessible name.
  badge->setAccessibleName(q(badge->look().text));
  return badge;
}

QFont badge_font(const QFont& base) {
  QFont f = base;
  f.setPixelSize(12);
  f.setWeight(QFont::DemiBold);
  return f;
}

QSizeF badge_size(const QFont& base, const BadgeLook& look) {
  // A label 60 wide in a font 15 high gives 78 by 19: 8 at each side plus the border's 2, and 2
  // above and below.
  const QFontMetricsF fm(badge_font(base));
  return {fm.horizontalAdvance(q(look.text)) + 16 + 2, fm.height() + 2 + 2};
}

void paint_badge(QPainter& p, const QRectF& rect, const QFont& base, const BadgeLook& look) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = badge_color(look);
  QColor fill = c, line = c;
  fill.setAlphaF(0.12f);
  line.setAlphaF(0.35f);
  // Half a pixel inwards keeps the 1 px outline, which is centred on its path, inside rect.
  const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath pill;
  pill.addRoundedRect(r, r.height() / 2, r.height() / 2);
  p.fillPath(pill, fill);
  p.setPen(QPen(line, 1));
  p.drawPath(pill);
  p.setFont(badge_font(base));
  p.setPen(c);
  p.drawText(rect, Qt::AlignCenter, q(look.text));
  p.restore();
}

}  // namespace ui::ai

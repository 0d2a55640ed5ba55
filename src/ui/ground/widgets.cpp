/*
 * The styled builders fill style sheets with theme colours or ones the caller gives. pill_button
 * goes through style_pill and hover_dim, so a later style_pill call recolours the button without
 * touching its hover filter. hover_dim reacts to events with an opacity effect, while hover_fill
 * leaves the work to a :hover rule. ElidingLabel keeps the whole text in QLabel and works out the
 * cut form from the current width whenever it paints or updates its tooltip.
 */
#include "ui/ground/widgets.hpp"

#include <QEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include <limits>

#include "ui/ground/theme.hpp"

namespace ui::inline ground {

namespace {

// Sets and clears an opacity effect as the pointer enters and leaves the widget.
class DimOnHover : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    if (event->type() == QEvent::Enter) {
      // The widget owns its effect and setGraphicsEffect deletes the former one, so a repeated
      // Enter does not stack effects.
      auto* effect = new QGraphicsOpacityEffect(w);
      effect->setOpacity(0.85);
      w->setGraphicsEffect(effect);
    } else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide) {
      // Hide counts as leaving, so a widget hidden under the pointer does not come back dimmed.
      w->setGraphicsEffect(nullptr);
    }
    // The event still reaches the widget: the filter only watches.
    return false;
  }
};

// Runs a function each time the watched widget changes size.
QString hex(std::size_t entry) { return ground::theme::color(entry).name(QColor::HexRgb); }

}  // namespace

QPushButton* pill_button(const QString& id, const QString& label, bool primary, QWidget* parent) {
  auto* button = new QPushButton(label, parent);
  button->setObjectName(id);
  button->setCursor(Qt::PointingHandCursor);
  button->setFlat(true);
  style_pill(button, primary, ground::theme::color(10));
  hover_dim(button);
  return button;
}

void style_pill(QPushButton* button, bool primary, const QColor& label) {
  button->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: none;"
                                " border-radius: 8px; padding: 5px 12px; font-size: 13px; }")
                            .arg(hex(primary ? 15 : 6), label.name(QColor::HexRgb)));
}

QFrame* chip(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName("chip");
  frame->setAttribute(Qt::WA_StyledBackground);
  // QLabel is a QFrame too: without the #chip selector the labels placed inside would take this
  // background and radius.
  frame->setStyleSheet(QString("QFrame#chip { background: %1; border-radius: 8px; }").arg(hex(5)));
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(10, 2, 10, 2);
  layout->setSpacing(6);
  return frame;
}

QLineEdit* line_input(const char* id, const char* placeholder) {
  // It has no parent yet, so the caller must place it in a layout or own it.
  auto* input = new QLineEdit;
  input->setObjectName(QString::fromUtf8(id));
  input->setPlaceholderText(QString::fromUtf8(placeholder));
  input->setFrame(false);
  // The default cap of 32767 units would cut a long title when it is loaded, and the cut text
  // would then be saved over the stored one.
  input->setMaxLength(std::numeric_limits<int>::max());
  return input;
}

// The filter is the widget's child and is destroyed with it.
void hover_dim(QWidget* widget) { widget->installEventFilter(new DimOnHover(widget)); }

void hover_fill(QWidget* widget, int radius) {
  widget->setAttribute(Qt::WA_Hover);
  widget->setAttribute(Qt::WA_StyledBackground);
  // The rule is tied to the name held now and appended to the current style sheet: renaming the
  // widget or setting a new style sheet afterwards loses the fill.
  const QString name = widget->objectName();
  widget->setStyleSheet(widget->styleSheet() +
                        QString("#%1:hover { background: %2; border-radius: %3px; }").arg(name, hex(7)).arg(radius));
}

QLabel* text_label(const QString& text, int px, uint32_t colour, int weight) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setStyleSheet(QString("color: %1; font-size: %2px; font-weight: %3; background: transparent;")
                       .arg(QColor::fromRgb(colour).name(QColor::HexRgb))
                       .arg(px)
                       .arg(weight));
  return l;
}

ElidingLabel::ElidingLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void ElidingLabel::set_text(const QString& text) {
  if (text == this->text()) return;
  setText(text);
  update_tooltip();
}

QString ElidingLabel::shown() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, contentsRect().width()));
}

// A zero minimum width lets the layout squeeze the label below its text; the height stays
// QLabel's.
QSize ElidingLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidingLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  style()->drawItemText(&p, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(), shown(),
                        foregroundRole());
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  // A new width can cut the text or make it whole again, so the tooltip is decided anew.
  update_tooltip();
}

void ElidingLabel::update_tooltip() {
  const QString tip = shown() == text() ? QString() : text();
  if (toolTip() != tip) setToolTip(tip);
}

}  // namespace ui::inline ground

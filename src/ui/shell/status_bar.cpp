/*
 * Draws a 34 px bar whose content refresh() pulls from the view: words, tasks, toast and sync
 * line. After each refresh or resize, fit() shares the width left over between toast and sync
 * line, then restack() settles how the bar lies among its siblings. When a sibling overlaps the
 * bar, the bar goes beneath it, unless a toast is showing: then the bar is raised and masked down
 * to the toast alone. Event filters on the parent, the siblings and the toast run restack() again
 * when one of them appears, moves or changes order.
 */
#include "ui/shell/status_bar.hpp"

#include <QChildEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "store/i18n.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/theme.hpp"
#include "ui/shell/widgets.hpp"

namespace ui::app {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QLabel* icon_label(const char* name, int size, const QColor& colour) {
  auto* label = new QLabel;
  label->setPixmap(theme::icon(name, size, colour, label->devicePixelRatioF()));
  label->setFixedSize(size, size);
  return label;
}

// HexArgb writes the alpha into the style sheet colour, which a plain name() would drop.
QString text_style(const QColor& colour, bool bold) {
  return QString("color: %1; font-size: 13px;%2").arg(colour.name(QColor::HexArgb), bold ? " font-weight: 700;" : "");
}

QLabel* text_label(const char* id, const QColor& colour, bool bold) {
  auto* label = new QLabel;
  label->setObjectName(id);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(text_style(colour, bold));
  return label;
}

ElidingLabel* eliding_label(const char* id, const QColor& colour) {
  auto* label = new ElidingLabel;
  label->setObjectName(id);
  label->setStyleSheet(text_style(colour, false));
  return label;
}

// The labels are created without a parent; adding them to a row nested in the bar's layout makes
// the bar their owner.
QHBoxLayout* group(QHBoxLayout* bar) {
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->setContentsMargins(0, 0, 0, 0);
  bar->addLayout(row);
  return row;
}

}  // namespace

StatusBar::StatusBar(Moravel& view, QWidget* parent) : QWidget(parent), view_(view) {
  setObjectName("barre");
  setFixedHeight(34);
  auto* bar = new QHBoxLayout(this);
  // The 1 px at the top leaves room for the line that paintEvent() draws there.
  bar->setContentsMargins(16, 1, 16, 0);
  bar->setSpacing(18);

  auto* words = words_group_ = group(bar);
  words->addWidget(icon_label("pencil", 14, theme::color(15)));
  words->addWidget(words_ = text_label("mots", theme::color(10), true));
  words->addWidget(words_label_ = text_label("mots-libelle", theme::color(12), false));
  words->addWidget(badge_ = text_label("mots-ajoutes", theme::color(18), true));

  auto* tasks = tasks_group_ = group(bar);
  tasks->addWidget(icon_label("square-check", 14, theme::color(18)));
  tasks->addWidget(tasks_ = text_label("taches-faites", theme::color(10), true));
  tasks->addWidget(tasks_label_ = text_label("taches-libelle", theme::color(12), false));

  bar->addStretch(1);

  toast_ = new QFrame;
  toast_->setObjectName("toast");
  // The selector names the object, so the background and rounding stay on the chip and do not
  // reach the label inside it.
  toast_->setAttribute(Qt::WA_StyledBackground);
  toast_->setStyleSheet(QString("QFrame#toast { background: %1; border-radius: 6px; }")
                            .arg(theme::color(6).name()));
  auto* toast_row = new QHBoxLayout(toast_);
  toast_row->setContentsMargins(10, 2, 10, 2);
  toast_row->addWidget(toast_text_ = eliding_label("toast-texte", theme::color(10)));
  // A chip centred in the bar, as high as its text and its 2 px above and below.
  bar->addWidget(toast_, 0, Qt::AlignVCenter);
  // The layout may place the toast after refresh() has returned; its move and resize events then
  // rebuild the mask around the new position.
  toast_->installEventFilter(this);

  sync_ = new QWidget;
  sync_->setObjectName("synchro");
  auto* sync_row = new QHBoxLayout(sync_);
  sync_row->setContentsMargins(0, 0, 0, 0);
  sync_row->setSpacing(6);
  sync_row->addWidget(icon_label("refresh-cw", 12, theme::color(12)));
  sync_row->addWidget(sync_text_ = eliding_label("synchro-texte", theme::color(12)));
  bar->addWidget(sync_);
  if (parent) watch(parent);
  refresh();
}

// The bar takes the width its window has and never asks for more.
QSize StatusBar::sizeHint() const { return {0, 34}; }
QSize StatusBar::minimumSizeHint() const { return {0, 34}; }

void StatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), theme::color(1));
  p.fillRect(QRect(0, 0, width(), 1), theme::color(8));
}

void StatusBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fit();
  restack();
}

// Covers a bar built without a parent, or moved to another one: the siblings to watch change with
// it.
bool StatusBar::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange && parentWidget() != watched_parent_) {
    watch(parentWidget());
    restack();
  }
  return QWidget::event(event);
}

// Drops the filters of the former parent and its children before taking on the new ones. The bar
// never filters itself, because its own raise() and lower() send ZOrderChange and would lead back
// into restack().
void StatusBar::watch(QObject* parent) {
  if (watched_parent_) {
    watched_parent_->removeEventFilter(this);
    for (QObject* child : watched_parent_->children()) child->removeEventFilter(this);
  }
  watched_parent_ = qobject_cast<QWidget*>(parent);
  if (!watched_parent_) return;
  watched_parent_->installEventFilter(this);
  for (QObject* child : watched_parent_->children())
    if (child != this && child->isWidgetType()) child->installEventFilter(this);
}

bool StatusBar::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded:
      if (watched == watched_parent_) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        // The child may still be under construction when ChildAdded arrives, so only
        // isWidgetType() is asked of it, not its final class.
        if (child != this && child->isWidgetType()) child->installEventFilter(this);
      }
      break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ZOrderChange:
      // The parent's own changes are skipped here; a new width reaches the bar through
      // resizeEvent().
      if (watched != watched_parent_) restack();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void StatusBar::restack() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  bool covered = false;
  for (QObject* child : parent->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // Both rectangles are in the parent's coordinates. Separate windows are left out, and
    // isVisibleTo() also counts siblings whose parent is not on screen yet.
    if (w && w != this && !w->isWindow() && w->isVisibleTo(parent) && w->geometry().intersects(geometry())) {
      covered = true;
      break;
    }
  }
  const bool lift = covered && !toast_->isHidden();
  // While lifted, the bar lets clicks through to whatever it lies over, the toast's own area
  // included.
  setAttribute(Qt::WA_TransparentForMouseEvents, lift);
  if (lift) {
    QPainterPath chip;
    chip.addRoundedRect(QRectF(toast_->geometry()), 6, 6);
    setMask(QRegion(chip.toFillPolygon().toPolygon()));
    // Children are held in stacking order, the last on top, so the test avoids a raise that would
    // change nothing.
    if (parent->children().last() != this) raise();
  } else {
    if (!mask().isEmpty()) clearMask();
    if (covered && parent->children().first() != this) lower();
  }
}

// Reads size hints and visibility, so it must run after the texts are set and the parts shown or
// hidden.
void StatusBar::fit() {
  const QMargins margins = layout()->contentsMargins();
  const int gap = static_cast<QHBoxLayout*>(layout())->spacing();
  const bool toast = !toast_->isHidden();
  const bool sync = !sync_->isHidden();
  // Words and tasks always count; a shown toast or sync line adds one each. With both shown there
  // are 4 items and 3 gaps: at 800 px wide, 800 - 32 - 54 leaves 714 px, less the two groups.
  const int items = 2 + toast + sync;
  const int room = width() - margins.left() - margins.right() - words_group_->sizeHint().width() -
                   tasks_group_->sizeHint().width() - gap * (items - 1);
  const auto [toast_width, sync_width] =
      share_status_room(room, toast ? toast_->sizeHint().width() : 0, sync ? sync_->sizeHint().width() : 0);
  // In a narrow window the room can be negative; the minimum hint keeps the limit from falling
  // below what the part needs.
  toast_->setMaximumWidth(std::max(toast_width, toast_->minimumSizeHint().width()));
  sync_->setMaximumWidth(std::max(sync_width, sync_->minimumSizeHint().width()));
}

void StatusBar::refresh() {
  const bool en = i18n::is_english();
  words_->setText(q(format_count(shown_count(view_.words_shown), en)));
  words_label_->setText(i18n::tr("mots", "words"));
  std::optional<double> alpha;
  // The age in seconds sets the badge's opacity, and no value hides it. Nothing here runs a timer,
  // so the fade advances only when refresh() is called again.
  if (view_.words_added_at)
    alpha = badge_alpha(std::chrono::duration<double>(Clock::now() - *view_.words_added_at).count());
  if (alpha) {
    QColor green = theme::color(18);
    green.setAlphaF(static_cast<float>(*alpha));
    badge_->setStyleSheet(QString("color: %1; font-size: 13px; font-weight: 700;")
                              .arg(green.name(QColor::HexArgb)));
    badge_->setText(QString("+%1").arg(view_.words_added));
  }
  badge_->setVisible(alpha.has_value());

  tasks_->setText(q(format_count(view_.tasks_done, en) + "/" + format_count(view_.tasks_total, en)));
  tasks_label_->setText(i18n::tr("tâches", "tasks"));

  toast_->setVisible(view_.toast.has_value());
  if (view_.toast) toast_text_->set_text(q(view_.toast->text));

  const std::string line = view_.sync_status_line();
  sync_->setVisible(!line.empty());
  sync_text_->set_text(q(line));
  // fit() comes first because it can change the toast's width, which the mask made by restack()
  // follows.
  fit();
  restack();
}

}  // namespace ui::app

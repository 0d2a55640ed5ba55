/*
 * Shows the word and task counts at the left, and the toast and sync line at the right, all read
 * from the session by refresh. After each refresh or resize, fit shares the width, restack settles
 * the bar's place among its siblings, and place_whole lays out the full text of a cut toast. An
 * event filter on the parent and its child widgets calls restack when one of them moves, shows,
 * hides or changes order. The full text is a child of the bar's parent rather than of the bar, so
 * it can extend above it.
 */
#include "ui/window/status_bar.hpp"

#include <QChildEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include "store/i18n.hpp"
#include "ui/window/moravel.hpp"
#include "ui/ground/qt_text.hpp"
#include "ui/ground/theme.hpp"
#include "ui/ground/widgets.hpp"

namespace ui::window {

namespace {

// The pixmap is drawn for the label's pixel ratio at this moment and is not redrawn later; the
// fixed size is in logical px.
QLabel* icon_label(const char* name, int size, const QColor& colour) {
  auto* label = new QLabel;
  label->setPixmap(ground::theme::icon(name, size, colour, label->devicePixelRatioF()));
  label->setFixedSize(size, size);
  return label;
}

// HexArgb writes the alpha as well, so a translucent colour keeps its transparency in the style
// sheet.
QString text_style(const QColor& colour, bool bold) {
  return QString("color: %1; font-size: 13px;%2").arg(colour.name(QColor::HexArgb), bold ? " font-weight: 700;" : "");
}

// Plain text keeps Qt from reading markup into what is shown.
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

QHBoxLayout* group(QHBoxLayout* bar) {
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  row->setContentsMargins(0, 0, 0, 0);
  bar->addLayout(row);
  return row;
}

}  // namespace

StatusBar::StatusBar(Moravel& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName("barre");
  setFixedHeight(34);
  auto* bar = new QHBoxLayout(this);
  // The 1 px at the top leaves room for the line drawn by paintEvent.
  bar->setContentsMargins(16, 1, 16, 0);
  bar->setSpacing(18);

  // The two group layouts are kept because fit subtracts their widths from the bar's.
  auto* words = words_group_ = group(bar);
  words->addWidget(icon_label("pencil", 14, ground::theme::color(15)));
  words->addWidget(words_ = text_label("mots", ground::theme::color(10), true));
  words->addWidget(words_label_ = text_label("mots-libelle", ground::theme::color(12), false));
  words->addWidget(badge_ = text_label("mots-ajoutes", ground::theme::color(18), true));

  auto* tasks = tasks_group_ = group(bar);
  tasks->addWidget(icon_label("square-check", 14, ground::theme::color(18)));
  tasks->addWidget(tasks_ = text_label("taches-faites", ground::theme::color(10), true));
  tasks->addWidget(tasks_label_ = text_label("taches-libelle", ground::theme::color(12), false));

  bar->addStretch(1);

  toast_ = new QFrame;
  toast_->setObjectName("toast");
  toast_->setAttribute(Qt::WA_StyledBackground);
  toast_->setStyleSheet(
      QString("QFrame#toast { background: %1; border-radius: 6px; }").arg(ground::theme::color(6).name()));
  auto* toast_row = new QHBoxLayout(toast_);
  toast_row->setContentsMargins(10, 2, 10, 2);
  toast_row->addWidget(toast_text_ = eliding_label("toast-texte", ground::theme::color(10)));
  // A chip centred in the bar, as high as its text and its 2 px above and below.
  bar->addWidget(toast_, 0, Qt::AlignVCenter);
  toast_->installEventFilter(this);

  sync_ = new QWidget;
  sync_->setObjectName("synchro");
  auto* sync_row = new QHBoxLayout(sync_);
  sync_row->setContentsMargins(0, 0, 0, 0);
  sync_row->setSpacing(6);
  sync_row->addWidget(icon_label("refresh-cw", 12, ground::theme::color(12)));
  sync_row->addWidget(sync_text_ = eliding_label("synchro-texte", ground::theme::color(12)));
  bar->addWidget(sync_);

  // The whole text of a cut toast: a sibling of the bar, laid above it when asked for.
  whole_ = new QScrollArea;
  whole_->setObjectName("toast-entier");
  whole_->setFrameShape(QFrame::NoFrame);
  whole_->setWidgetResizable(true);
  whole_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  whole_->setAttribute(Qt::WA_StyledBackground);
  whole_->setStyleSheet(
      QString("QScrollArea#toast-entier { background: %1; border-radius: 6px; }").arg(ground::theme::color(6).name()));
  whole_->viewport()->setAutoFillBackground(false);
  whole_text_ = new QLabel;
  whole_text_->setObjectName("toast-entier-texte");
  whole_text_->setTextFormat(Qt::PlainText);
  whole_text_->setWordWrap(true);
  whole_text_->setContentsMargins(10, 6, 10, 6);
  whole_text_->setStyleSheet(text_style(ground::theme::color(10), false) + " background: transparent;");
  whole_->setWidget(whole_text_);
  whole_->setCursor(Qt::PointingHandCursor);
  whole_->hide();
  whole_text_->installEventFilter(this);
  // The base constructor set the parent before this class could receive events, so the parent is
  // watched here by hand.
  if (parent) watch(parent);
  refresh();
}

// With a parent, the whole text is deleted by that parent and whole_ may already be null here.
StatusBar::~StatusBar() {
  // A whole text that never found the bar's parent is the bar's own.
  if (whole_ && !whole_->parent()) delete whole_.data();
}

// The bar takes the width its window has and never asks for more.
QSize StatusBar::sizeHint() const { return {0, 34}; }
QSize StatusBar::minimumSizeHint() const { return {0, 34}; }

void StatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ground::theme::color(1));
  p.fillRect(QRect(0, 0, width(), 1), ground::theme::color(8));
}

void StatusBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fit();
  restack();
  place_whole();
}

// When ParentChange arrives, parentWidget() is already the new parent, or null if the bar was
// taken out.
bool StatusBar::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange && parentWidget() != watched_parent_) {
    watch(parentWidget());
    restack();
  }
  return QWidget::event(event);
}

// Moves the filters and the whole text from the old parent to the new one. A null parent leaves
// the whole text without an owner, the case the destructor handles.
void StatusBar::watch(QObject* parent) {
  if (watched_parent_) {
    watched_parent_->removeEventFilter(this);
    for (QObject* child : watched_parent_->children()) child->removeEventFilter(this);
  }
  watched_parent_ = qobject_cast<QWidget*>(parent);
  if (whole_) whole_->setParent(watched_parent_);
  if (!watched_parent_) return;
  watched_parent_->installEventFilter(this);
  for (QObject* child : watched_parent_->children())
    if (child != this && child->isWidgetType()) child->installEventFilter(this);
}

// Handles the pointer on the toast and the whole text first, then changes among the siblings. The
// toast's own show, hide, move and resize also go on to restack, so the mask follows the chip;
// events of the whole text's label stop halfway.
bool StatusBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == toast_ || watched == whole_text_) {
    switch (event->type()) {
      case QEvent::Enter:
        if (watched == toast_) app_.toast.hover(true);
        break;
      case QEvent::Leave:
        if (watched == toast_) app_.toast.hover(false);
        break;
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
        // A click on a cut toast opens its whole text; one on the whole text, or on the toast
        // again, closes it.
        if (watched == whole_text_ || app_.toast.whole()) {
          app_.show_toast_whole(false);
        } else if (toast_text_->shown() != toast_text_->text()) {
          app_.show_toast_whole(true);
        } else {
          // An uncut toast has nothing more to show, so the click is left to Qt.
          break;
        }
        return true;
      default: break;
    }
    if (watched == whole_text_) return QWidget::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::ChildAdded:
      if (watched == watched_parent_) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        // ChildAdded can come while the child is still being constructed; isWidgetType is already
        // reliable then.
        if (child != this && child->isWidgetType()) child->installEventFilter(this);
      }
      break;
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ZOrderChange:
      if (watched != watched_parent_) restack();
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

namespace {

// The parent's topmost child widget other than `skip`.
QWidget* top_child(QWidget* parent, const QWidget* skip) {
  const QObjectList& children = parent->children();
  // Qt keeps child widgets in stacking order, the last on top, so the search runs backwards.
  // Dialogs and other windows are skipped, as they do not stack within the parent.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    auto* w = qobject_cast<QWidget*>(*it);
    if (w && w != skip && !w->isWindow()) return w;
  }
  return nullptr;
}

}  // namespace

// Picks the bar's place: with nothing over it, it is unmasked and keeps its order; covered without
// a toast, it goes to the bottom; covered with a toast, it is raised with only the chip left
// visible. The order is changed only when it is wrong, because raising the whole text sends an
// event that leads back here.
void StatusBar::restack() {
  QWidget* parent = parentWidget();
  if (!parent) return;
  bool covered = false;
  for (QObject* child : parent->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    // isVisibleTo(parent) also counts siblings that will show with a parent still hidden.
    if (w && w != this && w != whole_ && !w->isWindow() && w->isVisibleTo(parent) &&
        w->geometry().intersects(geometry())) {
      covered = true;
      break;
    }
  }
  const bool lift = covered && !toast_->isHidden();
  if (lift) {
    // Only the chip is lifted: the rest of the bar is masked away, so the pointer reaches what
    // lies over the bar there and the chip itself can be pointed at and clicked.
    QPainterPath chip;
    // The toast is a child of the bar, so its geometry is already in the mask's coordinates; the
    // radius 6 matches its style sheet.
    chip.addRoundedRect(QRectF(toast_->geometry()), 6, 6);
    setMask(QRegion(chip.toFillPolygon().toPolygon()));
    // The whole text is left out of the comparison, since it belongs above the bar.
    if (top_child(parent, whole_) != this) raise();
  } else {
    if (!mask().isEmpty()) clearMask();
    if (covered && parent->children().first() != this) lower();
  }
  if (whole_ && !whole_->isHidden() && top_child(parent, nullptr) != whole_) whole_->raise();
}

void StatusBar::place_whole() {
  QWidget* parent = whole_ ? whole_->parentWidget() : nullptr;
  const bool open = parent && app_.toast.shown() && app_.toast.whole() && !toast_->isHidden();
  if (!open) {
    if (whole_ && !whole_->isHidden()) whole_->hide();
    return;
  }
  whole_text_->setText(toast_text_->text());
  // Applies the style sheet's font now, so the measurements below use the 13 px text.
  whole_text_->ensurePolished();
  // As wide as the text up to the window's width less 8 px each side (and 560 px at most), as
  // high as its lines up to the room above the bar (it scrolls beyond); its right edge under the
  // chip's when it can.
  constexpr int kMargin = 8, kMaxWidth = 560;
  const QMargins m = whole_text_->contentsMargins();
  const int natural = whole_text_->fontMetrics().horizontalAdvance(whole_text_->text()) + m.left() + m.right() + 2;
  // In a parent 400 px wide, a text needing 722 px gets min(722, 384, 560) = 384 px and wraps.
  const int w = std::max(0, std::min({natural, parent->width() - 2 * kMargin, kMaxWidth}));
  const int bar_top = geometry().top();
  // With the bar's top at 800 the room is 784; a text filling it starts at 800 - 6 - 784 = 10.
  const int room = std::max(0, bar_top - 2 * kMargin);
  const int h = std::min(whole_text_->heightForWidth(w), room);
  const int chip_right = toast_->mapTo(parent, QPoint(toast_->width(), 0)).x();
  // In a parent 1000 px wide with w = 560, a chip ending at 900 gives x = 340, while one ending at
  // 400 gives -160, raised to 8. The inner max keeps the upper bound from falling below the lower
  // one, which std::clamp does not allow.
  const int x = std::clamp(chip_right - w, kMargin, std::max(kMargin, parent->width() - kMargin - w));
  whole_->setGeometry(x, bar_top - 6 - h, w, h);
  if (whole_->isHidden()) whole_->show();
  restack();
}

// Caps the toast and sync widths to what the two count groups leave. It reads isHidden, so
// visibility must be set before it is called.
void StatusBar::fit() {
  const QMargins margins = layout()->contentsMargins();
  const int gap = static_cast<QHBoxLayout*>(layout())->spacing();
  const bool toast = !toast_->isHidden();
  const bool sync = !sync_->isHidden();
  const int items = 2 + toast + sync;
  // With both shown there are 4 items and 3 gaps of 18: a bar of 1000 px with groups of 120 and 80
  // leaves 1000 - 32 - 200 - 54 = 714.
  const int room = width() - margins.left() - margins.right() - words_group_->sizeHint().width() -
                   tasks_group_->sizeHint().width() - gap * (items - 1);
  const auto [toast_width, sync_width] =
      share_status_room(room, toast ? toast_->sizeHint().width() : 0, sync ? sync_->sizeHint().width() : 0);
  // The cap does not go below the minimum size hint, even when the share is smaller.
  toast_->setMaximumWidth(std::max(toast_width, toast_->minimumSizeHint().width()));
  sync_->setMaximumWidth(std::max(sync_width, sync_->minimumSizeHint().width()));
}

// Copies the session's state into the labels, then redoes the layout. The badge's age is taken
// from the clock at each call, so its fade advances only as refresh is called again.
void StatusBar::refresh() {
  const bool en = i18n::is_english();
  const uint64_t words = shown_count(app_.counter.words_shown);
  words_->setText(q(format_count(words, en)));
  words_label_->setText(q(count_noun(words, en, "mot", "mots", "word", "words")));
  std::optional<double> alpha;
  if (app_.counter.words_added_at)
    alpha = badge_alpha(std::chrono::duration<double>(Clock::now() - *app_.counter.words_added_at).count());
  if (alpha) {
    QColor green = ground::theme::color(18);
    green.setAlphaF(static_cast<float>(*alpha));
    badge_->setStyleSheet(QString("color: %1; font-size: 13px; font-weight: 700;").arg(green.name(QColor::HexArgb)));
    badge_->setText(QString("+%1").arg(app_.counter.words_added));
  }
  // No time of adding, or no alpha for its age, hides the badge.
  badge_->setVisible(alpha.has_value());

  tasks_->setText(q(format_count(app_.counter.tasks_done, en) + "/" + format_count(app_.counter.tasks_total, en)));
  // The noun agrees with the total, not with the number done.
  tasks_label_->setText(q(count_noun(app_.counter.tasks_total, en, "tâche", "tâches", "task", "tasks")));

  toast_->setVisible(app_.toast.shown().has_value());
  if (app_.toast.shown()) toast_text_->set_text(q(app_.toast.shown()->text));
  // With the toast gone the hover is cleared here, without relying on a Leave event.
  if (!app_.toast.shown()) app_.toast.hover(false);

  const std::string line = app_.settings().sync_status_line();
  sync_->setVisible(!line.empty());
  sync_text_->set_text(q(line));
  // Widths come first, then the stacking, then the whole text, which is placed from the chip's
  // position.
  fit();
  restack();
  place_whole();
}

}  // namespace ui::window

#include "ui/window/root_layout.hpp"
#include "ui/ground/qt_text.hpp"

#include <QAction>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "store/i18n.hpp"
#include "ui/settings/state.hpp"
#include "ui/window/moravel.hpp"
#include "ui/window/narrow.hpp"
#include "ui/window/narrow_logic.hpp"
#include "ui/window/nav_rail.hpp"
#include "ui/window/screens.hpp"
#include "ui/photos/viewer.hpp"
#include "ui/window/status_bar.hpp"
#include "ui/ground/theme.hpp"

namespace ui::window {

namespace {

// Renders counted while MORAVEL_DEBUG_RENDERS is set.
std::atomic<uint64_t> render_count{0};

std::string debug_duration(std::chrono::steady_clock::duration d) {
  const double us = std::chrono::duration<double, std::micro>(d).count();
  if (us >= 1000) return fmt::format("{:.3f}ms", us / 1000);
  return fmt::format("{:.1f}µs", us);
}

}  // namespace

RootLayout::RootLayout(Moravel& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName("moravel");
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QString("QWidget#moravel { background: %1; color: %2; }")
                    .arg(ground::theme::color(1).name(), ground::theme::color(11).name()));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  header_ = new NarrowHeader(app_);
  header_->hide();
  root->addWidget(header_);

  auto* main = main_ = new QHBoxLayout;
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);
  rail_ = new NavRail(app_);
  main->addWidget(rail_);
  content_ = new QWidget;
  content_->setObjectName("contenu");
  content_->installEventFilter(this);
  // The screens take the width the person gave the window: what a screen would need beyond it
  // gives way inside the screen, it never makes the window wider.
  content_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* content = new QVBoxLayout(content_);
  content->setContentsMargins(0, 8, 8, 8);
  card_ = new QFrame;
  card_->setObjectName("carte");
  card_->setAttribute(Qt::WA_StyledBackground);
  card_->setStyleSheet(
      QString("QFrame#carte { background: %1; border-radius: 12px; }").arg(ground::theme::color(3).name()));
  card_->installEventFilter(this);
  auto* card = new QVBoxLayout(card_);
  card->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget;
  stack_->setObjectName("ecran");
  card->addWidget(stack_);
  content->addWidget(card_);
  main->addWidget(content_, 1);
  root->addLayout(main, 1);

  status_ = new StatusBar(app_);
  root->addWidget(status_);

  unreadable_ = new QLabel;
  unreadable_->setObjectName("notes-illisibles");
  unreadable_->setTextFormat(Qt::PlainText);
  unreadable_->setWordWrap(true);
  unreadable_->setAlignment(Qt::AlignCenter);
  unreadable_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  unreadable_->setContentsMargins(48, 48, 48, 48);
  unreadable_->setStyleSheet(QString("color: %1; font-size: 15px;").arg(ground::theme::color(11).name()));
  unreadable_->hide();
  root->addWidget(unreadable_, 1);

  fab_ = new NewNoteButton(app_, content_);
  fab_->hide();
  drawer_ = new Drawer(app_, content_);

  for (const Screen& row : screens()) {
    QWidget* w = row.make(app_, nullptr);
    w->setObjectName(q(row.id));
    screens_.push_back(w);
    stack_->addWidget(w);
  }

  auto* add = new QAction(i18n::tr("Nouvelle note", "New note"), this);
  add->setObjectName("action-nouvelle");
  add->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  // The whole window: a screen with nothing that takes the focus (the narrow Timeline) still
  // answers the keys.
  add->setShortcutContext(Qt::WindowShortcut);
  connect(add, &QAction::triggered, this, [this] { app_.editing().new_note(); });
  addAction(add);
  auto* search = new QAction(i18n::tr("Rechercher", "Search"), this);
  search->setObjectName("action-recherche");
  search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  search->setShortcutContext(Qt::WindowShortcut);
  connect(search, &QAction::triggered, this, [this] { app_.focus_search(); });
  addAction(search);

  connect(&app_, &Moravel::changed, this, [this](Changes what) {
    // The screens, the rail and the header follow the screens' state and the notes (a note
    // opened or closed is said with everything); what changes only in the open note's editor
    // (its scroll, its questions, its tasks shown) is the Notes screen's own; what only the
    // status bar shows redraws the status bar alone.
    if (what.any(Change::Screen | Change::Notes))
      render();
    else if (what.any(Change::Toast | Change::Sync | Change::Counter | Change::Clock))
      status_->refresh();
  });
  // The photo viewer and the scribble editor lie over everything.
  ui::photos::install_overlays(this, app_, app_.photos(), app_.scribble());
  render();
}

QWidget* RootLayout::screen(View v) const { return screens_[static_cast<std::size_t>(screen_of(v).view)]; }

void RootLayout::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update_narrow();
}

bool RootLayout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == card_ && event->type() == QEvent::Resize) {
    // Clip the screens inside the card to its rounded corners (the narrow layout has none).
    if (app_.narrow) {
      card_->clearMask();
    } else {
      QPainterPath path;
      path.addRoundedRect(QRectF(card_->rect()), 12, 12);
      card_->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
  }
  if (watched == content_ && event->type() == QEvent::Resize) {
    fab_->place();
    if (drawer_->isVisible()) drawer_->refresh();
  }
  return QWidget::eventFilter(watched, event);
}

void RootLayout::update_narrow() { app_.set_narrow(is_narrow(width())); }

void RootLayout::arrange() {
  const bool narrow = app_.narrow;
  const bool show_rail = !narrow || app_.drawer_open();
  if (narrow && app_.drawer_open()) {
    drawer_->hold(rail_);
  } else if (main_->indexOf(rail_) < 0) {
    main_->insertWidget(0, rail_);
  }
  rail_->setVisible(show_rail);
  if (show_rail) rail_->refresh();

  header_->setVisible(narrow);
  if (narrow) header_->refresh();
  if (laid_out_narrow_ != narrow) {
    // The narrow layout's screen fills the content area: no margin, no rounded card. Restyled
    // only on a switch, since a new style sheet polishes the whole screen again.
    laid_out_narrow_ = narrow;
    content_->layout()->setContentsMargins(0, narrow ? 0 : 8, narrow ? 0 : 8, narrow ? 0 : 8);
    card_->setStyleSheet(QString("QFrame#carte { background: %1; border-radius: %2px; }")
                             .arg(ground::theme::color(3).name())
                             .arg(narrow ? 0 : 12));
    if (narrow) {
      card_->clearMask();
    } else {
      QPainterPath path;
      path.addRoundedRect(QRectF(card_->rect()), 12, 12);
      card_->setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
  }

  const bool editor = narrow_editor_shown(app_.screen, app_.narrow_editor, app_.current().has_value());
  const bool fab = narrow && !editor;
  // The floating button has a band of its own under the screen, so that it never lies over a
  // row's text or a control at the bottom of the screen.
  const int band = fab ? fab_->height() + 2 * NewNoteButton::kInset : 0;
  if (QLayout* l = content_->layout(); l->contentsMargins().bottom() != (narrow ? band : 8))
    l->setContentsMargins(0, narrow ? 0 : 8, narrow ? 0 : 8, narrow ? band : 8);
  fab_->setVisible(fab);
  if (fab_->isVisible()) fab_->place();
  drawer_->setVisible(narrow && app_.drawer_open());
  if (drawer_->isVisible()) drawer_->refresh();

  if (white_icon_ != app_.settings().white_icon()) {
    white_icon_ = !white_icon_;
    if (window()) window()->setWindowIcon(app_window_icon(white_icon_));
  }
}

bool RootLayout::show_read_failure() {
  const bool failed = app_.mirror.read_failure().has_value();
  if (failed)
    unreadable_->setText(QString::fromStdString(
        unreadable_store_text(app_.store.dir().string(), *app_.mirror.read_failure(), i18n::is_english())));
  if (failed != failure_shown_) {
    failure_shown_ = failed;
    // Nothing of the screens can be reached meanwhile: no edit, no key, no setting is written.
    // The rail, the header, the button and the drawer come back with the next arrange().
    if (failed)
      for (QWidget* w : std::initializer_list<QWidget*>{header_, rail_, fab_, drawer_}) w->hide();
    content_->setVisible(!failed);
    status_->setVisible(!failed);
    unreadable_->setVisible(failed);
    for (QAction* a : actions()) a->setEnabled(!failed);
  }
  return failed;
}

void RootLayout::render() {
  const bool trace = std::getenv("MORAVEL_DEBUG_RENDERS") != nullptr;
  if (trace) {
    const uint64_t n = render_count++;
    if (n % 50 == 0)
      std::fprintf(stderr, "render #%llu at %s\n", static_cast<unsigned long long>(n),
                   QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8().constData());
  }
  if (show_read_failure()) return;
  update_narrow();
  const auto start = std::chrono::steady_clock::now();
  stack_->setCurrentWidget(screen(app_.screen));
  status_->refresh();
  arrange();
  if (trace)
    std::fprintf(stderr, "render %s in %s\n", std::string(view_name(app_.screen)).c_str(),
                 debug_duration(std::chrono::steady_clock::now() - start).c_str());
}

}  // namespace ui::window

#include "ui/ai/panel.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "base/timeutil.hpp"
#include "remember/remember.hpp"
#include "store/i18n.hpp"
#include "ui/ai/badge.hpp"
#include "ui/ai/logic.hpp"
#include "ui/ai/state.hpp"
#include "ui/ground/session.hpp"
#include "ui/ground/qt_text.hpp"
#include "ui/ground/theme.hpp"
#include "ui/ground/widgets.hpp"

namespace ui::ai {

namespace {

constexpr int kButton = 46;
constexpr int kPanelWidth = 460;
constexpr int kPanelMaxHeight = 420;
constexpr int kInset = 18;  // from the page's top and right edges

double smoothstep(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x * x * (3 - 2 * x);
}

// The steps the pulses are drawn in. The button wakes only when the step changes, at most every
// kShortestStepMs: about 9 times a second for the glow.
constexpr int kLevels = 8;
constexpr int kShortestStepMs = 60;
constexpr int kGlowPeriod = 1600;
constexpr int kBusyPeriod = 900;

// Set while the layer takes its picture of what lies beneath the glowing button: the button,
// its glow and its icon then draw nothing.
bool g_taking_backdrop = false;

class Sparkle : public QWidget {
 public:
  Sparkle(double opacity, int size, QWidget* parent) : QWidget(parent), opacity_(opacity), size_(size) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // Whether the opacity changed; `quiet`: the caller repaints instead.
  bool set_opacity(double o, bool quiet = false) {
    if (o == opacity_) return false;
    opacity_ = o;
    if (!quiet) update();
    return true;
  }
  double opacity() const { return opacity_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (g_taking_backdrop) return;
    QPainter p(this);
    p.setOpacity(opacity_);
    const QPixmap icon = ground::theme::icon("moravel-etincelles", size_, QColor(255, 255, 255), devicePixelRatioF());
    p.drawPixmap(QPointF((width() - size_) / 2.0, (height() - size_) / 2.0), icon);
  }

 private:
  double opacity_;
  int size_;
};

// The glowing ring of new points. The rings of each step of the glow are drawn once into a
// picture and reused: the glow changes for as long as the points stay new.
class Halo : public QWidget {
 public:
  explicit Halo(QWidget* parent) : QWidget(parent) {
    setObjectName("contexte-halo");
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // Whether the drawn step changed; `quiet`: the caller repaints instead.
  bool set_level(int level, bool quiet = false) {
    level = std::clamp(level, 0, kLevels - 1);
    if (level == level_) return false;
    level_ = level;
    if (!quiet) update();
    return true;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (g_taking_backdrop) return;
    const qreal dpr = devicePixelRatioF();
    if (cache_size_ != size() || cache_dpr_ != dpr) {
      levels_.assign(kLevels, QPixmap());
      cache_size_ = size();
      cache_dpr_ = dpr;
    }
    QPixmap& picture = levels_[static_cast<std::size_t>(level_)];
    if (picture.isNull()) picture = draw(static_cast<double>(level_) / (kLevels - 1), dpr);
    QPainter(this).drawPixmap(0, 0, picture);
  }

 private:
  QPixmap draw(double s, qreal dpr) const {
    QPixmap picture(size() * dpr);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    const double blur = 6 + 12 * s;
    const double alpha = 0.1 + 0.35 * s;
    // A white glow inside the circle, made of a few fading rings.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    for (int i = 0; i < 6; ++i) {
      QColor c(255, 255, 255);
      c.setAlphaF(static_cast<float>(alpha * (1.0 - i / 6.0) * 0.5));
      p.setPen(QPen(c, blur / 6));
      p.drawEllipse(r.adjusted(i * blur / 12, i * blur / 12, -i * blur / 12, -i * blur / 12));
    }
    return picture;
  }

  int level_ = 0;
  std::vector<QPixmap> levels_;
  QSize cache_size_;
  qreal cache_dpr_ = 0;
};

}  // namespace

double pop_scale(double t) {
  t = std::clamp(t, 0.0, 1.0);
  if (t < 0.45) {
    const double u = 1 - t / 0.45;
    return 1.25 * (1 - u * u);
  }
  if (t < 0.72) return 1.25 - 0.3 * smoothstep((t - 0.45) / 0.27);
  return 0.95 + 0.05 * smoothstep((t - 0.72) / 0.28);
}

QWidget* sparkle_icon(double opacity, QWidget* parent) { return new Sparkle(opacity, 22, parent); }

QPushButton* point_action_button(const QString& id, std::string_view icon, const QString& label, QWidget* parent) {
  auto* b = new QPushButton(label, parent);
  b->setObjectName(id);
  b->setCursor(Qt::PointingHandCursor);
  b->setFlat(true);
  b->setIcon(QIcon(ground::theme::icon(icon, 15, QColor(0x8e, 0x8e, 0x93), 2.0)));
  b->setIconSize(QSize(15, 15));
  b->setStyleSheet(QString("QPushButton#%1 { background: transparent; color: #c7c7cc; border: none;"
                           " border-radius: 10px; padding: 3px 8px; font-size: 12px; }"
                           " QPushButton#%1:hover { background: #2e2e30; }")
                       .arg(id));
  return b;
}

// The round button: its look follows (open, busy, seen); it animates only while busy or new.
class SparkleButton : public QWidget {
 public:
  SparkleButton(QWidget* parent) : QWidget(parent) {
    setObjectName("contexte-bouton");
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    halo_ = new Halo(this);
    icon_ = new Sparkle(1, 22, this);
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, [this] { animate(); });
    clock_.start();
  }
  void set_state(bool open, bool busy, bool seen) {
    const bool same = drawn_ && open == open_ && busy == busy_ && seen == seen_;
    drawn_ = true;
    open_ = open;
    busy_ = busy;
    seen_ = seen;
    halo_->setVisible(!busy && !seen);
    icon_->setObjectName(busy ? "contexte-occupe" : !seen ? "contexte-brille" : "");
    if (busy || !seen) {
      animate();
    } else {
      timer_->stop();
      icon_->set_opacity(0.95);
    }
    // The same look draws nothing anew: the pulse's own steps repaint what changes.
    if (!same) update();
  }
  bool busy() const { return busy_; }
  bool seen() const { return seen_; }
  std::function<void()> on_click;
  std::function<void()> on_step;  // just before a step of the glow is drawn over the kept picture
  // Before each step of the glow: the widget to repaint whole for the step (the layer, drawn
  // from its kept picture), or none: the ring and the icon then repaint themselves.
  std::function<QWidget*()> on_glow_frame;

 protected:
  void resizeEvent(QResizeEvent*) override {
    halo_->setGeometry(rect());
    icon_->setGeometry(rect());
  }
  void paintEvent(QPaintEvent*) override {
    if (g_taking_backdrop) return;
    // Drawn once per look and size: the glow above it repaints this button 30 times a second.
    const qreal dpr = devicePixelRatioF();
    const int look = (open_ ? 1 : 0) | (underMouse() ? 2 : 0);
    if (look != face_look_ || size() * dpr != face_.size()) {
      face_look_ = look;
      face_ = QPixmap(size() * dpr);
      face_.setDevicePixelRatio(dpr);
      face_.fill(Qt::transparent);
      QPainter p(&face_);
      p.setRenderHint(QPainter::Antialiasing);
      const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
      QColor bg = open_ ? QColor(0x2f, 0x6b, 0xff) : QColor::fromHslF(0, 0, 0.16);
      bg.setAlphaF(open_ ? 0.6f : 0.72f);
      if (underMouse()) bg = QColor::fromHslF(0, 0, 0.24, 0.78);
      p.setPen(Qt::NoPen);
      p.setBrush(bg);
      p.drawEllipse(r);
      QLinearGradient sheen(r.topLeft(), QPointF(r.left(), r.center().y()));
      sheen.setColorAt(0, QColor(255, 255, 255, 71));
      sheen.setColorAt(1, QColor(255, 255, 255, 0));
      p.setBrush(sheen);
      p.drawEllipse(r);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(QColor(255, 255, 255, 89), 1));
      p.drawEllipse(r);
    }
    QPainter(this).drawPixmap(0, 0, face_);
  }
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    e->accept();  // the click goes no further
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && on_click) on_click();
  }

 private:
  // Draws the pulse's current step and wakes again when the next one is due.
  void animate() {
    const qint64 ms = clock_.elapsed();
    const int period = busy_ ? kBusyPeriod : kGlowPeriod;
    const int level = pulse_level(ms, period, kLevels);
    const double s = static_cast<double>(level) / (kLevels - 1);
    if (busy_) {
      icon_->set_opacity(0.35 + 0.4 * s);
    } else if (!seen_) {
      QWidget* whole = on_glow_frame ? on_glow_frame() : nullptr;
      const bool ring_moved = halo_->set_level(level, whole != nullptr);
      const bool icon_moved = icon_->set_opacity(0.45 + 0.55 * s, whole != nullptr);
      // An opaque widget repainted whole is drawn on its own, at once: the window's tree is not
      // walked for it, nor does the loop take another turn.
      if (whole && (ring_moved || icon_moved)) {
        if (on_step) on_step();
        whole->repaint();
      }
    } else {
      return;
    }
    timer_->start(std::max(kShortestStepMs, ms_to_next_pulse_level(ms, period, kLevels)));
  }

  Halo* halo_;
  Sparkle* icon_;
  QTimer* timer_;
  QElapsedTimer clock_;
  bool open_ = false, busy_ = false, seen_ = false;
  bool drawn_ = false;  // set_state was called
  QPixmap face_;        // the button drawn for face_look_ (bit 0: open, bit 1: under the mouse)
  int face_look_ = -1;
};

MemoryLayer::MemoryLayer(ground::Session& session, AiState& ai, QWidget* page)
    : QWidget(page), session_(session), ai_(ai), page_(page) {
  setObjectName("place-memoire");
  pop_ = new QWidget(this);
  pop_->setFixedSize(kButton, kButton);
  button_ = new SparkleButton(pop_);
  button_->setGeometry(0, 0, kButton, kButton);
  button_->on_click = [this] {
    const std::string key = signature_;
    ai_.toggle_panel(key);
  };
  button_->on_glow_frame = [this]() -> QWidget* { return keep_backdrop() ? this : nullptr; };
  button_->on_step = [this] { frame_asked_ = true; };
  pop_anim_ = new QVariantAnimation(this);
  pop_anim_->setDuration(420);
  pop_anim_->setStartValue(0.0);
  pop_anim_->setEndValue(1.0);
  connect(pop_anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    const int s = static_cast<int>(std::lround(kButton * pop_scale(v.toDouble())));
    button_->setGeometry((kButton - s) / 2, (kButton - s) / 2, s, s);
  });

  panel_ = new QFrame(this);
  panel_->setObjectName("contexte-boite");
  panel_->setAttribute(Qt::WA_StyledBackground);
  panel_->setStyleSheet(
      "QFrame#contexte-boite { background: #2c2c2e; border: 1px solid #333335; border-radius: 14px; }");
  auto* shadow = new QGraphicsDropShadowEffect(panel_);
  shadow->setColor(QColor(0, 0, 0, 115));
  shadow->setOffset(0, 8);
  shadow->setBlurRadius(24);
  panel_->setGraphicsEffect(shadow);
  panel_->setFixedWidth(kPanelWidth);
  auto* pv = new QVBoxLayout(panel_);
  pv->setContentsMargins(12, 10, 12, 10);
  pv->setSpacing(8);
  auto* head = new QHBoxLayout;
  head->setSpacing(8);
  auto* star = new QLabel;
  star->setPixmap(ground::theme::icon("moravel-etincelles", 14, QColor(0x2f, 0x6b, 0xff), devicePixelRatioF()));
  head->addWidget(star);
  heading_ = new QLabel;
  heading_->setObjectName("contexte-titre");
  heading_->setStyleSheet("QLabel#contexte-titre { color: #ffffff; font-size: 12px; font-weight: 600; }");
  head->addWidget(heading_, 1);
  auto* close = new QPushButton;
  close->setObjectName("contexte-fermer");
  close->setCursor(Qt::PointingHandCursor);
  close->setFixedSize(28, 28);
  close->setIcon(QIcon(ground::theme::icon("x", 18, QColor(0x8e, 0x8e, 0x93), 2.0)));
  close->setIconSize(QSize(18, 18));
  close->setStyleSheet(
      "QPushButton#contexte-fermer { background: transparent; border: none; border-radius: 6px; }"
      " QPushButton#contexte-fermer:hover { background: #2e2e30; }");
  connect(close, &QPushButton::clicked, this, [this] { ai_.close_panel(); });
  head->addWidget(close);
  pv->addLayout(head);
  scroll_ = new QScrollArea;
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(
      "QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }");
  auto* holder = new QWidget;
  rows_ = new QVBoxLayout(holder);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(10);
  scroll_->setWidget(holder);
  pv->addWidget(scroll_);

  page_->installEventFilter(this);
  hide();
}

bool MemoryLayer::keep_backdrop() {
  QWidget* top = window();
  // What the window still has to lay out and draw is done first, on its own: when it reaches
  // under the layer, the layer's paint tells and the picture is taken again below.
  frame_asked_ = false;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::sendPostedEvents(top, QEvent::UpdateRequest);
  const Place place{mapTo(top, QPoint(0, 0)), size(), top->size(), devicePixelRatioF()};
  // Not while the title beneath is being typed in (its caret blinks under the button).
  const bool settled = !panel_->isVisibleTo(this) && pop_anim_->state() != QAbstractAnimation::Running &&
                       button_->geometry() == pop_->rect() && pop_->geometry() == rect() && !ai_.title_typed_in();
  if (testAttribute(Qt::WA_OpaquePaintEvent) && settled && place == backdrop_place_) return true;
  drop_backdrop();
  if (!settled) return false;
  QPixmap shot(size() * place.dpr);
  shot.setDevicePixelRatio(place.dpr);
  shot.fill(Qt::transparent);
  g_taking_backdrop = true;
  top->render(&shot, QPoint(), QRegion(QRect(place.at, size())), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  g_taking_backdrop = false;
  backdrop_ = std::move(shot);
  backdrop_place_ = place;
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  return true;
}

void MemoryLayer::drop_backdrop() {
  if (!testAttribute(Qt::WA_OpaquePaintEvent)) return;
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  backdrop_ = QPixmap();
}

void MemoryLayer::paintEvent(QPaintEvent* e) {
  if (g_taking_backdrop || !testAttribute(Qt::WA_OpaquePaintEvent)) return;
  QPainter(this).drawPixmap(0, 0, backdrop_);
  // Not a frame of the glow: something beneath may have changed. It shows through again from
  // the next paint on, and its picture is taken again at the next frame.
  if (!frame_asked_ || e->region() != QRegion(rect())) {
    drop_backdrop();
    update();
  }
  frame_asked_ = false;
}

int MemoryLayer::button_reach() { return kInset + kButton; }

void MemoryLayer::lie_in(QWidget* holder) {
  if (!holder || holder == parentWidget()) return;
  setParent(holder);
  holder->installEventFilter(this);
  hide();
}

bool MemoryLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == page_ || watched == parentWidget()) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
      if (isVisible()) place();
    } else if (watched == page_ && event->type() == QEvent::Hide && parentWidget() != page_) {
      hide();  // the page left the screen: so does what lies over its corner
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MemoryLayer::place() {
  const bool open = panel_->isVisibleTo(this);
  // The page's top right corner where the layer lies; the panel keeps 18 px inside what holds
  // the layer on both sides when that is narrower than it.
  const QPoint corner = page_->mapTo(parentWidget(), QPoint(page_->width(), 0));
  const int panel_w = std::clamp(corner.x() - 2 * kInset, kButton, kPanelWidth);
  int h = kButton;
  if (open) {
    if (panel_->width() != panel_w) panel_->setFixedWidth(panel_w);
    // The rows wrap their text: their height follows the panel's inner width.
    QWidget* holder = scroll_->widget();
    const int inner = panel_w - 24 - 2;
    QLayout* layout = holder->layout();
    int rows_h = layout->hasHeightForWidth() ? layout->totalHeightForWidth(inner) : -1;
    if (rows_h < 0) rows_h = layout->totalSizeHint().height();
    const int ph = std::min(kPanelMaxHeight, 10 + 28 + 8 + rows_h + 10 + 2);
    panel_->setFixedHeight(ph);
    h += 8 + ph;
  }
  const int w = open ? panel_w : kButton;
  pop_->move(w - kButton, 0);
  panel_->move(0, kButton + 8);
  setGeometry(corner.x() - kInset - w, corner.y() + kInset, w, h);
  raise();
}

void MemoryLayer::refresh() {
  // The view changed (or a second passed): what lies beneath may have changed with it.
  drop_backdrop();
  const store::Note* note = session_.current_note();
  if (!note) {
    button_shown_ = false;
    drawn_for_.clear();
    hide();
    return;
  }
  if (parentWidget() != page_ && !page_->isVisibleTo(parentWidget())) {
    hide();
    return;
  }
  const std::string id = note->id;
  const bool busy = ai_.jobs.contains(id);
  const auto points = ai_.visible_points(id);
  signature_ = ai::panel_signature(id, points);
  const bool seen = ai_.points_seen.contains(signature_);
  // A failed analysis of this note shows too: the button opens the panel that says why.
  const bool failed = !busy && points.empty() && ai_.error && ai_.error_note == id;
  button_shown_ = !points.empty() || busy || failed;
  if (!button_shown_) {
    drawn_for_.clear();
    hide();
    return;
  }
  pop_->setObjectName(QString::fromStdString("pop-" + id));
  if (drawn_for_ != id) {
    // The wrapper starts to be drawn: the pop-in plays once.
    drawn_for_ = id;
    pop_anim_->stop();
    pop_anim_->start();
  }
  button_->set_state(ai_.panel_open, busy, seen);
  panel_->setVisible(ai_.panel_open);
  if (ai_.panel_open) fill_panel(id, points, failed);
  show();
  place();
}

void MemoryLayer::fill_panel(const std::string& id, const std::vector<store::Point>& points, bool failed) {
  using i18n::tr;
  const bool english = i18n::is_english();
  const auto today = timeutil::today_local();
  const auto now = timeutil::local_time(timeutil::now_ms());
  std::string state =
      id + (english ? "|en|" : "|fr|") + timeutil::format_date(today) + std::to_string(now.hour * 60 + now.minute);
  for (const auto& p : points) state += "\n" + p.texte + "\t" + p.echeance + "\t" + p.genre;
  if (failed) state += "\nerror\t" + *ai_.error;
  heading_->setText(q(tr("À retenir", "Worth remembering")));
  if (state == panel_state_) return;
  panel_state_ = state;
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  if (points.empty()) {
    auto* line = new QLabel(q(failed ? *ai_.error : tr("Analyse en cours…", "Analysing…")));
    line->setObjectName(failed ? "contexte-erreur" : "contexte-attente");
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(failed);
    line->setStyleSheet(failed ? "QLabel#contexte-erreur { color: #ff453a; font-size: 13px; }"
                               : "QLabel#contexte-attente { color: #c7c7cc; font-size: 13px; }");
    rows_->addWidget(line);
    line->show();  // at once, so that the panel's height counts it now
    return;
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& point = points[i];
    auto* row = new QWidget;
    row->setObjectName(QString("contexte-point-%1").arg(i));
    auto* rv = new QVBoxLayout(row);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(6);
    auto* text = new QLabel(q(fmt::format("{} {}", kind_label(point.genre, english), point.texte)));
    text->setObjectName(QString("contexte-texte-%1").arg(i));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setStyleSheet(QString("QLabel#contexte-texte-%1 { color: #ffffff; font-size: 13px; }").arg(i));
    rv->addWidget(text);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(6);
    if (!point.echeance.empty())
      if (QWidget* badge = due_badge(point.echeance, today, now)) actions->addWidget(badge);
    const std::string key = store::point_key(id, point.texte);
    auto* done = point_action_button(QString("contexte-fait-%1").arg(i), "check", q(tr("Fait", "Done")));
    auto* later = point_action_button(QString("contexte-tard-%1").arg(i), "clock", q(tr("Plus tard", "Later")));
    connect(done, &QPushButton::clicked, this, [this, key] { ai_.set_point_mark(key, std::string("fait")); });
    connect(later, &QPushButton::clicked, this, [this, key] { ai_.set_point_mark(key, std::string("plus_tard")); });
    actions->addWidget(done);
    actions->addWidget(later);
    actions->addStretch(1);
    rv->addLayout(actions);
    rows_->addWidget(row);
    row->show();
  }
}

}  // namespace ui::ai

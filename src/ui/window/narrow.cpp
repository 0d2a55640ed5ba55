/*
 * Draws and runs the parts of the narrow layout: a header, a floating new-note button and a drawer
 * that slides the rail over the page. The widgets read the window's state when they refresh or
 * paint, and act by calling the window or its editing state. The drawer stacks a backdrop and a
 * panel; the panel records its place in the window and paints blurred shapes from the row bounds
 * kept there. Clicks beside the panel are handled by the backdrop, releases over it by an
 * application-wide event filter that is installed while the drawer is shown. Sizes are not
 * followed automatically: the drawer's refresh and the button's place must be called again when
 * the parent changes size.
 */
#include "ui/window/narrow.hpp"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

#include "store/i18n.hpp"
#include "ui/window/moravel.hpp"
#include "ui/window/narrow_logic.hpp"
#include "ui/ground/qt_text.hpp"
#include "ui/ground/theme.hpp"

namespace ui::window {

namespace {

// The colour comes as 0xRRGGBB and alpha runs from 0 to 1.
QColor rgba(uint32_t c, double alpha) {
  QColor colour = rgb(c);
  colour.setAlphaF(static_cast<float>(alpha));
  return colour;
}

// A soft blob: the box (shrunk by the 2 px negative spread) drawn in layers that grow from
// half the blur inside to half the blur outside, so its edge fades out like a blurred shadow.
void paint_blur_box(QPainter& p, const BlurBox& b) {
  constexpr int kLayers = 8;
  // The floor of 0 keeps a box under 4 px wide or high from getting a negative size; the outer
  // layers still give it a soft spot.
  const QRectF core(b.box.x + 2, b.box.y + 2, std::max(0.0, b.box.w - 4), std::max(0.0, b.box.h - 4));
  // Each layer carries an eighth of the alpha, and they add up where they overlap. With alpha 0.4
  // a layer has 0.05, and the middle, under all eight, reaches 1 - 0.95^8, about 0.34.
  QColor colour = rgba(b.rgb, b.alpha / kLayers);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  for (int i = 0; i < kLayers; ++i) {
    // Runs evenly from -blur/2 to +blur/2: for a blur of 14, layer 0 gives -7, layer 3 gives -1,
    // layer 4 gives 1 and layer 7 gives 7.
    const double grow = b.blur / 2 * (2.0 * i / (kLayers - 1) - 1.0);
    const QRectF r = core.adjusted(-grow, -grow, grow, grow);
    // Inner layers of a small box turn inside out and are skipped: a core 10 px high shrunk by 7
    // on both sides would be -4 high.
    if (r.width() <= 0 || r.height() <= 0) continue;
    // The corner radius grows with the layer, from 0 on the innermost to the full blur on the
    // outermost, but not past half of either side.
    const double radius = std::max(0.0, std::min({grow + b.blur / 2, r.width() / 2, r.height() / 2}));
    p.drawRoundedRect(r, radius, radius);
  }
}

// A shadow of the shape of `source` in `colour`: its alpha blurred as a shadow of blur radius
// `blur` is (a Gaussian of half that radius, made of three box passes each way).
QImage soft_shadow(const QImage& source, const QColor& colour, double blur) {
  // One known 32-bit format lets the scan lines be read as QRgb below; only the alpha of the
  // source is used.
  const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = image.width(), h = image.height();
  std::vector<float> alpha(static_cast<std::size_t>(w) * h), line;
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) alpha[static_cast<std::size_t>(y) * w + x] = qAlpha(row[x]) / 255.f;
  }
  const double sigma = blur / 2;
  // Three boxes of width 2r + 1 have together the variance ((2r + 1)^2 - 1) / 4; setting that
  // equal to sigma squared gives this r. A blur of 16 has sigma 8 and r = 7.52, rounded to 8; a
  // blur of 4 has sigma 2 and r = 1.56, rounded to 2.
  const int r = static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2));
  // One box pass over `count` values `step` apart from `first`; outside the picture is clear.
  auto pass = [&](std::size_t first, std::size_t step, int count) {
    // The values are copied out first, because alpha is overwritten while the moving sum still
    // needs the old ones.
    line.assign(static_cast<std::size_t>(count), 0.f);
    for (int i = 0; i < count; ++i) line[static_cast<std::size_t>(i)] = alpha[first + i * step];
    float sum = 0;
    // Only the first r values go in here; the loop adds value r at its first step, which completes
    // the window of position 0.
    for (int i = 0; i < r && i < count; ++i) sum += line[static_cast<std::size_t>(i)];
    for (int i = 0; i < count; ++i) {
      // The sum slides along, so the cost does not grow with r. With r = 2, position 3 takes in
      // value 5 and drops value 0, leaving values 1 to 5.
      if (i + r < count) sum += line[static_cast<std::size_t>(i + r)];
      if (i - r - 1 >= 0) sum -= line[static_cast<std::size_t>(i - r - 1)];
      // Divides by the full width even near the edges, so the missing neighbours count as clear
      // and the shadow fades there.
      alpha[first + i * step] = sum / static_cast<float>(2 * r + 1);
    }
  };
  if (r > 0)
    for (int round = 0; round < 3; ++round) {
      for (int y = 0; y < h; ++y) pass(static_cast<std::size_t>(y) * w, 1, w);
      // A column is the same pass begun at x, with a step of one whole row.
      for (int x = 0; x < w; ++x) pass(static_cast<std::size_t>(x), static_cast<std::size_t>(w), h);
    }
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // The clamp removes what rounding in the running sums may have pushed past 0 or 1.
      const float a = std::clamp(alpha[static_cast<std::size_t>(y) * w + x], 0.f, 1.f) * colour.alphaF();
      // The format is premultiplied, so the colour channels are scaled by the alpha too: white at
      // 0.20 under full cover gives 51 in all four.
      row[x] = qRgba(qRound(colour.red() * a), qRound(colour.green() * a), qRound(colour.blue() * a), qRound(255 * a));
    }
  }
  return out;
}

// The floating button's two shadows around its rounded box, drawn outside the box only (through
// the translucent glass they would cloud it): white at 20 % all round, blurred 4 px, and over it
// black at 40 %, 4 px lower, blurred 16 px. They are made again only when the size changes.
class ButtonShadows : public QGraphicsEffect {
 public:
  // The radius is in logical pixels; draw scales it by the device ratio.
  ButtonShadows(double radius, QObject* parent) : QGraphicsEffect(parent), radius_(radius) {}
  // Three passes of box radius 8 spread the larger shadow by 24 px, and it lies 4 px lower, hence
  // 28 at the bottom. Smaller margins would cut it off.
  QRectF boundingRectFor(const QRectF& rect) const override { return rect.adjusted(-24, -24, 24, 28); }

 protected:
  void draw(QPainter* painter) override {
    QPoint offset;
    // The padding makes the picture as large as boundingRectFor asks, which leaves room around the
    // button for the shadows.
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (source.isNull()) return;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The button's box inside the padded picture, in device pixels.
    const QRectF box = sourceBoundingRect(Qt::DeviceCoordinates).translated(-offset);
    QPainterPath shape;
    shape.addRoundedRect(box, radius_ * ratio, radius_ * ratio);
    // The box is compared as well as the size, since it can shift inside a picture of unchanged
    // size. Repaints for hover or press find both equal and reuse the shadows.
    if (source.size() != made_for_ || box != made_box_) {
      QImage mask(source.size(), QImage::Format_ARGB32_Premultiplied);
      mask.fill(Qt::transparent);
      QPainter m(&mask);
      m.setRenderHint(QPainter::Antialiasing);
      // The mask is the opaque box shape, not the button's own picture, so the translucent glass
      // does not thin the shadows. Its black is not used; soft_shadow brings the colour.
      m.fillPath(shape, Qt::black);
      m.end();
      glow_ = soft_shadow(mask, rgba(0xffffff, 0.20), 4 * ratio);
      drop_ = soft_shadow(mask, rgba(0x000000, 0.40), 16 * ratio);
      made_for_ = source.size();
      made_box_ = box;
    }
    const QTransform kept = painter->worldTransform();
    // The picture is in device pixels, so the painter's transform is replaced by a plain shift to
    // its place; otherwise it would be scaled or moved twice.
    painter->setWorldTransform(QTransform::fromTranslate(offset.x(), offset.y()));
    painter->save();
    QPainterPath outside;
    outside.addRect(QRectF(QPointF(0, 0), QSizeF(source.size())));
    painter->setClipPath(outside.subtracted(shape), Qt::IntersectClip);
    painter->drawImage(QPointF(0, 0), glow_);
    painter->drawImage(QPointF(0, 4 * ratio), drop_);
    painter->restore();
    // Drawn after the restore, because the clip for the shadows leaves out the very area of the
    // button.
    painter->drawPixmap(QPointF(0, 0), source);
    painter->setWorldTransform(kept);
  }

 private:
  double radius_;
  QImage glow_, drop_;
  QSize made_for_;
  QRectF made_box_;
};

// The darkened area around the panel; a click closes the drawer.
class Backdrop : public QWidget {
 public:
  Backdrop(Moravel& app, QWidget* parent) : QWidget(parent), app_(app) {
    // Without a system background the page stays visible through the translucent fill.
    setObjectName("tiroir-fond");
    setAttribute(Qt::WA_NoSystemBackground);
  }
  // Only a starting value: Drawer::refresh sets the panel's real width, where the shadow has to
  // begin.
  int panel_width = 230;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), rgba(0x000000, 0.30));
    // The panel's drop shadow, falling on the backdrop at its right edge.
    QLinearGradient shade(panel_width, 0, panel_width + 14, 0);
    shade.setColorAt(0, rgba(0x000000, 0.20));
    shade.setColorAt(1, rgba(0x000000, 0.0));
    p.fillRect(QRectF(panel_width, 0, 14, height()), shade);
  }
  // Accepting the press keeps it from the widgets behind and makes this widget receive the
  // matching release.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // A press dragged off the backdrop before the release does not close the drawer.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) app_.close_drawer();
  }

 private:
  Moravel& app_;
};

// The drawer panel: base colour, the frosted shapes of the rows beneath, a translucent tint and
// a 1 px right border; the rail lies on top.
class Panel : public QWidget {
 public:
  Panel(Moravel& app, QWidget* parent) : QWidget(parent), app_(app) {
    setObjectName("tiroir");
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), rgb(0x252527));
    std::vector<std::pair<Box, bool>> rows;
    for (const auto& [r, selected] : app_.row_bounds())
      rows.push_back({{r.x(), r.y(), r.width(), r.height()}, selected});
    std::optional<Box> origin;
    if (app_.root_bounds()) {
      const QRectF& b = *app_.root_bounds();
      origin = Box{b.x(), b.y(), b.width(), b.height()};
    }
    for (const auto& shape : drawer_row_shapes(rows, origin, app_.screen == View::Notes && !app_.narrow_editor))
      paint_blur_box(p, shape);
    // At 0.78 the tint lets about a fifth of the shapes below show through, which gives the
    // frosted look; it must come after them.
    p.fillRect(rect(), rgba(0x1c1c1e, 0.78));
    p.fillRect(QRectF(width() - 1, 0, 1, height()), rgb(0x333335));
  }
  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    record();
  }
  void showEvent(QShowEvent* e) override {
    QWidget::showEvent(e);
    record();
  }
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }

 private:
  // Stores the panel's box in window coordinates, which paintEvent passes on with the row bounds.
  // It depends on where the panel lies, so it is renewed on a move and on showing.
  void record() {
    if (!window()) return;
    app_.record_root_bounds(QRectF(QPointF(mapTo(window(), QPoint(0, 0))), QSizeF(size())));
  }
  Moravel& app_;
};

}  // namespace

// A button made without a parent has no owner until a layout takes it, as the row in NarrowHeader
// does.
QPushButton* header_button(const QString& id, const char* icon, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setObjectName(id);
  button->setFixedSize(40, 40);
  button->setCursor(Qt::PointingHandCursor);
  button->setFlat(true);
  // The icon is drawn for the device ratio at the time the button is made.
  button->setIcon(QIcon(ground::theme::icon(icon, 20, rgb(0xa0a0a5), button->devicePixelRatioF())));
  button->setIconSize({20, 20});
  button->setStyleSheet(QString("QPushButton { background: transparent; border: none; border-radius: 10px; }"
                                " QPushButton:hover { background: %1; }")
                            .arg(rgb(0x2e2e30).name()));
  return button;
}


// ---- Header

NarrowHeader::NarrowHeader(Moravel& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName("entete");
  setFixedHeight(52);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  // The 1 px at the bottom keeps the children off the border line that paintEvent draws.
  row->setContentsMargins(8, 0, 8, 1);
  row->setSpacing(6);
  menu_ = header_button("menu", "menu");
  back_ = header_button("retour", "chevron-left");
  connect(menu_, &QPushButton::clicked, this, [this] { app_.toggle_drawer(); });
  connect(back_, &QPushButton::clicked, this, [this] { app_.narrow_back(); });
  title_ = new QLabel;
  title_->setObjectName("entete-titre");
  // Plain text, so a title that looks like markup is shown as it is.
  title_->setTextFormat(Qt::PlainText);
  title_->setMinimumWidth(0);
  // With its width hint ignored, a long title cannot widen the header; refresh cuts it to fit
  // instead.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  title_->setStyleSheet("color: #ffffff; font-size: 17px; font-weight: 600;");
  row->addWidget(menu_);
  row->addWidget(back_);
  row->addWidget(title_, 1);
  refresh();
}

void NarrowHeader::refresh() {
  const bool editor = narrow_editor_shown(app_.screen, app_.narrow_editor, app_.current().has_value());
  // Exactly one of the two buttons is visible, which is why the room for the title below counts a
  // single button.
  menu_->setVisible(!editor);
  back_->setVisible(editor);
  const QString text = q(narrow_title(app_.screen, app_.filter, editor, i18n::is_english()));
  title_text_ = text;
  // One line, cut with "…" when it does not fit.
  const int room = std::max(0, width() - 8 - 8 - 40 - 6);
  title_->setToolTip(text);
  // In a header 360 px wide the room is 298 px: two margins of 8, a button of 40 and a gap of 6
  // come off. The tooltip keeps the whole title.
  title_->setText(title_->fontMetrics().elidedText(text, Qt::ElideRight, room));
}

// The cut of the title depends on the width, so it is worked out again from the full text.
void NarrowHeader::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refresh();
}

void NarrowHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), rgb(0x1c1c1e));
  p.fillRect(QRect(0, height() - 1, width(), 1), rgb(0x333335));
}

// ---- Floating new-note button

NewNoteButton::NewNoteButton(Moravel& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName("nouvelle-verre");
  setFixedSize(56, 56);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setToolTip(i18n::tr("Nouvelle note", "New note"));
  // The widget takes ownership of the effect. Its radius must match the 16 px corners of
  // paintEvent, or the shadows would not follow the glass.
  setGraphicsEffect(new ButtonShadows(16, this));
}

// Puts the button in the parent's bottom right corner, kInset from both edges, and above its
// siblings.
void NewNoteButton::place() {
  if (!parentWidget()) return;
  move(parentWidget()->width() - kInset - width(), parentWidget()->height() - kInset - height());
  raise();
}

void NewNoteButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A press wins over hovering, so the button dims further while it is held.
  p.setOpacity(pressed_ ? 0.8 : hovered_ ? 0.92 : 1.0);
  // The half pixel centres the 1 px outline within a pixel row, so that it stays sharp and inside
  // the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, 16, 16);
  p.fillPath(shape, rgba(0xffffff, 0.16));
  p.fillPath(shape, rgba(0x2f6bff, 0.55));
  // The highlight over the top 25 px.
  p.save();
  // Keeps the highlight inside the rounded corners; the clip is undone before the outline, whose
  // outer half it would cut.
  p.setClipPath(shape);
  QLinearGradient shine(0, 0, 0, 25);
  shine.setColorAt(0, rgba(0xffffff, 0.25));
  shine.setColorAt(1, rgba(0xffffff, 0.0));
  p.fillRect(QRectF(0, 0, width(), 25), shine);
  p.restore();
  p.setPen(QPen(rgba(0xffffff, 0.30), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(shape);
  const QPixmap plus = ground::theme::icon("plus", 28, Qt::white, devicePixelRatioF());
  p.drawPixmap(QPointF((width() - 28) / 2.0, (height() - 28) / 2.0), plus);
}

void NewNoteButton::mousePressEvent(QMouseEvent* e) {
  pressed_ = true;
  update();
  e->accept();
}

// The pressed look ends with any button, but a note is made only by a left release still inside,
// so dragging off cancels.
void NewNoteButton::mouseReleaseEvent(QMouseEvent* e) {
  const bool inside = rect().contains(e->position().toPoint());
  pressed_ = false;
  update();
  e->accept();
  if (e->button() == Qt::LeftButton && inside) app_.editing().new_note();
}

void NewNoteButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void NewNoteButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

// ---- Drawer

Drawer::Drawer(Moravel& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName("tiroir-calque");
  // Made before the panel, so the panel lies above it and takes the clicks in its own area.
  backdrop_ = new Backdrop(app_, this);
  panel_ = new Panel(app_, this);
  panel_layout_ = new QVBoxLayout(panel_);
  // The 1 px on the right keeps the rail off the panel's border.
  panel_layout_->setContentsMargins(0, 0, 1, 0);
  panel_layout_->setSpacing(0);
  hide();
}

// May be called again with a rail already held: it is added to the layout once. The show is needed
// because a widget given a new parent is hidden.
void Drawer::hold(QWidget* rail) {
  if (rail->parentWidget() != panel_) panel_layout_->addWidget(rail);
  rail->show();
}

void Drawer::refresh() {
  if (!parentWidget()) return;
  setGeometry(parentWidget()->rect());
  backdrop_->setGeometry(rect());
  // The rail's preferred width plus the 1 px border; without a rail, 231 stands in.
  const int w = panel_layout_->count() ? panel_layout_->itemAt(0)->sizeHint().width() + 1 : 231;
  // The cast holds because the constructor made backdrop_ a Backdrop.
  static_cast<Backdrop*>(backdrop_)->panel_width = w;
  panel_->setGeometry(0, 0, w, height());
  raise();
  panel_->update();
  backdrop_->update();
}

void Drawer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The filter sits on the application because a release on a rail entry goes to that entry, not
  // to the panel. It is taken off again on hiding.
  qApp->installEventFilter(this);
}

void Drawer::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  qApp->removeEventFilter(this);
}

bool Drawer::eventFilter(QObject* watched, QEvent* event) {
  // A release anywhere over the panel closes the drawer after the widget under the pointer has
  // handled it, so a rail entry both navigates and closes the drawer.
  if (event->type() == QEvent::MouseButtonRelease && isVisible()) {
    // Watched objects need not be widgets; for those the cast gives null and the release is passed
    // over.
    auto* w = qobject_cast<QWidget*>(watched);
    // isAncestorOf does not count the panel itself, so it is compared separately.
    if (w && (w == panel_ || panel_->isAncestorOf(w)))
      QMetaObject::invokeMethod(
          this, [this] { app_.close_drawer(); }, Qt::QueuedConnection);
  }
  // False lets the event go on to its receiver; true would swallow the click on the rail entry.
  return false;
}

}  // namespace ui::window

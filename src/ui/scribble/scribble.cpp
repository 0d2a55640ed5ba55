/*
 * Lets the user draw strokes over a picture, with a toolbar for tool, colour and width.
 * DrawingZone sends mouse positions as window points to Scribble, which turns them into picture
 * pixels and keeps them in its Drawing; painting maps them back to the screen. Both classes share
 * the zone, the canvas size and the strokes. Finished strokes are cached in a layer that has to be
 * invalidated when they change, while the stroke in progress is painted over it. Done and Close
 * only emit an event, and the receiver stores the strokes or removes the editor.
 */
#include "ui/scribble/scribble.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "store/i18n.hpp"
#include "ui/ground/picture_copies.hpp"
#include "ui/ground/qt_text.hpp"
#include "ui/ground/theme.hpp"

namespace ui::scribble {

namespace {

// Takes the colour as 0xRRGGBBAA: 0xFF453AFF gives red 255, green 69, blue 58 and alpha 1, or
// alpha 0.4 for the highlighter.
QColor stroke_colour(uint32_t c, bool highlighter) {
  QColor colour = QColor::fromRgb((c >> 24) & 0xFF, (c >> 16) & 0xFF, (c >> 8) & 0xFF);
  colour.setAlphaF(screen_alpha(c, highlighter));
  return colour;
}

// The picture point p drawn in zone-local px for a picture at `pic` (zone-local) and scale s.
QPointF on_screen(const QRectF& pic, float s, std::pair<float, float> p) {
  return {pic.x() + p.first * s, pic.y() + p.second * s};
}

void paint_stroke(QPainter& painter, const store::Stroke& stroke, const QRectF& pic, float s) {
  if (stroke.points.empty()) return;
  QPainterPath path;
  path.moveTo(on_screen(pic, s, stroke.points.front()));
  // A lone point has no length to stroke, so a plain click gets a line half a picture pixel long
  // each way, which the caps turn into a dot.
  if (stroke.points.size() == 1) {
    const auto [x, y] = stroke.points.front();
    path.lineTo(on_screen(pic, s, {x + 0.5f, y + 0.5f}));
  } else {
    for (std::size_t i = 1; i < stroke.points.size(); ++i) path.lineTo(on_screen(pic, s, stroke.points[i]));
  }
  const QRectF bounds = path.controlPointRect();
  if (!std::isfinite(bounds.x()) || !std::isfinite(bounds.width())) return;  // refused path
  QPen pen(stroke_colour(stroke.color, stroke.highlighter), screen_width(stroke.width, s));
  pen.setCapStyle(stroke.highlighter ? Qt::SquareCap : Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  // The path is stroked in a single call, so a translucent stroke that crosses itself does not
  // darken there, as separate segments would.
  painter.strokePath(path, pen);
}

QPushButton* toolbar_button(const QString& id, const QString& label) {
  auto* b = new QPushButton(label);
  b->setObjectName(id);
  b->setCursor(Qt::PointingHandCursor);
  // Focus stays with the editor, so its keyPressEvent keeps getting the keys after a click on the
  // toolbar.
  b->setFocusPolicy(Qt::NoFocus);
  b->setIconSize(QSize(16, 16));
  return b;
}

// The look of a toolbar button, active or not.
void style_toolbar_button(QPushButton* b, const std::string& icon, bool active) {
  // The rule selects the button by its object name, which therefore has to be set before this is
  // called.
  b->setStyleSheet(QString("QPushButton#%1 { background: %2; color: #C7C7CC; border: none; border-radius: 8px;"
                           " padding: 6px 10px; font-size: 13px; }"
                           " QPushButton#%1:hover { background: #2E2E30; }")
                       .arg(b->objectName(), active ? "#3A3A3C" : "#2C2C2E"));
  b->setIcon(QIcon(ground::theme::icon(icon, 16, QColor(active ? 0xFFFFFF : 0xA0A0A5), 2.0)));
}

}  // namespace

// ---- The editor

Scribble::Scribble(std::string picture_id, ground::PictureCopies& copies, std::vector<store::Stroke> saved,
                   QWidget* parent)
    : QWidget(parent), id(std::move(picture_id)), copies_(copies) {
  setObjectName("gribouillage");
  setFocusPolicy(Qt::StrongFocus);
  // Strokes saved earlier count as finished ones: undo and clear reach them too, and done() hands
  // them over along with the new ones.
  drawing.strokes = std::move(saved);
  // The header gives the canvas; the pixels are decoded on a worker.
  if (auto size = copies_.base_size(id)) {
    canvas_w = static_cast<float>(size->width());
    canvas_h = static_cast<float>(size->height());
  } else {
    // The fallback keeps the canvas sides above zero, which the scale needs as divisors.
    std::tie(canvas_w, canvas_h) = kFallbackCanvas;
  }

  using i18n::tr;
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(24, 24, 24, 24);
  root->setSpacing(12);

  auto* bar = new QWidget;
  bar->setObjectName("barre-gribouillage");
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setStyleSheet("QWidget#barre-gribouillage { background: #1C1C1E; border-radius: 12px; }");
  // Makes a button and enters it in the lists that use it: its group for the layout, tool_buttons_
  // for the styling, and labelled_ when its label can be taken away. The bar becomes its parent at
  // once because arrange_toolbar() adds it to a layout only later.
  auto add_tool = [&](std::vector<QWidget*>& group, const char* id_, const char* icon, const QString& label,
                      auto action) {
    QPushButton* b = toolbar_button(q(id_), label);
    b->setParent(bar);
    connect(b, &QPushButton::clicked, this, action);
    tool_buttons_.emplace_back(b, icon);
    if (!label.isEmpty()) labelled_.emplace_back(b, label);
    group.push_back(b);
  };
  add_tool(pens_, "stylo", "pen", q(tr("Stylo", "Pen")), [this] { set_pen(); });
  add_tool(pens_, "surligneur", "highlighter", q(tr("Surligneur", "Highlighter")), [this] { set_highlighter(); });

  swatch_group_ = new QWidget(bar);
  auto* swatch_row = new QHBoxLayout(swatch_group_);
  swatch_row->setContentsMargins(0, 0, 0, 0);
  swatch_row->setSpacing(6);
  for (std::size_t i = 0; i < kSwatches.size(); ++i) {
    auto* s = new QPushButton;
    s->setObjectName(QString("couleur-%1").arg(i));
    s->setFixedSize(24, 24);
    s->setCursor(Qt::PointingHandCursor);
    s->setFocusPolicy(Qt::NoFocus);
    const uint32_t value = kSwatches[i];
    connect(s, &QPushButton::clicked, this, [this, value] { set_color(value); });
    swatches_.push_back(s);
    swatch_row->addWidget(s);
  }

  // The thickness buttons have no label, so they stay out of labelled_ and look the same in every
  // arrangement.
  add_tool(thicknesses_, "fin", "minus", QString(), [this] { set_width(kWidths[0]); });
  add_tool(thicknesses_, "moyen", "equal", QString(), [this] { set_width(kWidths[1]); });
  add_tool(thicknesses_, "epais", "menu", QString(), [this] { set_width(kWidths[2]); });
  add_tool(actions_, "annuler-trait", "undo-2", q(tr("Annuler", "Undo")), [this] { undo(); });
  add_tool(actions_, "effacer", "eraser", q(tr("Tout effacer", "Clear")), [this] { clear(); });
  add_tool(actions_, "fermer", "x", q(tr("Fermer", "Close")), [this] { close(); });

  auto* finish = toolbar_button("termine", q(tr("Terminé", "Done")));
  finish->setParent(bar);
  finish->setIcon(QIcon(ground::theme::icon("check", 16, Qt::white, 2.0)));
  finish->setStyleSheet(
      "QPushButton#termine { background: #2F6BFF; color: white; border: none;"
      " border-radius: 8px; padding: 6px 14px; font-size: 13px; }");
  connect(finish, &QPushButton::clicked, this, [this] { done(); });
  saving_label_ = new QLabel(q(tr("Enregistrement…", "Saving…")), bar);
  saving_label_->setObjectName("enregistrement");
  saving_label_->setTextFormat(Qt::PlainText);
  saving_label_->setStyleSheet("color: #C7C7CC; font-size: 13px;");
  saving_label_->hide();
  // Placed ahead of Done in the group, so the note appears just to its left.
  actions_.push_back(saving_label_);
  actions_.push_back(finish);

  root->addWidget(bar);
  bar_ = bar;
  arrange_toolbar();
  zone_widget_ = new DrawingZone(*this);
  root->addWidget(zone_widget_, 1);
  refresh_toolbar();
  // A copy made on the worker is picked up by the repaint; the ids of other pictures are ignored.
  connect(&copies_, &ground::PictureCopies::ready, this, [this](const std::string& ready_id) {
    if (ready_id == id) zone_widget_->update();
  });
}

void Scribble::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  arrange_toolbar();
}

void Scribble::arrange_toolbar() {
  // Ways to lay the toolbar out, the first whose widest line fits is taken: one line; the actions
  // on a line of their own; the swatches on a line of their own too; the same with the buttons
  // showing their icon alone (their label as a tooltip), Done keeping its word.
  constexpr int kGap = 10, kSides = 14, kRoot = 24;
  // What is left for the buttons: an editor 1320 px wide has 1320 - 48 - 28 = 1244 px.
  const int room = width() - 2 * kRoot - 2 * kSides;
  // Asks whether the note would show along with the editor, so the answer holds even while the
  // editor itself is not on screen yet.
  const bool saving = saving_label_->isVisibleTo(this);
  // Measures a group with or without labels, whatever the buttons show at the moment. The present
  // size hint is corrected by the text's width plus 4, because the buttons may still be in the
  // icon-only state of the last arrangement.
  auto group_width = [&](const std::vector<QWidget*>& group, bool icons) {
    int w = 0, n = 0;
    for (QWidget* item : group) {
      // A hidden note takes no width and adds no gap.
      if (item == saving_label_ && !saving) continue;
      auto* b = qobject_cast<QPushButton*>(item);
      int iw = item->sizeHint().width();
      if (b && icons && b->objectName() != "termine" && !b->text().isEmpty()) {
        // Without its label: its width less the text's and the space before it.
        iw -= b->fontMetrics().horizontalAdvance(b->text()) + 4;
      } else if (b && !icons && b->text().isEmpty()) {
        for (const auto& [lb, label] : labelled_)
          if (lb == b) iw += b->fontMetrics().horizontalAdvance(label) + 4;
      }
      w += iw;
      ++n;
    }
    // Three items have two gaps, 20 px; the max covers a group with nothing to show.
    return w + std::max(0, n - 1) * kGap;
  };
  const int swatches = swatch_group_->sizeHint().width();
  auto fits = [&](int mode) {
    const bool icons = mode == 3;
    const int pens = group_width(pens_, icons), thick = group_width(thicknesses_, icons),
              acts = group_width(actions_, icons);
    switch (mode) {
      case 0: return pens + swatches + thick + acts + 4 * kGap <= room;
      case 1: return std::max(pens + swatches + thick + 2 * kGap, acts) <= room;
      default: return std::max({pens + thick + kGap, swatches, acts}) <= room;
    }
  };
  // The modes are tried from the widest to the narrowest. The last one is the fallback and is
  // taken without a test, however narrow the editor is.
  int mode = 3;
  for (int m = 0; m < 3; ++m)
    if (fits(m)) {
      mode = m;
      break;
    }
  // Most resizes cross no limit and stop here, having cost only the measuring.
  if (mode == toolbar_mode_) return;
  toolbar_mode_ = mode;
  for (const auto& [b, label] : labelled_) {
    // labelled_ keeps the text, so a label can come back when the editor grows wider again.
    b->setText(mode == 3 ? QString() : label);
    b->setToolTip(mode == 3 ? label : QString());
  }
  // A widget holds one layout at a time, so the old one must go before the next is set. Deleting
  // it leaves the buttons alone, as they are children of the bar. On the first call there is none,
  // and deleting null does nothing.
  delete bar_->layout();
  auto* lines = new QVBoxLayout(bar_);
  lines->setContentsMargins(kSides, 10, kSides, 10);
  lines->setSpacing(8);
  auto line = [&] {
    auto* l = new QHBoxLayout;
    l->setSpacing(kGap);
    lines->addLayout(l);
    return l;
  };
  auto put = [](QHBoxLayout* l, const std::vector<QWidget*>& group) {
    for (QWidget* w : group) l->addWidget(w);
  };
  QHBoxLayout* first = line();
  put(first, pens_);
  if (mode < 2) first->addWidget(swatch_group_);
  put(first, thicknesses_);
  // `last` is the line that receives the actions: the first one in mode 0, a line of its own in
  // the other modes.
  QHBoxLayout* last = first;
  if (mode >= 2) {
    QHBoxLayout* swatch_line = line();
    swatch_line->addWidget(swatch_group_);
    swatch_line->addStretch(1);
  }
  if (mode >= 1) {
    first->addStretch(1);
    last = line();
  }
  // The actions keep to the right end.
  last->addStretch(1);
  put(last, actions_);
}

std::pair<float, float> Scribble::to_canvas(float x, float y) const {
  return ui::scribble::to_canvas(zone, canvas_w, canvas_h, x, y);
}

// Styles all the tools again from the drawing's state. Buttons are told apart by object name, and
// the actions match no case and so stay inactive.
void Scribble::refresh_toolbar() {
  const int thick = active_thickness(drawing.width);
  for (auto& [b, icon] : tool_buttons_) {
    const QString name = b->objectName();
    bool active = false;
    if (name == "stylo")
      active = !drawing.highlighter;
    else if (name == "surligneur")
      active = drawing.highlighter;
    else if (name == "fin")
      active = thick == 0;
    else if (name == "moyen")
      active = thick == 1;
    else if (name == "epais")
      active = thick == 2;
    style_toolbar_button(b, icon, active);
  }
  for (std::size_t i = 0; i < swatches_.size(); ++i) {
    // swatches_ was filled in the order of kSwatches, so one index serves both.
    const uint32_t c = kSwatches[i];
    QColor fill = QColor::fromRgb((c >> 24) & 0xFF, (c >> 16) & 0xFF, (c >> 8) & 0xFF);
    fill.setAlphaF((c & 0xFF) / 255.0);
    swatches_[i]->setStyleSheet(
        QString("QPushButton#%1 { background: %2; border: 2px solid %3; border-radius: 12px; }")
            .arg(swatches_[i]->objectName(), fill.name(QColor::HexArgb), c == drawing.color ? "#FFFFFF" : "#333335"));
  }
}

// Needed after every change to the finished strokes, since a plain update() would draw the old
// layer again.
void Scribble::strokes_changed() { zone_widget_->invalidate_layer(); }

void Scribble::begin_stroke(float x, float y) {
  // The scale at this moment goes into the recorded width, so the stroke keeps its proportion to
  // the picture if the editor is resized later.
  drawing.begin(to_canvas(x, y), scale());
  zone_widget_->update();
}

void Scribble::extend_stroke(float x, float y) {
  if (!drawing.current) return;
  // Copied, not referenced: appending a point may move the vector's storage.
  const auto before = drawing.current->points.back();
  drawing.extend(to_canvas(x, y));
  // Only the new segment's area is painted again.
  zone_widget_->update(zone_widget_->segment_rect(*drawing.current, before, drawing.current->points.back()));
}

void Scribble::end_stroke() {
  // Mouse moves without a button also end up here, so returning early saves redrawing the layer on
  // each of them.
  if (!drawing.end()) return;
  strokes_changed();
}

void Scribble::set_pen() {
  // Tool changes apply from the next stroke on, because Drawing::begin copies colour, width and
  // highlighter into the stroke.
  drawing.highlighter = false;
  refresh_toolbar();
}

void Scribble::set_highlighter() {
  drawing.highlighter = true;
  refresh_toolbar();
}

void Scribble::set_color(uint32_t color) {
  drawing.color = color;
  refresh_toolbar();
}

void Scribble::set_width(float width) {
  drawing.width = width;
  refresh_toolbar();
}

void Scribble::undo() {
  drawing.undo();
  strokes_changed();
}

void Scribble::clear() {
  drawing.clear();
  strokes_changed();
}

void Scribble::close() {
  // Closing is refused during a save, so the drawing is still there to return to if the save
  // fails.
  if (saving_) return;
  emit scribble_event(ScribbleEvent{ScribbleEvent::Kind::Close, {}});
}

void Scribble::set_saving(bool saving) {
  saving_ = saving;
  // Shown or hidden before the toolbar is arranged, because the measuring counts the note only
  // when it is visible.
  saving_label_->setVisible(saving);
  for (QPushButton* b : bar_->findChildren<QPushButton*>()) b->setEnabled(!saving);
  // The saving note takes room on the actions' line.
  toolbar_mode_ = -1;
  // The value -1 equals no mode, so the lines are rebuilt even if the same mode is chosen again.
  arrange_toolbar();
  // A disabled widget gets no mouse events, so no stroke can be added while the others are being
  // stored.
  zone_widget_->setEnabled(!saving);
}

void Scribble::done() {
  if (saving_) return;
  // The layer is left as it is: it keeps showing the strokes while the scribble state stores them.
  std::vector<store::Stroke> strokes = drawing.take();
  // take() has emptied the drawing by now. The receiver puts the strokes back while it saves them,
  // so a layer rebuilt by a resize still shows them. A stroke in progress is not sent.
  emit scribble_event(ScribbleEvent{ScribbleEvent::Kind::Done, std::move(strokes)});
}

void Scribble::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // An opacity of 0.92 gives alpha 235 of 255.
  painter.fillRect(rect(), QColor(0, 0, 0, qRound(255 * 0.92)));
}

void Scribble::keyPressEvent(QKeyEvent* event) {
  // Escape goes on to the window, which closes what lies topmost (this editor, as Close does).
  if (event->key() == Qt::Key_Escape) {
    // An ignored key event is passed on to the parent widget.
    event->ignore();
    return;
  }
  // Other keys stay with the editor: nothing reaches the screen underneath.
  event->accept();
}

// ---- The drawing zone

DrawingZone::DrawingZone(Scribble& editor) : QWidget(&editor), editor_(editor) {
  setObjectName("zone-dessin");
  setCursor(Qt::CrossCursor);
  // Moves have to arrive with no button held too, since that is how mouseMoveEvent notices a
  // release it did not get.
  setMouseTracking(true);
  // The zone does not cover all its pixels, so Qt has to paint the editor's dark backdrop beneath
  // it first.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void DrawingZone::invalidate_layer() {
  layer_valid_ = false;
  update();
}

QPointF DrawingZone::window_point(const QPointF& local) const {
  // The zone's origin is in window pixels, so adding it takes a local position to the system that
  // to_canvas expects.
  return local + QPointF(editor_.zone.x, editor_.zone.y);
}

// Stores where the zone lies in the window, which the scale, to_canvas and the painting all read
// from editor_.zone.
void DrawingZone::record_bounds() {
  const QPoint origin = mapTo(window(), QPoint(0, 0));
  const Rect now{static_cast<float>(origin.x()), static_cast<float>(origin.y()), static_cast<float>(width()),
                 static_cast<float>(height())};
  // Every paint comes through here, so without this return the update() below would cause repaints
  // without end.
  if (now == editor_.zone) return;
  editor_.zone = now;
  // The strokes in the layer were placed for the former bounds.
  layer_valid_ = false;
  update();
}

void DrawingZone::resizeEvent(QResizeEvent*) { record_bounds(); }
void DrawingZone::moveEvent(QMoveEvent*) { record_bounds(); }

QRect DrawingZone::segment_rect(const store::Stroke& s, std::pair<float, float> a, std::pair<float, float> b) const {
  const Rect pic = picture_rect(editor_.zone, editor_.canvas_w, editor_.canvas_h);
  // picture_rect answers in window pixels; taking the zone's origin away gives the local ones used
  // for painting.
  const QRectF local(pic.x - editor_.zone.x, pic.y - editor_.zone.y, pic.w, pic.h);
  const float sc = editor_.scale();
  const QPointF p = on_screen(local, sc, a), r = on_screen(local, sc, b);
  // Half the width, square caps reaching a little further, and a pixel of anti-aliasing.
  const qreal pad = screen_width(s.width, sc) * 0.75 + 2;
  // A stroke drawn leftwards or upwards gives a negative size, which normalized() turns round. For
  // a screen width of 6 the padding is 6.5, so a segment from (100, 100) to (90, 120) repaints x
  // 83 to 107 and y 93 to 127, rounded outwards.
  return QRectF(p, r).normalized().adjusted(-pad, -pad, pad, pad).toAlignedRect();
}

void DrawingZone::paintEvent(QPaintEvent* event) {
  // Checked here as well, because the zone gets no move event when only a parent moves within the
  // window.
  record_bounds();
  const Rect pic = picture_rect(editor_.zone, editor_.canvas_w, editor_.canvas_h);
  const QRectF local(pic.x - editor_.zone.x, pic.y - editor_.zone.y, pic.w, pic.h);
  const float s = editor_.scale();
  const qreal ratio = devicePixelRatioF();

  // The picture at the display size, made on a worker; meanwhile the last copy drawn, stretched.
  const QSize shown = local.size().toSize();
  if (!shown.isEmpty())
    if (QPixmap copy = editor_.copies_.base_fitted(editor_.id, shown, ratio, ground::Need::Now); !copy.isNull())
      picture_ = std::move(copy);
  // The size is compared in device pixels, so a change of pixel ratio, as on another screen, also
  // rebuilds the layer: 800 x 600 at ratio 1.5 needs 1200 x 900.
  if (!layer_valid_ || layer_.size() != size() * ratio) {
    layer_ = QPixmap(size() * ratio);
    // Set before the painter opens, so the strokes can be drawn in the same logical pixels as on
    // the widget.
    layer_.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined until it is filled.
    layer_.fill(Qt::transparent);
    QPainter lp(&layer_);
    lp.setRenderHint(QPainter::Antialiasing);
    for (const auto& stroke : editor_.drawing.strokes) paint_stroke(lp, stroke, local, s);
    layer_valid_ = true;
    ++layer_draws_;
  }

  QPainter painter(this);
  painter.setClipRegion(event->region());
  // The source is the whole pixmap in its own pixels, so an older copy of another size still fills
  // the picture's rectangle.
  if (!picture_.isNull()) painter.drawPixmap(local, picture_, QRectF(QPointF(0, 0), picture_.size()));
  painter.drawPixmap(0, 0, layer_);
  // The stroke in progress is painted straight onto the widget, so adding a point never rebuilds
  // the layer.
  if (editor_.drawing.current) {
    painter.setRenderHint(QPainter::Antialiasing);
    paint_stroke(painter, *editor_.drawing.current, local, s);
  }
}

void DrawingZone::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Qt keeps the pointer with this widget until the button is let go, wherever it goes.
  const QPointF p = window_point(event->position());
  editor_.begin_stroke(static_cast<float>(p.x()), static_cast<float>(p.y()));
}

void DrawingZone::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) {
    const QPointF p = window_point(event->position());
    // Without a stroke begun by a press in this zone, extend_stroke does nothing.
    editor_.extend_stroke(static_cast<float>(p.x()), static_cast<float>(p.y()));
  } else {
    // A release that was not seen: the stroke ends here.
    editor_.end_stroke();
  }
}

void DrawingZone::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the zone ends the stroke as well; to_canvas has already held its points to
  // the picture's edge.
  if (event->button() == Qt::LeftButton) editor_.end_stroke();
}

}  // namespace ui::scribble

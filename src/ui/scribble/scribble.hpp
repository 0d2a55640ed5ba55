#pragma once
// The scribble editor: a full-window overlay that draws pen and highlighter strokes over a
// picture, in picture pixels. It writes nothing: Done hands the finished strokes to the scribble state
// through `scribble_event`, Close drops them. UI thread only.
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

#include "store/records.hpp"
#include "ui/scribble/logic.hpp"

class QLabel;
class QPushButton;

namespace ui::inline ground {
class PictureCopies;
}

namespace ui::scribble {

class DrawingZone;

// The editor's one event to the scribble state: Done with the finished strokes, or Close.
struct ScribbleEvent {
  enum class Kind { Done, Close };
  Kind kind = Kind::Close;
  std::vector<store::Stroke> strokes;  // Done only
};

class Scribble : public QWidget {
  Q_OBJECT

 public:
  // An editor on the picture `id`, whose base picture `copies` draws under the strokes, its copy
  // made on a worker (the zone stays dark until it is there; a base file that is no picture
  // leaves an 800 x 600 canvas with nothing under it); `saved` are the picture's saved strokes,
  // the list the drawing starts from.
  Scribble(std::string id, ground::PictureCopies& copies, std::vector<store::Stroke> saved, QWidget* parent = nullptr);

  std::string id;
  Drawing drawing;     // strokes, current stroke, colour, width, highlighter
  Rect zone;           // the drawing zone's bounds in window px from the last layout
  float canvas_w = 0;  // the picture's pixel size
  float canvas_h = 0;

  // A window point as a picture point, clamped to the picture.
  std::pair<float, float> to_canvas(float x, float y) const;
  float scale() const { return display_scale(zone, canvas_w, canvas_h); }
  std::vector<store::Stroke> visible_strokes() const { return drawing.visible_strokes(); }

  // The handlers, each followed by a redraw of what changed.
  void begin_stroke(float x, float y);  // window px
  void extend_stroke(float x, float y);
  void end_stroke();
  void set_pen();
  void set_highlighter();
  void set_color(uint32_t color);
  void set_width(float width);
  void undo();
  void clear();
  void close();  // emits Close; the drawing is kept
  void done();   // takes the finished strokes out and emits Done with them
  // While the scribble state stores a Done, the editor says so ("enregistrement") and takes no
  // drawing, Done or Close.
  void set_saving(bool saving);
  bool saving() const { return saving_; }

  // The drawing zone (element "zone-dessin").
  DrawingZone* drawing_zone() const { return zone_widget_; }

 signals:
  void scribble_event(const ui::scribble::ScribbleEvent& event);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class DrawingZone;
  void refresh_toolbar();
  // Lays the toolbar's groups out on as few lines as the width allows, the buttons' labels shown
  // while they fit (see arrange_toolbar in the source).
  void arrange_toolbar();
  ground::PictureCopies& copies_;
  // The finished strokes changed: the zone redraws them all once.
  void strokes_changed();

  DrawingZone* zone_widget_ = nullptr;
  QWidget* bar_ = nullptr;
  QLabel* saving_label_ = nullptr;
  bool saving_ = false;
  std::vector<std::pair<QPushButton*, std::string>> tool_buttons_;  // (button, icon name)
  std::vector<QPushButton*> swatches_;
  // The toolbar's groups, in order: pen and highlighter, the swatches, the thicknesses, and the
  // actions (undo, clear, close, the saving note, done).
  std::vector<QWidget*> pens_, thicknesses_, actions_;
  QWidget* swatch_group_ = nullptr;
  std::vector<std::pair<QPushButton*, QString>> labelled_;  // (button, its label)
  int toolbar_mode_ = -1;
};

// The drawing zone: the picture centred at the display scale, the finished strokes from a cached
// layer, the stroke being drawn over them. A pointer move repaints only the new segment's area.
class DrawingZone : public QWidget {
 public:
  explicit DrawingZone(Scribble& editor);
  // The finished strokes changed: the cached layer is drawn again at the next paint.
  void invalidate_layer();
  // How many times the finished strokes were drawn into the layer (tests and benchmarks).
  int layer_draws() const { return layer_draws_; }
  // The local rectangle a stroke's segment from picture point a to b covers on screen.
  QRect segment_rect(const store::Stroke& s, std::pair<float, float> a, std::pair<float, float> b) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void record_bounds();
  QPointF window_point(const QPointF& local) const;

  Scribble& editor_;
  QPixmap picture_;  // the last copy of the picture drawn
  QPixmap layer_;    // the finished strokes, transparent elsewhere
  bool layer_valid_ = false;
  int layer_draws_ = 0;
};

}  // namespace ui::scribble

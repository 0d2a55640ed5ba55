#pragma once
// Small builders shared by every screen: the pill button, the chip and the two hover styles (a
// virtualised list's body is ui/ground/list_body.hpp).
#include <QColor>
#include <QLabel>
#include <QString>

#include <cstdint>
#include <functional>

class QFrame;
class QLineEdit;
class QPushButton;
class QWidget;

namespace ui::inline ground {

// A pill button with that objectName: 13 px white label, padding 5/12, radius 8, background
// the accent (#2F6BFF) when primary, else #3A3A3C, dimmed while hovered. The caller connects
// `clicked` and may set an icon.
QPushButton* pill_button(const QString& id, const QString& label, bool primary, QWidget* parent = nullptr);
// Gives a pill button the accent or the plain background, with its label in `label` (white
// unless given); the style names no objectName, so a button may be renamed afterwards.
void style_pill(QPushButton* button, bool primary, const QColor& label = QColor(0xff, 0xff, 0xff));
// A small rounded container (#333336, radius 8, padding 10/2) with a horizontal layout that the
// caller fills.
QFrame* chip(QWidget* parent = nullptr);
// A label showing `text` as plain text, `px` pixels high in colour 0xRRGGBB and that weight, on
// a transparent background.
QLabel* text_label(const QString& text, int px, uint32_t colour, int weight = 400);
// A frameless text input with that objectName and placeholder (UTF-8) and no length cap.
QLineEdit* line_input(const char* id, const char* placeholder);
// Draws the widget at opacity 0.85 while the pointer is over it.
void hover_dim(QWidget* widget);
// Gives the widget the background #2E2E30 (rounded by `radius`) while the pointer is over it.
// The widget needs an objectName.
void hover_fill(QWidget* widget, int radius = 8);

// A one-line label for a text the program does not control (a toast, a status): `text()` is the
// whole text, drawn cut with "…" to the width the layout gives it, with the whole text as its
// tooltip while cut. It asks for room to show the whole text but needs none, so it never widens
// its window.
class ElidingLabel : public QLabel {
 public:
  explicit ElidingLabel(QWidget* parent = nullptr);
  // The whole text; plain text only.
  void set_text(const QString& text);
  // What is drawn: the text, or its cut form ending in "…".
  QString shown() const;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void update_tooltip();
};

}  // namespace ui::inline ground

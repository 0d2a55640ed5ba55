#pragma once
// The narrow layout's own pieces (below kWideLeast px): the 52 px header with its menu or back
// button and the screen's title, the floating new-note button, and the navigation drawer that lays
// the rail over the screen above a dark backdrop.
#include <QRectF>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ui::window {
class Moravel;

// A 40 x 40 px header button with that objectName holding the named icon (20 px, #A0A0A5),
// background #2E2E30 while hovered.
QPushButton* header_button(const QString& id, const char* icon, QWidget* parent = nullptr);

class NarrowHeader : public QWidget {
  Q_OBJECT
 public:
  explicit NarrowHeader(Moravel& app, QWidget* parent = nullptr);
  // The back button over the editor, else the menu button; the title of the screen shown.
  void refresh();
  QString title() const { return title_text_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Moravel& app_;
  QPushButton* menu_;
  QPushButton* back_;
  QLabel* title_;
  QString title_text_;
};

// The round "nouvelle-verre" button floating 16 px from the bottom right of the content area.
class NewNoteButton : public QWidget {
  Q_OBJECT
 public:
  explicit NewNoteButton(Moravel& app, QWidget* parent = nullptr);
  // Keeps the button kInset px from the parent's right and bottom edges.
  void place();
  static constexpr int kInset = 16;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  Moravel& app_;
  bool hovered_ = false;
  bool pressed_ = false;
};

// The drawer over the whole content area: the darkened backdrop "tiroir-fond" and, at its left,
// the panel "tiroir" holding the rail over a frosted picture of the note rows beneath.
class Drawer : public QWidget {
  Q_OBJECT
 public:
  explicit Drawer(Moravel& app, QWidget* parent = nullptr);
  // Takes the rail into the panel.
  void hold(QWidget* rail);
  // Covers the parent and repaints the frosted rows.
  void refresh();
  QWidget* panel() const { return panel_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  Moravel& app_;
  QWidget* backdrop_;
  QWidget* panel_;
  QVBoxLayout* panel_layout_;
};

}  // namespace ui::window

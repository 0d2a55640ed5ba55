#pragma once
// The main view's root widget ("moravel"): the navigation rail beside the screen card in the wide
// layout; below 700 px the header, the screen alone with the floating new-note button and the
// drawer that brings the rail over it; the status bar along the bottom in both. It owns the
// new-note and focus-search keys (Ctrl+N, Ctrl+F) of its window. While the store cannot be read,
// a message ("notes-illisibles") with the cause and the data folder stands alone in place of
// all of it.
#include <QWidget>

#include <optional>
#include <vector>

#include "ui/shell/logic.hpp"

class QFrame;
class QHBoxLayout;
class QLabel;
class QStackedWidget;

namespace ui::app {
class Moravel;
class Drawer;
class NarrowHeader;
class NavRail;
class NewNoteButton;
class StatusBar;

// The layout is narrow below 700 logical px (700 exactly is wide).
inline bool is_narrow(double width) { return width < 700.0; }

class RootLayout : public QWidget {
  Q_OBJECT
 public:
  explicit RootLayout(Moravel& app, QWidget* parent = nullptr);
  // Shows the screen of `view`, switches the layout with the width and redraws rail and bar.
  void render();
  // The widget of a screen.
  QWidget* screen(View v) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void update_narrow();
  // Places the rail, the header, the floating button and the drawer for the layout shown.
  void arrange();
  // Shows the message of a store that cannot be read, or takes it away; true while it is shown.
  bool show_read_failure();

  Moravel& app_;
  NarrowHeader* header_;
  QHBoxLayout* main_;
  NavRail* rail_;
  NewNoteButton* fab_;
  Drawer* drawer_;
  bool white_icon_ = false;
  std::optional<bool> laid_out_narrow_;
  QWidget* content_;
  QFrame* card_;
  QStackedWidget* stack_;
  StatusBar* status_;
  QLabel* unreadable_;
  bool failure_shown_ = false;
  std::vector<QWidget*> screens_;  // by View, as the table of screens makes them
};

}  // namespace ui::app

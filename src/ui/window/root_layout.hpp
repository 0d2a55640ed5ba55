#pragma once
// The window's root widget ("moravel"): the navigation rail beside the screen card in the wide
// layout; below kWideLeast px the header, the screen alone with the floating new-note button and
// the drawer that brings the rail over it; the status bar along the bottom in both. It owns the
// new-note and focus-search keys (Ctrl+N, Ctrl+F) of its window. While the store cannot be read,
// a message ("notes-illisibles") with the cause and the data folder stands alone in place of
// all of it.
#include <QWidget>

#include <optional>
#include <vector>

#include "ui/ground/logic.hpp"

class QFrame;
class QHBoxLayout;
class QLabel;
class QStackedWidget;

namespace ui::window {
class Moravel;
class Drawer;
class NarrowHeader;
class NavRail;
class NewNoteButton;
class StatusBar;

// The narrowest window of the wide layout, in logical px: there the rail (230), the note list
// (330), the card's margin (8), the editor's sides (2 x 28) and the body's scroll bar (8) leave the
// note's text 328 px. Narrower, the words would break a few letters a line: the narrow layout
// shows the list and the editor one at a time.
inline constexpr double kWideLeast = 960.0;
// The layout is narrow below kWideLeast (kWideLeast exactly is wide).
inline bool is_narrow(double width) { return width < kWideLeast; }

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

}  // namespace ui::window

#pragma once
// The main view's root widget ("moravel"): the navigation rail beside the screen card in the wide
// layout, the card alone below 700 px, and the status bar along the bottom. It owns the new-note
// and focus-search keys (Ctrl+N, Ctrl+F) while the focus is inside it.
#include <QWidget>

#include <map>

#include "ui/shell/logic.hpp"

class QFrame;
class QStackedWidget;

namespace ui::app {
class Moravel;
class NavRail;
class StatusBar;

// The layout is narrow below 700 logical px (700 exactly is wide).
inline bool is_narrow(double width) { return width < 700.0; }

class RootLayout : public QWidget {
  Q_OBJECT
 public:
  explicit RootLayout(Moravel& view, QWidget* parent = nullptr);
  // Shows the screen of `view`, switches the layout with the width and redraws rail and bar.
  void render();
  // The screen widget shown for a screen.
  QWidget* screen(View v) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void update_narrow();

  Moravel& view_;
  NavRail* rail_;
  QWidget* content_;
  QFrame* card_;
  QStackedWidget* stack_;
  StatusBar* status_;
  std::map<View, QWidget*> screens_;
};

}  // namespace ui::app

#pragma once
// Starts the interface: the application, the theme, the actions and the one window.
#include <QMainWindow>

#include <memory>
#include <utility>

namespace ui {
namespace app {
class Moravel;
class RootLayout;
}  // namespace app

// The one window: the main view's root widget, the "Moravel" menu (Hide Ctrl+H, Hide Others
// Ctrl+Alt+H, Quit Ctrl+Q) and the system's own title bar. Closing it saves pending edits; Escape
// closes what lies topmost over the screen.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(app::Moravel& app, QWidget* parent = nullptr);
  app::RootLayout* root() const { return root_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  app::Moravel& app_;
  app::RootLayout* root_;
};

// The window size from MORAVEL_SIZE ("WxH"), else 1320 by 840.
std::pair<double, double> window_size();

// Runs the interface until it quits; returns the exit status. With no display it prints "window"
// on standard error and returns 1; when the store cannot be opened, "database" and 1.
int run(int argc, char** argv);
}  // namespace ui

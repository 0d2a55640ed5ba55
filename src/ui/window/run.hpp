#pragma once
// Starts the interface: the application, the theme, the actions and the one window.
#include <QMainWindow>

#include <functional>
#include <memory>
#include <utility>

namespace ui::window {

class Moravel;
class RootLayout;

// The one window: the root layout, the "Moravel" menu (Hide Ctrl+H, Hide Others
// Ctrl+Alt+H, Quit Ctrl+Q) and the system's own title bar. Closing it saves pending edits; Escape
// closes what lies topmost over the screen.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(window::Moravel& app, QWidget* parent = nullptr);
  window::RootLayout* root() const { return root_; }
  // The session ends (a signal of logout or shutdown): the window closes, saving what it can and
  // keeping in a recovery file what it cannot, without asking.
  void end_session();
  // Asks whether to quit with edits that could not be saved (the text says why and where they are
  // kept); a test answers in its place.
  std::function<bool(const QString&)> confirm_quit;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool ask_quit(const QString& said);

  window::Moravel& app_;
  window::RootLayout* root_;
  bool ending_ = false;
};

// The window size from MORAVEL_SIZE ("WxH"), else 1320 by 840.
std::pair<double, double> window_size();

// Runs the interface until it quits; returns the exit status. With no display it prints "window"
// on standard error and returns 1; when the store cannot be opened, "database" and 1.
int run(int argc, char** argv);
}  // namespace ui::window

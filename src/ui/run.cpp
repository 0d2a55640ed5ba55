/*
 * Checks for a display first, then opens one window and runs the Qt event loop until it ends,
 * giving back its status.
 */
#include "ui/run.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ui {
namespace {

// Qt ends the process on a missing display; this turns that into the short "window" failure.
void on_qt_message(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  // Qt aborts after a fatal message, so the process has to leave from inside the handler.
  if (type == QtFatalMsg) {
    std::fputs("window\n", stderr);
    std::_Exit(1);
  }
  if (type == QtCriticalMsg || type == QtWarningMsg) {
    if (std::getenv("MORAVEL_DEBUG_RENDERS")) std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
  }
}

bool display_available() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // A platform such as offscreen needs no display server. Names are matched by prefix, so
  // "wayland-egl" still goes on to the display variables.
  if (platform && *platform && std::string(platform).rfind("xcb", 0) != 0 &&
      std::string(platform).rfind("wayland", 0) != 0)
    return true;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

}  // namespace

int run(int argc, char** argv) {
  // Installed before QApplication, whose constructor can already raise the fatal message.
  qInstallMessageHandler(on_qt_message);
  if (!display_available()) {
    std::fputs("window\n", stderr);
    return 1;
  }
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle("Moravel");
  window.setCentralWidget(new QLabel("Moravel"));
  window.resize(1320, 840);
  window.show();
  return app.exec();
}

}  // namespace ui

#include "ui/shell/run.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "store/i18n.hpp"
#include "store/store.hpp"
#include "base/text.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/root_layout.hpp"
#include "ui/shell/theme.hpp"

namespace ui {
namespace {

// Qt ends the process on a missing display; this turns that into the short "window" failure.
void on_qt_message(QtMsgType type, const QMessageLogContext&, const QString& msg) {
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
  if (platform && *platform && std::string(platform).rfind("xcb", 0) != 0 &&
      std::string(platform).rfind("wayland", 0) != 0)
    return true;
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

QIcon window_icon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256, 512})
    icon.addPixmap(QPixmap::fromImage(*app::app_icon(app::WHITE_ICON, size)));
  return icon;
}

}  // namespace

MainWindow::MainWindow(app::Moravel& app, QWidget* parent) : QMainWindow(parent), app_(app) {
  setWindowTitle("Moravel");
  setWindowIcon(window_icon());
  root_ = new app::RootLayout(app_);
  setCentralWidget(root_);

  // The menu is built once, in the language applied by the view.
  using i18n::tr;
  QMenu* menu = menuBar()->addMenu("Moravel");
  menu->setObjectName("menu-moravel");
  QAction* hide = menu->addAction(tr("Masquer Moravel", "Hide Moravel"));
  hide->setObjectName("masquer");
  hide->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  connect(hide, &QAction::triggered, this, &QWidget::showMinimized);
  // A desktop offers no general way to hide other programs' windows: the item does nothing.
  QAction* others = menu->addAction(tr("Masquer les autres", "Hide Others"));
  others->setObjectName("masquer-autres");
  others->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_H));
  menu->addSeparator();
  QAction* quit = menu->addAction(tr("Quitter Moravel", "Quit Moravel"));
  quit->setObjectName("quitter-app");
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quit, &QAction::triggered, this, &QWidget::close);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // Keys the focused widget left alone arrive here, and those pressed with nothing focused.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && app_.close_topmost()) {
    event->accept();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A picture being written is waited for, so its reference is saved with the edits.
  app_.editing().finish_pastes();
  // Edits that cannot be saved keep the window open on their note, and the toast says why.
  if (!app_.editing().save_before_leaving()) {
    event->ignore();
    return;
  }
  event->accept();
}

std::pair<double, double> window_size() {
  const char* raw = std::getenv("MORAVEL_SIZE");
  if (raw && text::valid_utf8(raw))
    if (auto size = app::parse_size(raw)) return *size;
  return {app::kDefaultWidth, app::kDefaultHeight};
}

int run(int argc, char** argv) {
  qInstallMessageHandler(on_qt_message);
  if (!display_available()) {
    std::fputs("window\n", stderr);
    return 1;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName("moravel");
  QApplication::setDesktopFileName("moravel");
  theme::apply_theme(application);

  auto opened = store::Store::open_default();
  if (!opened) {
    std::fprintf(stderr, "database\nmoravel : %s\n", opened.error().message().c_str());
    return 1;
  }
  app::Moravel app(std::move(*opened));
  MainWindow window(app);
  // Edits still waiting for their autosave are written before the program ends.
  QObject::connect(&application, &QCoreApplication::aboutToQuit, &app, [&app] {
    app.editing().finish_pastes();
    app.editing().save_current();
  });

  const auto [w, h] = app::window_pixels(window_size());
  window.resize(w, h);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
  }
  window.show();
  window.raise();
  window.activateWindow();
  return application.exec();
}

}  // namespace ui

#include "ui/window/run.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "store/i18n.hpp"
#include "store/store.hpp"
#include "base/text.hpp"
#include "ui/settings/state.hpp"
#include "ui/window/moravel.hpp"
#include "ui/window/root_layout.hpp"
#include "ui/ground/theme.hpp"

namespace ui::window {
namespace {

// What must run before the process ends without returning from the event loop: the display's
// connection broke, and Qt calls exit() right after saying so. Set while the window lives.
std::function<void()> last_chance;

void run_last_chance() {
  // Only on the interface thread, which owns the store and the inputs; once.
  if (!last_chance || !QCoreApplication::instance() ||
      QThread::currentThread() != QCoreApplication::instance()->thread())
    return;
  std::exchange(last_chance, {})();
}

// Qt ends the process on a missing display; this turns that into the short "window" failure.
void on_qt_message(QtMsgType type, const QMessageLogContext&, const QString& msg) {
  // The X server went away (logout, a crashed server): the edits are saved before Qt exits.
  if (msg.startsWith("The X11 connection broke")) {
    std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
    run_last_chance();
  }
  if (type == QtFatalMsg) {
    run_last_chance();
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

// The signals that end a session (logout, shutdown, a service stopped, Ctrl+C in a terminal) are
// written to this pipe by their handler and read by the event loop, which quits as Ctrl+Q does.
int signal_pipe[2] = {-1, -1};

void on_end_signal(int signo) {
  const int saved = errno;
  const char byte = static_cast<char>(signo);
  [[maybe_unused]] ssize_t n = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

// Calls `end` from the event loop when SIGTERM, SIGHUP or SIGINT arrives.
void follow_end_signals(QObject* owner, std::function<void()> end) {
  if (signal_pipe[0] < 0 && ::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [end = std::move(end)] {
    char bytes[16];
    while (::read(signal_pipe[0], bytes, sizeof bytes) > 0) {
    }
    end();
  });
  struct sigaction action {};
  action.sa_handler = on_end_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signo : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signo, &action, nullptr);
}

}  // namespace

MainWindow::MainWindow(window::Moravel& app, QWidget* parent) : QMainWindow(parent), app_(app) {
  setWindowTitle("Moravel");
  setWindowIcon(ground::app_window_icon(app_.settings().white_icon()));
  root_ = new window::RootLayout(app_);
  setCentralWidget(root_);

  // The menu is built once, in the language applied by the session.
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
  // A picture being written is waited for, so its reference is saved with the edits. Edits that
  // cannot be saved go to a recovery file first; the user then chooses between staying with them
  // and quitting, unless the session is ending anyway.
  auto kept = app_.editing().keep_before_leaving();
  if (kept) {
    std::fprintf(stderr, "moravel: %s\n", kept->said.c_str());
    if (!ending_ && !ask_quit(QString::fromStdString(kept->said))) {
      app_.editing().unkeep(*kept);
      (void)app_.editing().save_before_leaving();  // shows the note and says why it stays
      event->ignore();
      return;
    }
  }
  event->accept();
}

void MainWindow::end_session() {
  ending_ = true;
  close();
}

bool MainWindow::ask_quit(const QString& said) {
  if (confirm_quit) return confirm_quit(said);
  QMessageBox box(QMessageBox::Warning, "Moravel", said, QMessageBox::NoButton, this);
  box.setObjectName("quitter-sans-enregistrer");
  QPushButton* quit = box.addButton(i18n::tr("Quitter", "Quit"), QMessageBox::AcceptRole);
  box.addButton(i18n::tr("Rester", "Stay"), QMessageBox::RejectRole);
  box.exec();
  return box.clickedButton() == quit;
}

std::pair<double, double> window_size() {
  const char* raw = std::getenv("MORAVEL_SIZE");
  if (raw && text::valid_utf8(raw))
    if (auto size = ground::parse_size(raw)) return *size;
  return {ground::kDefaultWidth, ground::kDefaultHeight};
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
  ground::theme::apply_theme(application);

  auto opened = store::Store::open_default();
  if (!opened) {
    std::fprintf(stderr, "database\nmoravel : %s\n", opened.error().message().c_str());
    return 1;
  }
  window::Moravel app(std::move(*opened));
  MainWindow window(app);
  follow_end_signals(&window, [&window] { window.end_session(); });
  last_chance = [&app] {
    if (auto kept = app.editing().keep_before_leaving()) std::fprintf(stderr, "moravel: %s\n", kept->said.c_str());
  };
  // Edits still waiting for their autosave are written before the program ends.
  QObject::connect(&application, &QCoreApplication::aboutToQuit, &app, [&app] {
    app.editing().finish_pastes();
    app.editing().save_current();
  });

  const auto [w, h] = ground::window_pixels(window_size());
  window.resize(w, h);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
  }
  window.show();
  window.raise();
  window.activateWindow();
  const int status = application.exec();
  last_chance = {};
  return status;
}

}  // namespace ui::window

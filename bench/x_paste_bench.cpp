// The real paste path: a 4000 x 3000 photo (8-bit PNG, 16-bit PNG, JPEG) on the clipboard of
// another process (xclip) on an X server, Ctrl+V in the note, then three keys typed at once. The
// window runs on the xcb platform; reports the longest gap of its event loop until the picture
// is stored (a 5 ms timer notes the largest interval between its ticks), when the typed keys
// were saved, and when the picture was in the note. Needs DISPLAY (an Xvfb will do) and xclip.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// The JPEG encoder of photos.hpp is compiled in this file.
#define STB_IMAGE_WRITE_IMPLEMENTATION

#include "base/fsutil.hpp"
#include "photos.hpp"
#include "qt_app.hpp"
#include "store/store.hpp"
#include "ui/window/moravel.hpp"
#include "ui/window/run.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// xclip serving a file as `mime` in the foreground, stopped with the object.
class Xclip {
 public:
  Xclip(const fs::path& file, const std::string& mime) {
    const char* argv[] = {"xclip",      "-quiet", "-selection", "clipboard", "-t",
                          mime.c_str(), "-i",     file.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "xclip", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Xclip() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

struct Measured {
  double longest_gap_ms = 0;
  double keys_saved_ms = -1;
  double picture_ms = -1;
};

void BM_XPaste4000x3000(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return state.SkipWithError("needs DISPLAY (an X server such as Xvfb)");
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  bench::offscreen_app();
  if (QGuiApplication::platformName() != "xcb") return state.SkipWithError("the window does not run on X");

  const int kind = static_cast<int>(state.range(0));
  const std::string mime = kind == 2 ? "image/jpeg" : "image/png";
  const std::string bytes = kind == 2 ? bench::photo_jpeg(4000, 3000) : bench::photo(4000, 3000, kind == 0 ? 8 : 16);
  const fs::path root = bench::private_home("x-paste-bench");
  const fs::path file = root / "photo";
  (void)fsutil::write_file_atomic(file, bytes, 0600);

  Measured m;
  for (auto _ : state) {
    auto app = std::make_unique<ui::window::Moravel>(std::move(*store::Store::open(root / "data")), false);
    auto window = std::make_unique<ui::window::MainWindow>(*app);
    window->resize(1320, 840);
    window->show();
    auto note = store::Note::create("Collage", "avant", "");
    (void)app->store.save_note(note);
    app->reload();
    app->editing().open_note(note.id);
    app->editing().body_input->setFocus();
    app->editing().body_input->moveCursor(QTextCursor::End);
    Xclip owner(file, mime);
    if (!owner.running()) return state.SkipWithError("needs xclip");
    const bool offered = QTest::qWaitFor(
        [&] { return QGuiApplication::clipboard()->mimeData()->formats().contains(QString::fromStdString(mime)); },
        20000);
    if (!offered) return state.SkipWithError("xclip never offered the picture");

    m = Measured{};
    QEventLoop loop;
    QElapsedTimer clock, since_tick;
    QTimer ticks;
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
      m.longest_gap_ms = std::max(m.longest_gap_ms, since_tick.nsecsElapsed() / 1e6);
      since_tick.restart();
      const double now = clock.nsecsElapsed() / 1e6;
      if (m.keys_saved_ms < 0) {
        auto stored = app->store.note(note.id);
        if (stored && *stored && (*stored)->body.find("zqx") != std::string::npos) m.keys_saved_ms = now;
      }
      if (m.picture_ms < 0 && app->editing().pasted_image) m.picture_ms = now;
      if ((m.picture_ms >= 0 && m.keys_saved_ms >= 0) || now > 120'000) loop.quit();
    });
    clock.start();
    since_tick.start();
    ticks.start();
    QTimer::singleShot(0, [&] {
      QTest::keyClick(app->editing().body_input, Qt::Key_V, Qt::ControlModifier);
      QTest::keyClicks(app->editing().body_input, "zqx");
    });
    loop.exec();
    window.reset();
    app.reset();
  }
  if (m.picture_ms < 0 || m.keys_saved_ms < 0) state.SkipWithError("the picture or the keys never arrived");
  state.counters["longest_gap_ms"] = m.longest_gap_ms;
  state.counters["keys_saved_ms"] = m.keys_saved_ms;
  state.counters["picture_ms"] = m.picture_ms;
  state.counters["pasted_MB"] = static_cast<double>(bytes.size()) / 1e6;
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_XPaste4000x3000)
    ->ArgName("png8_png16_jpeg")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

// The picture work a user starts on a 4000 x 3000 photo, measured from the interface thread: the
// paste of a 16-bit PNG (59 MB) until the offer to scribble shows, Done in the scribble editor
// with 100 strokes until the editor closes, one search word added in the viewer until it is
// drawn, and the viewer opened on a picture not drawn before until the picture shows. Each reports the longest gap of
// the event loop (a 5 ms timer notes the largest interval between its ticks while the work runs) and the time until the
// result is there.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "photos.hpp"
#include "ui/photos/state.hpp"
#include "platform/images.hpp"
#include "qt_app.hpp"
#include "store/store.hpp"
#include "ui/scribble/scribble.hpp"
#include "ui/window/moravel.hpp"
#include "ui/window/run.hpp"

namespace {

namespace fs = std::filesystem;

using bench::photo;

struct Measured {
  double longest_gap_ms = 0;
  double result_ms = 0;
  bool reached = false;
};

// Starts `work` from the event loop and turns the loop until `ready` holds, then 300 ms more (a
// paint that the result asks for happens in that time); a 5 ms timer notes its longest gap.
Measured measure(const std::function<void()>& work, const std::function<bool()>& ready) {
  Measured m;
  QEventLoop loop;
  QElapsedTimer clock, since_tick;
  QTimer ticks;
  ticks.setInterval(5);
  qint64 reached_at = -1;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    m.longest_gap_ms = std::max(m.longest_gap_ms, since_tick.nsecsElapsed() / 1e6);
    since_tick.restart();
    if (reached_at < 0 && ready()) {
      reached_at = clock.nsecsElapsed();
      m.result_ms = reached_at / 1e6;
      m.reached = true;
    }
    if ((reached_at >= 0 && clock.nsecsElapsed() - reached_at > 300'000'000) || clock.elapsed() > 120'000) loop.quit();
  });
  clock.start();
  since_tick.start();
  ticks.start();
  QTimer::singleShot(0, [&] { work(); });
  loop.exec();
  return m;
}

// A window on a fresh private store, shown offscreen at the size users have.
struct Window {
  std::unique_ptr<ui::window::Moravel> app;
  std::unique_ptr<ui::window::MainWindow> window;
  explicit Window(const char* name) {
    bench::offscreen_app();
    const fs::path root = bench::private_home(name);
    app = std::make_unique<ui::window::Moravel>(std::move(*store::Store::open(root / "data")), false);
    window = std::make_unique<ui::window::MainWindow>(*app);
    window->resize(1320, 840);
    window->show();
    app->flush();
    QApplication::processEvents();
  }
  ~Window() {
    const fs::path dir = app->store.dir();
    window.reset();
    app.reset();
    std::error_code ec;
    fs::remove_all(dir.parent_path(), ec);
  }
  // A note holding a 4000 x 3000 picture, opened; the picture's id.
  std::string note_with_photo() {
    auto note = store::Note::create("Photo", "grande photo", "");
    (void)app->store.save_note(note);
    auto im = app->store.add_image(note.id, photo(4000, 3000, 8));
    app->reload();
    return im->id;
  }
};

void report(benchmark::State& state, const Measured& m) {
  if (!m.reached) state.SkipWithError("the result never came");
  state.counters["longest_gap_ms"] = m.longest_gap_ms;
  state.counters["result_ms"] = m.result_ms;
}

void BM_Paste16BitPng4000x3000(benchmark::State& state) {
  static const std::string bytes = photo(4000, 3000, 16);
  Measured m;
  for (auto _ : state) {
    Window w("paste-bench");
    auto note = store::Note::create("Collage", "avant", "");
    (void)w.app->store.save_note(note);
    w.app->reload();
    w.app->editing().open_note(note.id);
    auto* data = new QMimeData;
    data->setData("image/png", QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    QGuiApplication::clipboard()->setMimeData(data);
    m = measure([&] { w.app->editing().paste_image(); }, [&] { return w.app->editing().pasted_image.has_value(); });
  }
  report(state, m);
  state.counters["png_MB"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_Paste16BitPng4000x3000)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ScribbleDone4000x3000With100Strokes(benchmark::State& state) {
  Measured m;
  for (auto _ : state) {
    Window w("done-ui-bench");
    const std::string id = w.note_with_photo();
    w.app->scribble().start(id);
    w.app->flush();
    QApplication::processEvents();
    for (int s = 0; s < 100; ++s) {
      store::Stroke stroke{0x2F6BFFFF, 12, s % 2 == 0, {}};
      for (int p = 0; p < 200; ++p) stroke.points.emplace_back(static_cast<float>(40 * s % 4000), 15.0f * p);
      w.app->scribble().editor()->drawing.strokes.push_back(std::move(stroke));
    }
    m = measure([&] { w.app->scribble().editor()->done(); }, [&] { return !w.app->scribble().editor(); });
  }
  report(state, m);
}
BENCHMARK(BM_ScribbleDone4000x3000With100Strokes)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ViewerAddWord4000x3000(benchmark::State& state) {
  Window w("word-bench");
  const std::string id = w.note_with_photo();
  w.app->photos().open_photo(id);
  // The viewer shows the picture before the first word is added.
  measure([] {}, [] { return true; });
  Measured m;
  int k = 0;
  for (auto _ : state) {
    const std::string word = "mot" + std::to_string(k++);
    m = measure(
        [&] {
          w.app->photos().photo_word->setText(QString::fromStdString(word));
          w.app->photos().add_photo_words();
        },
        [&] {
          auto info = w.app->store.image(id);
          return info && *info && std::find((*info)->words.begin(), (*info)->words.end(), word) != (*info)->words.end();
        });
  }
  report(state, m);
}
BENCHMARK(BM_ViewerAddWord4000x3000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ViewerOpen4000x3000(benchmark::State& state) {
  Window w("viewer-bench");
  // The centre of the viewer's picture holds the photo's colours, not the dark backdrop.
  auto drawn = [&] {
    auto* area = w.window->findChild<QWidget*>("photo-image");
    if (!area || !area->isVisible()) return false;
    const QImage px = area->grab(QRect(area->rect().center(), QSize(1, 1))).toImage();
    return px.pixelColor(0, 0).lightness() > 40;
  };
  Measured m;
  for (auto _ : state) {
    const std::string id = w.note_with_photo();  // a picture not drawn before
    w.app->photos().close_photo();
    measure([] {}, [] { return true; });
    m = measure([&] { w.app->photos().open_photo(id); }, drawn);
  }
  report(state, m);
}
BENCHMARK(BM_ViewerOpen4000x3000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// The window on a store of 10,000 notes: from opening the store to the first drawn frame, and
// one reload of everything the view derives from the store (what a refresh tick does when
// another process wrote).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "qt_app.hpp"
#include "store/store.hpp"
#include "ui/window/moravel.hpp"
#include "ui/window/run.hpp"
#include "ui/ground/theme.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kNotes = 10000;

// A private data folder (outside the real home) filled once with the notes.
const fs::path& data_dir() {
  static const fs::path dir = [] {
    const fs::path root = bench::private_home("ui-bench");
    auto st = std::move(*store::Store::open(root / "data"));
    const char* folders[] = {"", "Work", "Work/Clients", "Personal", "Recipes"};
    for (int i = 0; i < kNotes; ++i) {
      auto note =
          store::Note::create("Note " + std::to_string(i),
                              "Some words about topic " + std::to_string(i % 97) + " #tag" + std::to_string(i % 40) +
                                  "\n- [ ] task one\n- [x] task two\nA second paragraph with a few more words in it.\n",
                              folders[i % 5]);
      (void)st.save_note(note);
    }
    return root / "data";
  }();
  return dir;
}

QApplication& qt() { return bench::offscreen_app(); }

void BM_StartToFirstFrame(benchmark::State& state) {
  const fs::path dir = data_dir();
  qt();
  for (auto _ : state) {
    auto app = std::make_unique<ui::window::Moravel>(std::move(*store::Store::open(dir)), false);
    auto window = std::make_unique<ui::window::MainWindow>(*app);
    window->resize(1320, 840);
    window->show();
    QApplication::processEvents();
    app->flush();
    // Draw the whole window once, as the first frame on screen.
    benchmark::DoNotOptimize(window->grab());
    state.PauseTiming();
    window.reset();
    app.reset();
    state.ResumeTiming();
  }
  state.counters["notes"] = kNotes;
}
BENCHMARK(BM_StartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RefreshReload(benchmark::State& state) {
  const fs::path dir = data_dir();
  qt();
  auto app = std::make_unique<ui::window::Moravel>(std::move(*store::Store::open(dir)), false);
  auto window = std::make_unique<ui::window::MainWindow>(*app);
  window->resize(1320, 840);
  window->show();
  QApplication::processEvents();
  for (auto _ : state) {
    app->reload();
    app->notify();
    app->flush();  // the screens redraw from the new lists
  }
  state.counters["notes"] = static_cast<double>(app->mirror.notes().size());
}
BENCHMARK(BM_RefreshReload)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

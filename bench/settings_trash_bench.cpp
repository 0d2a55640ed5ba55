// Redraws of the settings page and of the trash screen in the real window under the offscreen
// platform, on a store of 10,000 notes of about 1 KB of which 1,000 are in the trash: the screen's
// own redraw, and the whole window's redraw as the refresh tick asks for it every second.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "qt_app.hpp"
#include "store/store.hpp"
#include "ui/settings/page.hpp"
#include "ui/window/moravel.hpp"
#include "ui/window/run.hpp"
#include "ui/ground/theme.hpp"
#include "ui/trash/screen.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kNotes = 10000;
constexpr int kTrashed = 1000;

std::string body_of(int i) {
  std::string body = "Notes about topic " + std::to_string(i % 97) + " #tag" + std::to_string(i % 40) + "\n";
  while (body.size() < 1000) body += "- [ ] a task line with a few words in it\nSome more words of the paragraph. ";
  return body;
}

// A private data folder (outside the real home) filled once.
const fs::path& data_dir() {
  static const fs::path dir = [] {
    const fs::path root = bench::private_home("screens-bench");
    auto st = std::move(*store::Store::open(root / "data"));
    (void)st.batch_writes([&]() -> Status {
      for (int i = 0; i < kNotes; ++i) {
        auto note = store::Note::create("Note " + std::to_string(i), body_of(i), i % 5 ? "Work" : "");
        TRYV(st.save_note(note));
        if (i % (kNotes / kTrashed) == 0) TRYV(st.delete_note(note.id));
      }
      return {};
    });
    return root / "data";
  }();
  return dir;
}

QApplication& qt() { return bench::offscreen_app(); }

struct Window {
  std::unique_ptr<ui::window::Moravel> app;
  std::unique_ptr<ui::window::MainWindow> window;
  explicit Window(ui::ground::View screen) {
    qt();
    app = std::make_unique<ui::window::Moravel>(std::move(*store::Store::open(data_dir())), false);
    window = std::make_unique<ui::window::MainWindow>(*app);
    window->resize(1320, 840);
    window->show();
    if (screen == ui::ground::View::Settings) app->show_settings();
    if (screen == ui::ground::View::Trash) app->show_trash();
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      app->flush();
    }
  }
  // One redraw of the whole window from the view, painted.
  void redraw() {
    app->notify();
    app->flush();
    QApplication::processEvents();
  }
};

void BM_SettingsPageRedraw(benchmark::State& state) {
  Window w(ui::ground::View::Settings);
  auto* page = w.window->findChild<ui::settings::SettingsPage*>();
  for (auto _ : state) page->refresh();
}
BENCHMARK(BM_SettingsPageRedraw)->Unit(benchmark::kMicrosecond);

void BM_SettingsWindowRedraw(benchmark::State& state) {
  Window w(ui::ground::View::Settings);
  for (auto _ : state) w.redraw();
}
BENCHMARK(BM_SettingsWindowRedraw)->Unit(benchmark::kMillisecond);

void BM_TrashScreenRedraw(benchmark::State& state) {
  Window w(ui::ground::View::Trash);
  auto* screen = w.window->findChild<ui::trash::TrashScreen*>();
  for (auto _ : state) screen->refresh();
  state.counters["trashed"] = static_cast<double>(w.app->store.trash()->size());
}
BENCHMARK(BM_TrashScreenRedraw)->Unit(benchmark::kMillisecond);

// The floor under every trash redraw: reading the trashed notes from the store.
void BM_TrashRead(benchmark::State& state) {
  Window w(ui::ground::View::Trash);
  for (auto _ : state) benchmark::DoNotOptimize(w.app->store.trash());
}
BENCHMARK(BM_TrashRead)->Unit(benchmark::kMillisecond);

void BM_TrashWindowRedraw(benchmark::State& state) {
  Window w(ui::ground::View::Trash);
  for (auto _ : state) w.redraw();
}
BENCHMARK(BM_TrashWindowRedraw)->Unit(benchmark::kMillisecond);

// The same redraw without the painting that follows it.
void BM_TrashWindowUpdate(benchmark::State& state) {
  Window w(ui::ground::View::Trash);
  for (auto _ : state) {
    w.app->notify();
    w.app->flush();
  }
}
BENCHMARK(BM_TrashWindowUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

// The Timeline, Tasks and Due screens on a store of 10,000 notes of about 1 KB: the redraw a
// refresh tick makes when nothing changed, the timeline's rebuild after one edit, and the Tasks
// and Due tab redraws.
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

std::string body_of(int i) {
  std::string body =
      "Meeting notes about project " + std::to_string(i % 97) + " #tag" + std::to_string(i % 40) + " #work\n\n";
  for (int p = 0; p < 6; ++p)
    body +=
        "A paragraph of ordinary words that makes the note about one kilobyte long, line " + std::to_string(p) + ".\n";
  body += "- [ ] follow up with the team\n- [x] send the minutes\n";
  if (i % 10 == 0) body += "- [ ] call the bank demain 17 h\n";
  return body;
}

const fs::path& data_dir() {
  static const fs::path dir = [] {
    const fs::path root = bench::private_home("screens-bench");
    auto st = std::move(*store::Store::open(root / "data"));
    const int64_t now = store::now_ms();
    (void)st.batch_writes([&]() -> Status {
      for (int i = 0; i < kNotes; ++i) {
        auto note = store::Note::create("Note " + std::to_string(i), body_of(i), i % 5 ? "" : "Work");
        note.modified = now - int64_t{i} * 3'600'000;  // one an hour, over more than a year
        TRYV(st.put_note(note));
        if (i % 20 == 0) TRYV(st.set_points(note.id, "fp", {{"Point " + std::to_string(i), "", "a_faire"}}));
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
    app->screen = screen;
    redraw();
  }
  // One redraw as the refresh tick asks for it: the screens rebuild, then paint.
  void redraw() {
    app->notify();
    app->flush();
    QApplication::processEvents();
  }
};

// The same redraw with a screen that draws nothing of its own: what the shell (rail, status bar,
// window paint) costs around every screen.
void BM_ShellRedrawBaseline(benchmark::State& state) {
  Window w(ui::ground::View::Photos);
  for (auto _ : state) w.redraw();
}
BENCHMARK(BM_ShellRedrawBaseline)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_TimelineTickRedraw(benchmark::State& state) {
  Window w(ui::ground::View::Timeline);
  for (auto _ : state) w.redraw();
  state.counters["notes"] = static_cast<double>(w.app->mirror.notes().size());
}
BENCHMARK(BM_TimelineTickRedraw)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_TimelineRebuildAfterEdit(benchmark::State& state) {
  Window w(ui::ground::View::Timeline);
  std::size_t i = 0;
  for (auto _ : state) {
    // One note saved: it moves to the top of the timeline.
    const auto& notes = w.app->mirror.notes();
    store::Note note = notes[(i++ * 7919) % notes.size()];
    note.modified = store::now_ms() + static_cast<int64_t>(i);
    note.body += " x";
    w.app->mirror.saved(note);
    w.redraw();
  }
  state.counters["rows"] = static_cast<double>(w.app->timeline().rows()->size());
}
BENCHMARK(BM_TimelineRebuildAfterEdit)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_TasksRedraw(benchmark::State& state) {
  Window w(ui::ground::View::Tasks);
  for (auto _ : state) w.redraw();
}
BENCHMARK(BM_TasksRedraw)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_DueTabRedraw(benchmark::State& state) {
  Window w(ui::ground::View::Notes);
  w.app->list_tab = ui::ground::ListTab::Due;
  w.redraw();
  for (auto _ : state) w.redraw();
  state.counters["items"] = static_cast<double>(w.app->mirror.due_items().size());
}
BENCHMARK(BM_DueTabRedraw)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

// The window on stores of the sizes users have, driven through the real widgets under the
// offscreen platform: the Notes screen left idle, one keystroke in the open note, one wheel step
// in the note list, the reload after another connection's write and the start up to the first
// drawn frame. The argument of each benchmark is the number of notes in the store (about 1 KB
// each, 1,000 pictures, AI points on every fourth note).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QWheelEvent>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "qt_app.hpp"
#include "store/store.hpp"
#include "ui/notes/list.hpp"
#include "ui/window/moravel.hpp"
#include "ui/window/run.hpp"
#include "ui/ground/theme.hpp"

namespace {

namespace fs = std::filesystem;

// Bump when the generated content changes, so a cached store of an older form is not reused.
constexpr int kStoreVersion = 1;
constexpr int kPictures = 1000;

QApplication& qt() { return bench::offscreen_app(); }

// A private home for the whole run, outside the real one.
void private_environment() {
  static const fs::path root = bench::private_home("window-bench-home");
  (void)root;
}

std::string png(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(60, 110, 170));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// About 1 KB of note text: words, hashtags, task lines (some dated) and a second paragraph.
std::string body_of(int i) {
  static const char* words[] = {"réunion", "projet",  "budget",  "planning", "idée",   "voyage",   "lecture",
                                "courses", "jardin",  "appeler", "écrire",   "relire", "préparer", "equipe",
                                "client",  "facture", "recette", "musique",  "sport",  "été",      "hiver",
                                "demain",  "semaine", "dossier", "rapport",  "notes",  "liste",    "maison"};
  constexpr int kWords = sizeof(words) / sizeof(words[0]);
  uint32_t seed = static_cast<uint32_t>(i) * 2654435761u + 12345u;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::string body;
  body.reserve(1100);
  body += "Some words about topic " + std::to_string(i % 97) + " #tag" + std::to_string(i % 40) + "\n\n";
  while (body.size() < 480) {
    body += words[next() % kWords];
    body += next() % 9 == 0 ? ".\n" : " ";
  }
  body += "\n- [ ] appeler le client " + std::to_string(i % 13) + (i % 3 == 0 ? " 2026-03-04" : "") + "\n";
  body += "- [x] envoyer le rapport\n";
  if (i % 7 == 0) body += "- [ ] relire demain #suivi\n";
  body += "\n";
  while (body.size() < 1000) {
    body += words[next() % kWords];
    body += next() % 11 == 0 ? ".\n" : " ";
  }
  body += "\n";
  return body;
}

// The store of n notes, made once per size and kept under /tmp for later runs.
fs::path store_dir(int n) {
  const fs::path dir =
      fs::temp_directory_path() / ("moravel-window-bench-v" + std::to_string(kStoreVersion) + "-" + std::to_string(n));
  if (fs::exists(dir / "ready")) return dir;
  fs::remove_all(dir);
  auto st = std::move(*store::Store::open(dir));
  const char* folders[] = {"", "Work", "Work/Clients", "Personal", "Recipes", "Personal/Travel"};
  const std::string picture = png(64, 48);
  std::vector<std::string> ids;
  (void)st.batch_writes([&]() -> Status {
    for (int i = 0; i < n; ++i) {
      auto note = store::Note::create("Note " + std::to_string(i), body_of(i), folders[i % 6]);
      note.pinned = i % 500 == 0;
      if (auto s = st.save_note(note); !s) return s;
      ids.push_back(note.id);
      if (i % 4 == 0) {
        std::vector<store::Point> points = {
            {"rappeler le client " + std::to_string(i), i % 8 == 0 ? "2026-03-05" : "", "a_faire"},
            {"point à retenir " + std::to_string(i), "", "a_retenir"}};
        if (auto s = st.set_points(note.id, "fp" + std::to_string(i), points); !s) return s;
      }
    }
    return {};
  });
  for (int i = 0; i < kPictures && i < n; ++i)
    (void)st.add_image(ids[static_cast<std::size_t>(i) * 7 % ids.size()], picture);
  for (int i = 0; i < 200; i += 2)
    (void)st.set_point_mark(
        store::point_key(ids[static_cast<std::size_t>(i) * 4], "point à retenir " + std::to_string(i * 4)), "fait");
  std::ofstream(dir / "ready") << "ok\n";
  return dir;
}

// The window as a user has it: the Notes screen with the first note of the list open.
struct Window {
  std::unique_ptr<ui::window::Moravel> app;
  std::unique_ptr<ui::window::MainWindow> window;

  // `with_points`: the open note is the first of the list, whose AI points are new (the
  // sparkle button glows); else the first note of the list with no points.
  explicit Window(int n, bool with_points = true) {
    private_environment();
    qt();
    const fs::path dir = store_dir(n);
    app = std::make_unique<ui::window::Moravel>(std::move(*store::Store::open(dir)), false);
    window = std::make_unique<ui::window::MainWindow>(*app);
    window->resize(1320, 840);
    window->show();
    settle();
    std::string open = app->mirror.notes().front().id;
    if (!with_points)
      for (const auto& note : app->mirror.notes())
        if (!app->mirror.points_cache().contains(note.id)) {
          open = note.id;
          break;
        }
    app->editing().open_note(open);
    settle();
  }
  ~Window() {
    window.reset();
    app.reset();
  }
  void settle() {
    QApplication::processEvents();
    app->flush();
    QApplication::processEvents();
  }
};

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// UI-thread CPU time per second of wall time while the Notes screen stays open and nothing
// happens: the refresh tick, its redraw and whatever the widgets do by themselves. The second
// argument 1 opens a note whose AI points are new, so the sparkle button's glow animates
// (30 frames a second); 0 a note with no points, where nothing moves.
void BM_NotesIdle(benchmark::State& state) {
  Window w(static_cast<int>(state.range(0)), state.range(1) != 0);
  constexpr int kSeconds = 3;
  {
    // What only follows the opening (the button's pop-in, the first pictures of its glow) is
    // over before the window counts as idle.
    QEventLoop settle;
    QTimer::singleShot(1000, &settle, &QEventLoop::quit);
    settle.exec();
  }
  for (auto _ : state) {
    QEventLoop loop;
    QTimer::singleShot(kSeconds * 1000, &loop, &QEventLoop::quit);
    const double before = thread_cpu_seconds();
    loop.exec();
    state.SetIterationTime((thread_cpu_seconds() - before) / kSeconds);
  }
  state.counters["notes"] = static_cast<double>(w.app->mirror.notes().size());
}
BENCHMARK(BM_NotesIdle)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// One character typed in the body of the open note and the redraw it asks for.
void BM_Keystroke(benchmark::State& state) {
  Window w(static_cast<int>(state.range(0)));
  QPlainTextEdit* body = w.app->editing().body_input;
  body->setFocus();
  QTextCursor cursor = body->textCursor();
  cursor.setPosition(body->document()->characterCount() / 2);
  body->setTextCursor(cursor);
  w.settle();
  for (auto _ : state) {
    QTest::keyClick(body, Qt::Key_A);
    w.settle();
  }
  state.counters["notes"] = static_cast<double>(w.app->mirror.notes().size());
}
BENCHMARK(BM_Keystroke)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A word that every note holds ("topic") typed into the list's search field, one key an
// iteration (the field emptied, untimed, after the word): the time from the key to the window
// turning to its events again. The counter "whole" is the mean time until the list holds every
// result.
void BM_SearchFieldCommonWord(benchmark::State& state) {
  Window w(static_cast<int>(state.range(0)));
  QLineEdit* field = w.app->search_input;
  const std::string word = "topic";
  std::size_t at = 0;
  double whole = 0;
  std::size_t keys = 0;
  const std::size_t all = w.app->mirror.notes().size();
  const auto* list = w.window->findChild<ui::notes::NoteList*>("liste");
  for (auto _ : state) {
    if (at == word.size()) {
      state.PauseTiming();
      field->clear();
      w.settle();
      at = 0;
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    QTest::keyClick(field, word[at++]);
    w.app->flush();
    QApplication::processEvents();
    state.PauseTiming();
    // The rest of the list, found in the turns that follow.
    while (list->shown() < all) QApplication::processEvents();
    whole += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++keys;
    state.ResumeTiming();
  }
  state.counters["whole_ms"] = keys ? whole / static_cast<double>(keys) : 0;
  state.counters["notes"] = static_cast<double>(all);
}
BENCHMARK(BM_SearchFieldCommonWord)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(15);

// The autosave that follows a burst of typing: the write and what the view updates after it.
void BM_AutosaveAfterKeystroke(benchmark::State& state) {
  Window w(static_cast<int>(state.range(0)));
  QPlainTextEdit* body = w.app->editing().body_input;
  for (auto _ : state) {
    state.PauseTiming();
    body->textCursor().insertText("a");
    state.ResumeTiming();
    w.app->editing().save_current();
    w.settle();
  }
  state.counters["notes"] = static_cast<double>(w.app->mirror.notes().size());
}
BENCHMARK(BM_AutosaveAfterKeystroke)->Arg(10000)->Unit(benchmark::kMillisecond);

// One step of the mouse wheel over the note list, down the list (back to the top, untimed, at
// its end).
void BM_WheelStep(benchmark::State& state) {
  Window w(static_cast<int>(state.range(0)));
  auto* list = w.window->findChild<QScrollArea*>("liste-notes");
  if (!list) {
    state.SkipWithError("no note list");
    return;
  }
  QWidget* viewport = list->viewport();
  QScrollBar* bar = list->verticalScrollBar();
  const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
  for (auto _ : state) {
    if (bar->value() >= bar->maximum()) {
      state.PauseTiming();
      bar->setValue(0);
      w.settle();
      state.ResumeTiming();
    }
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    w.settle();
  }
  state.counters["notes"] = static_cast<double>(w.app->mirror.notes().size());
}
BENCHMARK(BM_WheelStep)->Arg(10000)->Unit(benchmark::kMillisecond);

// Another connection changes one note; the next refresh tick reloads and redraws.
void BM_ReloadAfterWrite(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Window w(n);
  auto other = std::move(*store::Store::open(store_dir(n)));
  auto note = **other.note(w.app->mirror.notes()[w.app->mirror.notes().size() / 2].id);
  const std::string body = note.body;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    note.body = body + "edit " + std::to_string(++round) + "\n";
    (void)other.save_note(note);
    state.ResumeTiming();
    w.app->refresh_tick();
    w.settle();
  }
  note.body = body;
  (void)other.save_note(note);
  state.counters["notes"] = static_cast<double>(w.app->mirror.notes().size());
}
BENCHMARK(BM_ReloadAfterWrite)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);

// From opening the store to the first drawn frame of the window on the Notes screen. Time is
// wall time and CPU the whole process's (the first reading spreads work over threads); run it
// under `taskset -c 0,1` for the figure of a two-core machine.
void BM_StartToFirstFrame(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  private_environment();
  qt();
  const fs::path dir = store_dir(n);
  ::setenv("MORAVEL_VIEW", "notes", 1);
  for (auto _ : state) {
    auto app = std::make_unique<ui::window::Moravel>(std::move(*store::Store::open(dir)), false);
    auto window = std::make_unique<ui::window::MainWindow>(*app);
    window->resize(1320, 840);
    window->show();
    QApplication::processEvents();
    app->flush();
    benchmark::DoNotOptimize(window->grab());
    state.PauseTiming();
    window.reset();
    app.reset();
    state.ResumeTiming();
  }
  ::unsetenv("MORAVEL_VIEW");
}
BENCHMARK(BM_StartToFirstFrame)
    ->Arg(10000)
    ->Arg(100000)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

// Big notes on the Notes screen, timed on the UI thread under the offscreen platform, each beside
// a plain QPlainTextEdit given the same text in the same run (the floor: Qt's own text layout):
// opening a 1 MB note of lines, an 11 MB note of 250,000 lines and a 10 MB note on one line; a key
// typed at the end of the first two, with its redraw and its autosave; a 5 MB paste; another
// writer rewriting the open note to 20 MB, and creating a 20 MB note that is not open. A long text
// comes into the editor in slices between events: each row runs until it is whole, and says the
// longest turn of the event loop meanwhile (`longest_turn_ms`, the window's worst answer).
// Outside measures of the same rows in the real window: big_note_window.py.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "qt_app.hpp"
#include "store/store.hpp"
#include "ui/notes/body_fill.hpp"
#include "ui/notes/line_edits.hpp"
#include "ui/notes/screen.hpp"
#include "ui/window/moravel.hpp"

namespace {

// About `size` bytes of lines about 44 bytes long, a hashtag now and then.
std::string lines_text(std::size_t size) {
  std::string out;
  out.reserve(size + 64);
  for (std::size_t i = 0; out.size() < size; ++i) {
    out += "ligne " + std::to_string(1000000 + i) + " du journal, texte ordinaire";
    if (i % 50 == 0) out += " #journal";
    out += '\n';
  }
  return out;
}

std::string one_line_text(std::size_t size) {
  const std::string words = "mot texte ligne long journal entrée ";
  std::string out;
  out.reserve(size + words.size());
  while (out.size() < size) out += words;
  out.resize(size);
  return out;
}

const std::string& text_of(int kind) {
  static const std::string one_mb = lines_text(1 << 20), eleven_mb = lines_text(11u << 20),
                           one_line = one_line_text(10u << 20);
  return kind == 0 ? one_mb : kind == 1 ? eleven_mb : one_line;
}

const char* kind_name(int kind) { return kind == 0 ? "1MB-lines" : kind == 1 ? "11MB-250k-lines" : "10MB-one-line"; }

struct Screen {
  std::filesystem::path root;
  std::unique_ptr<ui::window::Moravel> app;
  std::unique_ptr<QWidget> window;
  std::string small_id, big_id;

  explicit Screen(const std::string* big) {
    root = bench::private_home("big-note-bench");
    auto store = store::Store::open(root / "data");
    store::Note small = store::Note::create("petite", "une petite note", "");
    (void)store->save_note(small);
    small_id = small.id;
    if (big) {
      store::Note n = store::Note::create("grande", *big, "");
      (void)store->save_note(n);
      big_id = n.id;
    }
    app = std::make_unique<ui::window::Moravel>(std::move(*store), false);
    window = std::make_unique<QWidget>();
    ui::notes::make_notes_screen({*app, app->editing(), app->suggestions(), app->ai(), app->photos(), app->scribble()},
                                 window.get())
        ->resize(1280, 800);
    window->resize(1280, 800);
    window->show();
    app->editing().open_note(small_id);
    settle();
  }
  ~Screen() {
    window.reset();
    app.reset();
    std::filesystem::remove_all(root);
  }
  void settle() {
    QApplication::processEvents();
    app->flush();
    QApplication::processEvents();
  }
  // Runs `start`, then the event loop until the editor's text is whole and drawn, and a change
  // read on a worker is applied; the longest of these turns is kept in `longest_ms`.
  template <class F>
  void until_whole(F&& start) {
    using Steady = std::chrono::steady_clock;
    auto turn = [&](auto&& step) {
      const auto t0 = Steady::now();
      step();
      longest_ms = std::max(longest_ms, std::chrono::duration<double, std::milli>(Steady::now() - t0).count());
    };
    turn(start);
    // A read on the worker posts its answer before it ends: one turn more takes it.
    while (!app->long_reads.idle()) turn([] { QApplication::processEvents(); });
    const ui::notes::BodyFill* fill = ui::notes::BodyFill::of(*app->editing().body_input);
    do turn([] { QApplication::processEvents(); });
    while (fill && fill->running());
    turn([&] { settle(); });
  }
  double longest_ms = 0;
};

// The floor: a plain editor in a window of the same size.
struct Plain {
  QWidget window;
  QPlainTextEdit* edit;
  Plain() : edit(new QPlainTextEdit(&window)) {
    window.resize(1280, 800);
    edit->setGeometry(400, 100, 860, 680);
    window.show();
    QApplication::processEvents();
  }
};

void BM_Open(benchmark::State& state) {
  bench::offscreen_app();
  const std::string& text = text_of(static_cast<int>(state.range(0)));
  state.SetLabel(kind_name(static_cast<int>(state.range(0))));
  Screen screen(&text);
  for (auto _ : state) {
    screen.until_whole([&] { screen.app->editing().open_note(screen.big_id); });
    state.PauseTiming();
    screen.app->editing().open_note(screen.small_id);
    screen.settle();
    state.ResumeTiming();
  }
  state.counters["longest_turn_ms"] = screen.longest_ms;
}
BENCHMARK(BM_Open)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenPlain(benchmark::State& state) {
  bench::offscreen_app();
  const QString text = QString::fromStdString(text_of(static_cast<int>(state.range(0))));
  state.SetLabel(kind_name(static_cast<int>(state.range(0))));
  Plain plain;
  for (auto _ : state) {
    plain.edit->setPlainText(text);
    QApplication::processEvents();
    state.PauseTiming();
    plain.edit->setPlainText("une petite note");
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenPlain)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// One key at the end of the open note, its redraw, and every tenth key the autosave.
void BM_Key(benchmark::State& state) {
  bench::offscreen_app();
  const std::string& text = text_of(static_cast<int>(state.range(0)));
  state.SetLabel(kind_name(static_cast<int>(state.range(0))));
  Screen screen(&text);
  screen.until_whole([&] { screen.app->editing().open_note(screen.big_id); });
  screen.app->editing().body_input->moveCursor(QTextCursor::End);
  int n = 0;
  for (auto _ : state) {
    screen.app->editing().body_input->textCursor().insertText("x");
    screen.settle();
    if (++n % 10 == 0) screen.app->editing().save_current();
  }
}
BENCHMARK(BM_Key)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_KeyPlain(benchmark::State& state) {
  bench::offscreen_app();
  state.SetLabel(kind_name(static_cast<int>(state.range(0))));
  Plain plain;
  plain.edit->setPlainText(QString::fromStdString(text_of(static_cast<int>(state.range(0)))));
  QApplication::processEvents();
  plain.edit->moveCursor(QTextCursor::End);
  for (auto _ : state) {
    plain.edit->textCursor().insertText("x");
    QApplication::processEvents();
  }
}
BENCHMARK(BM_KeyPlain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(30);

// A 5 MB text pasted with Ctrl+V at the caret of the small note, its redraw and its save.
void BM_Paste5MB(benchmark::State& state) {
  bench::offscreen_app();
  const QString text = QString::fromStdString(lines_text(5u << 20));
  Screen screen(nullptr);
  QGuiApplication::clipboard()->setText(text);
  for (auto _ : state) {
    screen.app->editing().body_input->moveCursor(QTextCursor::End);
    screen.until_whole([&] {
      QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
      QApplication::sendEvent(screen.app->editing().body_input, &paste);
    });
    screen.app->editing().save_current();
    state.PauseTiming();
    screen.app->editing().body_input->setPlainText("une petite note");
    screen.app->editing().save_current();
    screen.settle();
    state.ResumeTiming();
  }
  state.counters["longest_turn_ms"] = screen.longest_ms;
}
BENCHMARK(BM_Paste5MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Paste5MBPlain(benchmark::State& state) {
  bench::offscreen_app();
  const QString text = QString::fromStdString(lines_text(5u << 20));
  Plain plain;
  for (auto _ : state) {
    plain.edit->moveCursor(QTextCursor::End);
    plain.edit->insertPlainText(text);
    QApplication::processEvents();
    state.PauseTiming();
    plain.edit->setPlainText("une petite note");
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Paste5MBPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

// Another writer rewrites the open note to 20 MB (arg 0) or creates a 20 MB note (arg 1); the
// refresh tick that reads the change and its redraw.
void BM_OtherWriter20MB(benchmark::State& state) {
  bench::offscreen_app();
  const bool create = state.range(0) == 1;
  state.SetLabel(create ? "create-not-open" : "rewrite-open");
  static const std::string big = lines_text(20u << 20);
  Screen screen(nullptr);
  auto other = store::Store::open(screen.root / "data");
  for (auto _ : state) {
    state.PauseTiming();
    store::Note note = create ? store::Note::create("grande", big, "") : **other->note(screen.small_id);
    if (!create) note.body = big + std::to_string(state.iterations());
    (void)other->save_note(note);
    state.ResumeTiming();
    screen.until_whole([&] { screen.app->refresh_tick(); });
    state.PauseTiming();
    if (!create) {
      note.body = "une petite note";
      (void)other->save_note(note);
    } else {
      (void)other->delete_note(note.id);
    }
    screen.until_whole([&] { screen.app->refresh_tick(); });
    state.ResumeTiming();
  }
  state.counters["longest_turn_ms"] = screen.longest_ms;
}
BENCHMARK(BM_OtherWriter20MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor of the rewrite: a plain editor whose small text is replaced in place, as one undo
// step, by the same 20 MB text, and redrawn.
void BM_OtherWriter20MBPlain(benchmark::State& state) {
  bench::offscreen_app();
  state.SetLabel("rewrite-open");
  const QString big = QString::fromStdString(lines_text(20u << 20));
  Plain plain;
  for (auto _ : state) {
    state.PauseTiming();
    plain.edit->setPlainText("une petite note");
    QApplication::processEvents();
    state.ResumeTiming();
    QTextCursor c(plain.edit->document());
    c.select(QTextCursor::Document);
    c.insertText(big);
    QApplication::processEvents();
  }
}
BENCHMARK(BM_OtherWriter20MBPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

// The comparison of the shown text with another writer's stored one, which turns it into the few
// replacements the editor makes in place: a small note rewritten to 20 MB (arg 0), a 20 MB note
// rewritten to a small one (arg 1), and one line changed in the middle of a 20 MB note (arg 2).
void BM_BodyReplacements20MB(benchmark::State& state) {
  static const std::string big = lines_text(20u << 20);
  static const std::string changed = [] {
    std::string out = big;
    out.replace(out.find("ligne 1200000 "), 14, "ligne 1200000 changée ");
    return out;
  }();
  const std::string small = "une petite note";
  const int kind = static_cast<int>(state.range(0));
  const std::string& shown = kind == 0 ? small : big;
  const std::string& stored = kind == 0 ? big : kind == 1 ? small : changed;
  state.SetLabel(kind == 0 ? "small-to-20MB" : kind == 1 ? "20MB-to-small" : "20MB-one-line-changed");
  for (auto _ : state)
    benchmark::DoNotOptimize(ui::notes::edits::body_replacements(shown, stored, [](std::string_view) { return 0; }));
}
BENCHMARK(BM_BodyReplacements20MB)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

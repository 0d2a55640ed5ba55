// The UI-thread work of one keystroke in the body of a 100 KB note on the Notes screen: the
// editor's change, the view's edit bookkeeping and the redraw of the list pane and the editor
// pane (filter, search, id hash, due count, visible rows), under the offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "store/store.hpp"
#include "ui/window/moravel.hpp"
#include "ui/notes/inlines.hpp"
#include "ui/notes/logic.hpp"
#include "ui/notes/screen.hpp"

namespace {

std::string note_100k() {
  const std::string blocks[] = {
      "Réunion d'équipe du lundi avec #travail et #projet : planning, dépendances et l'été prochain.\n",
      "- [ ] envoyer le compte rendu #travail 2025-03-04\n- [x] préparer les diapositives\n",
      "mot de passe : Tr0ub4dour&3\nIdées de voyage #voyage : Lisbonne, Porto, les Açores 😀\n\n",
  };
  std::string out;
  while (out.size() < 100 * 1024)
    for (const auto& b : blocks) out += b;
  return out;
}

struct Screen {
  std::filesystem::path dir;
  std::unique_ptr<ui::window::Moravel> app;
  std::unique_ptr<QWidget> window;

  Screen() {
    char tmpl[] = "/tmp/moravel-notes-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("MORAVEL_NO_LINK", "1", 1);
    setenv("MORAVEL_KEYCHAIN", "file", 1);  // never the session keychain
    auto store = store::Store::open(dir);
    store::Note big = store::Note::create("Gros", note_100k(), "Travail");
    (void)store->save_note(big);
    for (int i = 0; i < 200; ++i) {
      store::Note small = store::Note::create("Note " + std::to_string(i), "texte court #tag\n- [ ] tâche", "");
      (void)store->save_note(small);
    }
    app = std::make_unique<ui::window::Moravel>(std::move(*store), false);
    window = std::make_unique<QWidget>();
    ui::notes::make_notes_screen({*app, app->editing(), app->suggestions(), app->ai(), app->photos(), app->scribble()},
                                 window.get())
        ->resize(1320, 800);
    window->resize(1320, 800);
    window->show();
    app->editing().open_note(big.id);
    settle();
  }
  ~Screen() {
    window.reset();
    app.reset();
    std::filesystem::remove_all(dir);
  }
  void settle() {
    QApplication::processEvents();
    app->flush();
    QApplication::processEvents();
  }
};

QApplication& app() {
  static int argc = 1;
  static char arg0[] = "notes_bench";
  static char* argv[] = {arg0, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

void BM_KeystrokeIn100kNote(benchmark::State& state) {
  app();
  Screen screen;
  QPlainTextEdit* body = screen.app->editing().body_input;
  QTextCursor cursor = body->textCursor();
  cursor.setPosition(50 * 1024);
  body->setTextCursor(cursor);
  for (auto _ : state) {
    body->textCursor().insertText("a");  // the editor's change event runs the view's edit road
    screen.settle();                     // the redraw that change asks for
  }
}
BENCHMARK(BM_KeystrokeIn100kNote)->Unit(benchmark::kMillisecond);

// The Qt-free conversions the keystroke path may run over the whole 100 KB text.
void BM_StripSpacers100k(benchmark::State& state) {
  const std::string text = note_100k();
  for (auto _ : state) benchmark::DoNotOptimize(ui::notes::strip_spacers(text));
}
BENCHMARK(BM_StripSpacers100k)->Unit(benchmark::kMicrosecond);

void BM_OffsetIndex100k(benchmark::State& state) {
  const std::string text = note_100k();
  for (auto _ : state) {
    ui::notes::inlines::OffsetIndex index(text);
    benchmark::DoNotOptimize(index.to_utf16(text.size() / 2));
  }
}
BENCHMARK(BM_OffsetIndex100k)->Unit(benchmark::kMicrosecond);

}  // namespace

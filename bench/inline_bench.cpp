// The editor's own work, under the offscreen platform: one keystroke in a 2,000-line note with 20
// pictures and 20 credentials on the Notes screen (the edit road, the suggestions, the banners,
// the task section and the overlay layer; goal under 16 ms on the UI thread), and the hashtag
// menu's answer to a "#" with 5,000 known hashtags (goal under 1 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "store/secrets.hpp"
#include "store/store.hpp"
#include "ui/notes/screen.hpp"
#include "ui/notes/tags.hpp"
#include "ui/window/moravel.hpp"

namespace {

QApplication& app() {
  static int argc = 1;
  static char arg0[] = "inline_bench";
  static char* argv[] = {arg0, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

std::string png(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(90, 140, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

struct Screen {
  std::filesystem::path dir;
  std::unique_ptr<ui::window::Moravel> app;
  std::unique_ptr<QWidget> window;
  std::size_t middle = 0;  // byte offset of a line among pictures and passwords

  Screen() {
    char tmpl[] = "/tmp/moravel-inline-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("MORAVEL_NO_LINK", "1", 1);
    setenv("MORAVEL_KEYCHAIN", "file", 1);
    auto store = store::Store::open(dir);
    store::Note big = store::Note::create("Gros", "x", "Travail");
    (void)store->save_note(big);
    std::string body;
    int pictures = 0, credentials = 0;
    for (int line = 0; line < 2000; ++line) {
      if (line % 100 == 50 && pictures < 20) {
        auto image = store->add_image(big.id, png(800, 500));
        body += "![capture](moravel:" + image->id + ")\n";
        ++pictures;
      } else if (line % 100 == 60 && credentials < 20) {
        const std::string pw = "Tr0ub4dour&" + std::to_string(credentials);
        body += "compte " + std::to_string(credentials) + " mot de passe : " + pw + "\n";
        if (credentials % 2 == 0) big.secrets.yes.push_back(secrets::fingerprint(pw));
        ++credentials;
      } else if (line % 10 == 3) {
        body += "- [ ] tâche " + std::to_string(line) + " pour demain #projet\n";
      } else {
        body += "Ligne " + std::to_string(line) + " de la note, avec #travail et quelques mots de plus.\n";
      }
      if (line == 1000) middle = body.size();
    }
    big.body = body;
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

void BM_KeystrokeWithPicturesAndPasswords(benchmark::State& state) {
  app();
  Screen screen;
  QPlainTextEdit* body = screen.app->editing().body_input;
  // Put the cursor on line 1000 and scroll there, so pictures and pills are in view.
  QTextCursor cursor = body->textCursor();
  cursor.setPosition(
      static_cast<int>(QString::fromStdString(screen.app->editing().body_text().substr(0, screen.middle)).size()));
  body->setTextCursor(cursor);
  body->ensureCursorVisible();
  screen.settle();
  for (auto _ : state) {
    body->textCursor().insertText("a");  // the change runs the edit road and the suggestions
    screen.settle();                     // the redraw it asks for: banners, tasks, overlays
  }
}
BENCHMARK(BM_KeystrokeWithPicturesAndPasswords)->Unit(benchmark::kMillisecond);

std::shared_ptr<std::vector<ui::notes::tags::TagCount>> known_5000() {
  auto tags = std::make_shared<std::vector<ui::notes::tags::TagCount>>();
  for (int i = 0; i < 5000; ++i) tags->push_back({"etiquette" + std::to_string(100000 + i), 5000u - i});
  return tags;
}

void BM_CompletionOnHash(benchmark::State& state) {
  ui::notes::tags::TagCompletionProvider provider(known_5000());
  std::string text(40 * 1024, 'x');
  text += "\nune ligne avec #";
  for (auto _ : state) benchmark::DoNotOptimize(provider.completions(text, text.size()));
}
BENCHMARK(BM_CompletionOnHash)->Unit(benchmark::kMicrosecond);

// The longest walk: a prefix no known hashtag starts with.
void BM_CompletionNoMatch(benchmark::State& state) {
  ui::notes::tags::TagCompletionProvider provider(known_5000());
  std::string text = "voir #zzz";
  for (auto _ : state) benchmark::DoNotOptimize(provider.completions(text, text.size()));
}
BENCHMARK(BM_CompletionNoMatch)->Unit(benchmark::kMicrosecond);

}  // namespace

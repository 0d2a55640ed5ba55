// The picture screens at the sizes users have: the Photos wall redrawn at every keystroke of a
// query with 1,000 pictures over 10,000 notes (the cache warm), a pointer move in the scribble
// editor over 100 strokes of 200 points, and the Done save of a 12-megapixel picture.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "image_dates.hpp"
#include "ui/photos/state.hpp"
#include "qt_app.hpp"
#include "store/store.hpp"
#include "ui/ground/picture_copies.hpp"
#include "ui/scribble/scribble.hpp"
#include "ui/window/moravel.hpp"
#include "ui/window/run.hpp"
#include "ui/ground/theme.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kNotes = 10000;
constexpr int kPictures = 1000;

QApplication& qt() { return bench::offscreen_app(); }

// A private environment (outside the real home) under a fresh temporary folder, removed at exit
// (the wall's store takes some 700 MB).
fs::path private_root(const char* name) {
  static std::vector<fs::path>& roots = *new std::vector<fs::path>;
  if (roots.empty())
    std::atexit([] {
      std::error_code ec;
      for (const auto& r : roots) fs::remove_all(r, ec);
    });
  const fs::path root = bench::private_home(name);
  roots.push_back(root);
  return root;
}

// A picture with a gradient and some noise, like a photo, as PNG bytes.
std::string photo_png(int w, int h, int seed) {
  QImage img(w, h, QImage::Format_RGB32);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const int r = std::clamp(60 + 150 * x / std::max(1, w) + noise(rng), 0, 255);
      const int g = std::clamp(90 + 100 * y / std::max(1, h) + noise(rng), 0, 255);
      const int b = std::clamp(140 + (seed * 37) % 100 + noise(rng), 0, 255);
      line[x] = qRgb(r, g, b);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return bytes.toStdString();
}

// 10,000 notes of about 1 KB; every tenth holds one picture, added over 1,000 days.
const fs::path& wall_data() {
  static const fs::path dir = [] {
    fs::path root = private_root("photos-bench");
    auto st = std::move(*store::Store::open(root / "data"));
    const std::string paragraph =
        "Notes about the week, the errands, a few ideas for the garden and the people to call back. ";
    std::vector<std::pair<std::string, int64_t>> created;
    const std::string variants[] = {photo_png(480, 320, 1), photo_png(320, 480, 2), photo_png(640, 360, 3),
                                    photo_png(400, 400, 4)};
    for (int i = 0; i < kNotes; ++i) {
      std::string body;
      while (body.size() < 1000) body += paragraph;
      body += "#tag" + std::to_string(i % 40) + " topic " + std::to_string(i % 97) + "\n";
      auto note = store::Note::create("Note " + std::to_string(i), body, "");
      (void)st.save_note(note);
      if (i % 10 == 0) {
        auto im = st.add_image(note.id, variants[(i / 10) % 4]);
        if (!im) continue;
        created.emplace_back(im->id, 1700000000000LL + static_cast<int64_t>(i / 10) * 43200000LL);
        (void)st.set_image_words(im->id, {"word" + std::to_string(i % 13), "photo"});
      }
    }
    // Two pictures a day over 500 days: the store keeps a picture's creation time, so it is set here.
    bench::set_images_created(root / "data/moravel.db", created);
    return root / "data";
  }();
  return dir;
}

void BM_PhotosRedrawWhileTyping(benchmark::State& state) {
  const fs::path dir = wall_data();
  qt();
  auto app = std::make_unique<ui::window::Moravel>(std::move(*store::Store::open(dir)), false);
  auto window = std::make_unique<ui::window::MainWindow>(*app);
  window->resize(1320, 840);
  window->show();
  app->show_photos();
  app->flush();
  QApplication::processEvents();
  auto* scroll = window->findChild<QScrollArea*>("photos");
  // Warm: every thumbnail read, decoded and scaled once (the wall scrolled through).
  for (int y = 0; y <= scroll->widget()->height(); y += 600) {
    scroll->widget()->grab(QRect(0, y, scroll->widget()->width(), 800));
  }
  // Each iteration types one more key of a query, then deletes back, as a user does.
  const std::string typed = "note 12";
  std::size_t k = 0;
  for (auto _ : state) {
    const std::size_t n = k % (2 * typed.size());
    const std::size_t len = n < typed.size() ? n + 1 : 2 * typed.size() - n - 1;
    app->photos().photo_search->setText(QString::fromStdString(typed.substr(0, len)));
    app->flush();
    QApplication::processEvents();
    scroll->viewport()->repaint();
    ++k;
  }
  state.counters["decodes"] = static_cast<double>(app->pictures().decodes());
  state.counters["notes"] = static_cast<double>(app->mirror.notes().size());
}
BENCHMARK(BM_PhotosRedrawWhileTyping)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 100 strokes of 200 points over a 1600 x 1200 picture, then one more stroke being drawn.
void BM_ScribbleMoveAndRepaint(benchmark::State& state) {
  qt();
  std::vector<store::Stroke> strokes;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(0, 1600);
  for (int s = 0; s < 100; ++s) {
    store::Stroke stroke{0xFF453AFF, 8, s % 3 == 0, {}};
    float x = pos(rng), y = pos(rng) * 0.75f;
    for (int p = 0; p < 200; ++p) {
      x = std::clamp(x + std::sin(p * 0.3f + s) * 9, 0.0f, 1600.0f);
      y = std::clamp(y + std::cos(p * 0.2f + s) * 7, 0.0f, 1200.0f);
      stroke.points.emplace_back(x, y);
    }
    strokes.push_back(std::move(stroke));
  }
  static const fs::path root = private_root("scribble-bench");
  const fs::path base = root / "base.png";
  {
    std::ofstream out(base, std::ios::binary);
    out << photo_png(1600, 1200, 9);
  }
  ui::ground::PictureCopies copies([&](std::string_view, ui::ground::Which) { return base; }, std::nullopt);
  ui::scribble::Scribble editor("bench", copies, strokes);
  editor.resize(1320, 840);
  editor.show();
  QApplication::processEvents();
  // The picture's copy comes from a worker: the measured frames draw it.
  QEventLoop made;
  QObject::connect(&copies, &ui::ground::PictureCopies::ready, &made, &QEventLoop::quit);
  editor.grab();
  made.exec();
  editor.grab();
  QWidget* zone = editor.drawing_zone();
  const bool full = state.range(0) != 0;  // 1: the finished strokes drawn again at every move
  auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButtons buttons) {
    QMouseEvent e(type, p, zone->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  {});
    QApplication::sendEvent(zone, &e);
  };
  send(QEvent::MouseButtonPress, QPointF(300, 300), Qt::LeftButton);
  int i = 0;
  for (auto _ : state) {
    const QPointF p(300 + (i % 400), 300 + 80 * std::sin(i * 0.05));
    send(QEvent::MouseMove, p, Qt::LeftButton);
    if (full) static_cast<ui::scribble::DrawingZone*>(zone)->invalidate_layer();
    // The pending paint happens now, as the next frame would.
    QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QApplication::processEvents();
    ++i;
    // Keep the stroke at about 200 points, like the others.
    if (i % 200 == 0) {
      state.PauseTiming();
      send(QEvent::MouseButtonRelease, p, Qt::NoButton);
      editor.undo();
      send(QEvent::MouseButtonPress, QPointF(300, 300), Qt::LeftButton);
      state.ResumeTiming();
    }
  }
  state.counters["strokes"] = static_cast<double>(editor.drawing.strokes.size());
}
BENCHMARK(BM_ScribbleMoveAndRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Done on a 4000 x 3000 picture with 100 strokes: burn in, write "{id}.png", store the strokes.
void BM_DoneSave12Megapixels(benchmark::State& state) {
  static const fs::path root = private_root("done-bench");
  auto st = std::move(*store::Store::open(root / "data"));
  auto note = store::Note::create("Photo", "grande photo", "");
  (void)st.save_note(note);
  auto im = st.add_image(note.id, photo_png(4000, 3000, 5));
  if (!im) {
    state.SkipWithError(im.error().full().c_str());
    return;
  }
  std::vector<store::Stroke> strokes;
  for (int s = 0; s < 100; ++s) {
    store::Stroke stroke{0x2F6BFFFF, 12, s % 2 == 0, {}};
    for (int p = 0; p < 200; ++p) stroke.points.emplace_back(static_cast<float>(40 * s % 4000), 15.0f * p);
    strokes.push_back(std::move(stroke));
  }
  for (auto _ : state) {
    auto saved = st.save_strokes(im->id, strokes);
    if (!saved) state.SkipWithError(saved.error().full().c_str());
  }
  state.counters["png_MB"] = static_cast<double>(fs::file_size(st.image_path(im->id))) / 1e6;
}
BENCHMARK(BM_DoneSave12Megapixels)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// A phone's photo library in the real window: 1,000 photos of 4000 x 3000 (made here from
// JPEGs of 2 to 2.5 MB with landscape-like content, stored as the store stores them) in 300 of
// 10,000 notes. Measured from the interface thread: the start on the Photos screen until the
// first screen of thumbnails is drawn, a scroll of the wall from top to bottom one page at a
// time, 30 pages of the Timeline, and the opening of the scribble editor and of the viewer on a
// photo. Each reports the longest time the event loop did not turn (a 5 ms timer notes the
// largest gap between its ticks) and, for the scrolls, the time each step kept the thread.
// "cold" starts with an empty cache folder, "warm" with every small copy made before.
//
// The library is made once and kept under the build folder (MORAVEL_BENCH_DIR/bench-library):
// 40 photos are made and stored, and the other 960 pictures' files are links to theirs, so the
// library takes about 2 GB, not 40. Run it on Xvfb to measure the real window:
//   QT_QPA_PLATFORM=xcb DISPLAY=:1 bench/photo_library_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "image_dates.hpp"
#include "ui/photos/state.hpp"
#include "qt_app.hpp"
#include "store/store.hpp"
#include "ui/scribble/scribble.hpp"
#include "ui/window/moravel.hpp"
#include "ui/window/run.hpp"
#if __has_include("ui/ground/picture_copies.hpp")
#include "ui/ground/copy_cache.hpp"
#include "ui/ground/picture_copies.hpp"
#define HAVE_PICTURE_COPIES 1
#endif

#ifndef MORAVEL_BENCH_DIR
#define MORAVEL_BENCH_DIR "."
#endif

namespace {

namespace fs = std::filesystem;

constexpr int kNotes = 10000;
constexpr int kPictures = 1000;
constexpr int kDistinct = 40;    // photos made; the others link to their files
constexpr int kLibraryForm = 1;  // bumped when the library changes

fs::path library_root() { return fs::path(MORAVEL_BENCH_DIR) / "bench-library"; }

// ---- The library

// Smooth value noise on a grid, read with bilinear smoothing.
class Noise {
 public:
  Noise(int cells, uint32_t seed) : n_(cells + 2), v_(static_cast<std::size_t>(n_) * n_) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0, 1);
    for (auto& x : v_) x = u(rng);
  }
  // x, y in 0..1, repeating beyond.
  float at(float x, float y) const {
    const float fx = (x - std::floor(x)) * (n_ - 2), fy = (y - std::floor(y)) * (n_ - 2);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const float tx = smooth(fx - ix), ty = smooth(fy - iy);
    auto g = [&](int a, int b) { return v_[static_cast<std::size_t>(b) * n_ + a]; };
    const float top = g(ix, iy) + (g(ix + 1, iy) - g(ix, iy)) * tx;
    const float bottom = g(ix, iy + 1) + (g(ix + 1, iy + 1) - g(ix, iy + 1)) * tx;
    return top + (bottom - top) * ty;
  }

 private:
  static float smooth(float t) { return t * t * (3 - 2 * t); }
  int n_;
  std::vector<float> v_;
};

// Noise over several octaves, 0..1.
struct Fractal {
  std::vector<Noise> octaves;
  Fractal(int base_cells, int count, uint32_t seed) {
    for (int i = 0; i < count; ++i) octaves.emplace_back(base_cells << i, seed * 131 + i);
  }
  float at(float x, float y) const {
    float sum = 0, weight = 0, w = 1;
    for (const auto& o : octaves) {
      sum += o.at(x, y) * w;
      weight += w;
      w *= 0.5f;
    }
    return sum / weight;
  }
};

// A landscape photo: sky with clouds, a ridge of hills, textured ground, a little sensor grain.
QImage landscape(int w, int h, int seed) {
  QImage img(w, h, QImage::Format_RGB32);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0, 1);
  const Fractal clouds(6, 5, seed + 1), ridge(5, 5, seed + 2), ground(12, 6, seed + 3), rock(24, 4, seed + 4);
  const Noise grass(560, seed + 5);  // blades a few pixels wide
  const float horizon = 0.42f + 0.16f * u(rng);
  const float hue = u(rng);
  std::normal_distribution<float> grain(0, 3.5f);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    const float fy = static_cast<float>(y) / h;
    for (int x = 0; x < w; ++x) {
      const float fx = static_cast<float>(x) / w;
      const float top = horizon - 0.22f * ridge.at(fx, 0.3f);
      float r, g, b;
      if (fy < top) {
        const float c = std::clamp((clouds.at(fx, fy * 1.6f) - 0.45f) * 2.2f, 0.0f, 1.0f);
        const float t = fy / std::max(top, 0.01f);
        r = 60 + 110 * t, g = 110 + 90 * t, b = 200 + 40 * t;
        r += (235 - r) * c, g += (238 - g) * c, b += (242 - b) * c;
      } else {
        const float depth = (fy - top) / std::max(1 - top, 0.01f);
        const float tex = ground.at(fx, fy), fine = rock.at(fx * 2, fy * 2) + 0.8f * grass.at(fx, fy * 1.3f);
        r = 70 + 90 * tex * (1 - hue * 0.5f) + 40 * fine;
        g = 90 + 80 * tex + 30 * fine;
        b = 40 + 50 * tex * hue + 25 * fine;
        const float shade = 1.05f - 0.45f * depth;
        r *= shade, g *= shade, b *= shade;
      }
      auto px = [&](float v) { return std::clamp(static_cast<int>(v + grain(rng)), 0, 255); };
      line[x] = qRgb(px(r), px(g), px(b));
    }
  }
  return img;
}

std::string jpeg_of(const QImage& img, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "JPEG", quality);
  return bytes.toStdString();
}

struct Library {
  fs::path data;
  std::vector<std::string> picture_ids;
  double jpeg_mb_min = 0, jpeg_mb_max = 0;
};

// Makes the library once (about ten minutes on four cores) and finds it again afterwards.
const Library& library() {
  static const Library lib = [] {
    // Qt takes the first thread that uses it for its main thread: the application comes first.
    bench::offscreen_app();
    Library out;
    const fs::path root = library_root();
    out.data = root / "data";
    const fs::path ready = root / "READY";
    if (std::ifstream in(ready); in) {
      int form = 0;
      in >> form >> out.jpeg_mb_min >> out.jpeg_mb_max;
      std::string id;
      while (in >> id) out.picture_ids.push_back(id);
      if (form == kLibraryForm && out.picture_ids.size() == static_cast<std::size_t>(kPictures)) return out;
      out.picture_ids.clear();
    }
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(out.data);
    auto st = std::move(*store::Store::open(out.data));
    // 10,000 notes of about 1 KB, modified one every two hours back from now; the 300 that hold
    // the photos are every third of the newest 900 (a phone's recent photos).
    const std::string paragraph =
        "Notes about the week, the errands, a few ideas for the garden and the people to call back. ";
    const int64_t now = store::now_ms();
    std::vector<store::Note> photo_notes;
    for (int i = 0; i < kNotes; ++i) {
      std::string body;
      while (body.size() < 1000) body += paragraph;
      body += "#tag" + std::to_string(i % 40) + " topic " + std::to_string(i % 97) + "\n";
      auto note = store::Note::create("Note " + std::to_string(i), body, "");
      note.modified = now - static_cast<int64_t>(i) * 7200000LL;
      (void)st.put_note(note);
      if (i < 900 && i % 3 == 0) photo_notes.push_back(note);
    }
    // Pictures per note: 101 notes with 1, one with 2, 163 with 4 and 35 with 7 (1,000 pictures,
    // 895 of them on the timeline's cards, which show four at most).
    std::vector<int> per_note;
    for (int i = 0; i < 101; ++i) per_note.push_back(1);
    per_note.push_back(2);
    for (int i = 0; i < 163; ++i) per_note.push_back(4);
    for (int i = 0; i < 35; ++i) per_note.push_back(7);
    std::shuffle(per_note.begin(), per_note.end(), std::mt19937(3));

    // The distinct photos, made and stored on four threads, each with its own store.
    std::vector<store::ImageInfo> made(kDistinct);
    std::vector<double> sizes(kDistinct);
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        auto mine = std::move(*store::Store::open(out.data));
        for (int k; (k = next++) < kDistinct;) {
          const std::string jpeg = jpeg_of(landscape(4000, 3000, 100 + k), 92);
          sizes[k] = jpeg.size() / 1e6;
          auto im = mine.add_image(photo_notes[0].id, jpeg);
          if (!im) std::abort();
          made[k] = *im;
          // The displayed file holds the same bytes: one file on disk for both.
          fs::remove(mine.image_path(im->id));
          fs::create_hard_link(mine.image_original_path(im->id), mine.image_path(im->id));
        }
      });
    for (auto& t : threads) t.join();
    out.jpeg_mb_min = *std::min_element(sizes.begin(), sizes.end());
    out.jpeg_mb_max = *std::max_element(sizes.begin(), sizes.end());

    // 1,000 picture records over the 300 notes, two taken a day; each note's text shows them.
    int p = 0;
    const int64_t day = 86400000LL;
    std::vector<std::pair<std::string, int64_t>> created;
    for (std::size_t n = 0; n < photo_notes.size(); ++n) {
      auto& note = photo_notes[n];
      for (int j = 0; j < per_note[n]; ++j, ++p) {
        store::ImageInfo im;
        if (p < kDistinct) {
          im = made[p];
          im.note_id = note.id;
        } else {
          const auto& from = made[p % kDistinct];
          im = from;
          auto fresh = store::Note::create("", "", "");  // a new UUID
          im.id = fresh.id;
          im.note_id = note.id;
          fs::create_hard_link(st.image_original_path(from.id), st.image_original_path(im.id));
          fs::create_hard_link(st.image_original_path(from.id), st.image_path(im.id));
        }
        (void)st.put_image(im);
        created.emplace_back(im.id, now - static_cast<int64_t>(p / 2) * day);
        out.picture_ids.push_back(im.id);
        note.body = "![capture](moravel:" + im.id + ")\n" + note.body;
      }
      (void)st.put_note(note);
    }
    bench::set_images_created(out.data / "moravel.db", created);
    std::ofstream done(ready);
    done << kLibraryForm << " " << out.jpeg_mb_min << " " << out.jpeg_mb_max << "\n";
    for (const auto& id : out.picture_ids) done << id << "\n";
    return out;
  }();
  return lib;
}

// ---- Measuring

// The event loop's longest gap while `run` turns it, and how long `until` took to hold.
struct Loop {
  double longest_gap_ms = 0;
  double until_ms = -1;
};

// Turns the event loop until `until` holds (checked every 25 ms) and `linger_ms` more, at most
// `limit_ms`; a 5 ms timer notes the longest gap between its ticks. `start` runs first, from
// the loop.
Loop turn(const std::function<void()>& start, const std::function<bool()>& until, int linger_ms = 300,
          int limit_ms = 120000) {
  Loop m;
  QEventLoop loop;
  QElapsedTimer clock, since_tick, since_check;
  QTimer ticks;
  ticks.setInterval(5);
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    m.longest_gap_ms = std::max(m.longest_gap_ms, since_tick.nsecsElapsed() / 1e6);
    since_tick.restart();
    if (m.until_ms < 0 && since_check.elapsed() >= 25) {
      since_check.restart();
      if (until()) m.until_ms = clock.nsecsElapsed() / 1e6;
    }
    if ((m.until_ms >= 0 && clock.elapsed() - m.until_ms > linger_ms) || clock.elapsed() > limit_ms) loop.quit();
  });
  clock.start();
  since_tick.start();
  since_check.start();
  ticks.start();
  QTimer::singleShot(0, [&] {
    start();
    since_tick.restart();  // the start's own time is counted apart
  });
  loop.exec();
  return m;
}

// Steps done one after the other at `interval_ms`, as a person presses a key: the time each
// step kept the thread (the step and the paint it asks for) and the loop's longest gap.
struct Steps {
  std::vector<double> ms;
  double longest_gap_ms = 0;
  double median() const {
    if (ms.empty()) return 0;
    auto v = ms;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  }
  double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
  double total() const { return std::accumulate(ms.begin(), ms.end(), 0.0); }
  int over(double limit) const {
    return static_cast<int>(std::count_if(ms.begin(), ms.end(), [&](double x) { return x > limit; }));
  }
};

// Runs `step` (false: no step left) every interval, each followed by the paint it asked for.
Steps step_through(QWidget* paint, const std::function<bool()>& step, int interval_ms, int max_steps) {
  Steps s;
  QEventLoop loop;
  QElapsedTimer since_tick;
  QTimer ticks, stepper;
  ticks.setInterval(5);
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    s.longest_gap_ms = std::max(s.longest_gap_ms, since_tick.nsecsElapsed() / 1e6);
    since_tick.restart();
  });
  stepper.setInterval(interval_ms);
  QObject::connect(&stepper, &QTimer::timeout, [&] {
    QElapsedTimer t;
    t.start();
    const bool more = static_cast<int>(s.ms.size()) < max_steps && step();
    if (!more) {
      loop.quit();
      return;
    }
    paint->repaint();
    s.ms.push_back(t.nsecsElapsed() / 1e6);
  });
  since_tick.start();
  ticks.start();
  stepper.start();
  loop.exec();
  return s;
}

void report(benchmark::State& state, const Steps& s) {
  state.counters["steps"] = static_cast<double>(s.ms.size());
  state.counters["step_median_ms"] = s.median();
  state.counters["step_max_ms"] = s.max();
  state.counters["steps_over_100ms"] = s.over(100);
  state.counters["steps_over_16ms"] = s.over(16);
  state.counters["frozen_total_s"] = s.total() / 1000;
  state.counters["longest_gap_ms"] = s.longest_gap_ms;
}

// ---- The window on the library

enum class Cache { Cold, Warm };

fs::path cache_home(Cache c) { return library_root() / (c == Cache::Warm ? "cache-warm" : "cache-cold"); }

// The process's environment for a window on the library: a private home, the library's data,
// the cache folder (emptied for a cold start) and the start screen.
void prepare(Cache cache, const char* start_view) {
  bench::offscreen_app();
  static const fs::path home = bench::private_home("library-bench");
  (void)home;
  ::setenv("MORAVEL_DATA", library().data.c_str(), 1);
  if (cache == Cache::Cold) {
    std::error_code ec;
    fs::remove_all(cache_home(Cache::Cold), ec);
  }
  fs::create_directories(cache_home(cache));
  ::setenv("XDG_CACHE_HOME", cache_home(cache).c_str(), 1);
  if (start_view)
    ::setenv("MORAVEL_VIEW", start_view, 1);
  else
    ::unsetenv("MORAVEL_VIEW");
}

// Every small copy made and kept in the warm cache folder, once.
void fill_warm_cache() {
#ifdef HAVE_PICTURE_COPIES
  static bool done = false;
  if (done) return;
  done = true;
  const auto& lib = library();
  prepare(Cache::Warm, nullptr);
  // The copies alone, without a window: the window measured afterwards starts as from cold.
  auto st = std::move(*store::Store::open(lib.data));
  ui::ground::PictureCopies copies([&](std::string_view id, ui::ground::Which) { return st.image_path(id); },
                                   ui::ground::copies_folder());
  const fs::path folder = cache_home(Cache::Warm) / "moravel" / "thumbnails";
  auto kept = [&] {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      n += it->path().extension() == ".thumb";
    return n;
  };
  if (kept() >= static_cast<std::size_t>(kPictures)) return;
  for (const auto& id : lib.picture_ids) copies.make_small(id);
  turn([] {}, [&] { return kept() >= static_cast<std::size_t>(kPictures); }, 0, 1800000);
#endif
}

struct Window {
  std::unique_ptr<ui::window::Moravel> app;
  std::unique_ptr<ui::window::MainWindow> window;
  double view_ms = 0;  // the view's construction (the store read, the start-up variables)
  Window(Cache cache, const char* start_view) {
    const auto& lib = library();
    prepare(cache, start_view);
    QElapsedTimer t;
    t.start();
    app = std::make_unique<ui::window::Moravel>(std::move(*store::Store::open(lib.data)), false);
    view_ms = t.nsecsElapsed() / 1e6;
    window = std::make_unique<ui::window::MainWindow>(*app);
    window->resize(1320, 840);
  }
  QScrollArea* wall() { return window->findChild<QScrollArea*>("photos"); }
  // Whether every tile in view shows a picture rather than its empty background.
  bool wall_drawn() {
    QScrollArea* scroll = wall();
    if (!scroll || !scroll->isVisible()) return false;
    QWidget* port = scroll->viewport();
    const QImage shot = port->grab().toImage();
    int tiles = 0;
    for (QWidget* t : scroll->widget()->findChildren<QWidget*>()) {
      if (!t->objectName().startsWith("vignette-") || !t->isVisible()) continue;
      const QRect r(t->mapTo(port, QPoint(0, 0)), t->size());
      if (!r.intersects(port->rect())) continue;
      ++tiles;
      bool picture = false;
      for (const QPoint p : {r.center(), r.center() + QPoint(r.width() / 4, 0), r.center() - QPoint(0, r.height() / 4)})
        if (port->rect().contains(p) && shot.pixelColor(p * shot.devicePixelRatio()) != QColor(0x2C, 0x2C, 0x2E))
          picture = true;
      if (!picture) return false;
    }
    return tiles > 0;
  }
};

// ---- The benchmarks

void BM_PhotosStartFirstScreen(benchmark::State& state) {
  const Cache cache = state.range(0) ? Cache::Warm : Cache::Cold;
  if (cache == Cache::Warm) fill_warm_cache();
  for (auto _ : state) {
    QElapsedTimer since_start;
    since_start.start();
    Window w(cache, "photos");
    double shown_ms = 0;
    const Loop m = turn(
        [&] {
          w.window->show();
          w.app->flush();
          shown_ms = since_start.nsecsElapsed() / 1e6;
        },
        [&] { return w.wall_drawn(); }, 1000);
    state.counters["view_ms"] = w.view_ms;
    state.counters["shown_ms"] = shown_ms;
    state.counters["first_screen_ms"] = m.until_ms < 0 ? -1 : shown_ms + m.until_ms;
    state.counters["longest_gap_ms"] = m.longest_gap_ms;
    if (m.until_ms < 0) state.SkipWithError("the first screen was never drawn");
  }
  state.counters["jpeg_MB_min"] = library().jpeg_mb_min;
  state.counters["jpeg_MB_max"] = library().jpeg_mb_max;
}
BENCHMARK(BM_PhotosStartFirstScreen)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PhotosScrollWall(benchmark::State& state) {
  const Cache cache = state.range(0) ? Cache::Warm : Cache::Cold;
  if (cache == Cache::Warm) fill_warm_cache();
  for (auto _ : state) {
    Window w(cache, "photos");
    w.window->show();
    w.app->flush();
    turn([] {}, [&] { return w.wall_drawn(); }, 200);
    QScrollBar* bar = w.wall()->verticalScrollBar();
    // Page-downs from the top to the bottom, one every 150 ms.
    const Steps s = step_through(
        w.wall()->viewport(),
        [&] {
          if (bar->value() >= bar->maximum()) return false;
          bar->setValue(bar->value() + bar->pageStep());
          return true;
        },
        150, 400);
    report(state, s);
  }
}
BENCHMARK(BM_PhotosScrollWall)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TimelineScroll30Pages(benchmark::State& state) {
  const Cache cache = state.range(0) ? Cache::Warm : Cache::Cold;
  if (cache == Cache::Warm) fill_warm_cache();
  for (auto _ : state) {
    Window w(cache, nullptr);
    w.window->show();
    w.app->show_timeline();
    w.app->flush();
    turn([] {}, [] { return true; }, 500);
    QWidget* list = w.window->findChild<QWidget*>("liste-temps");
    if (!list) {
      state.SkipWithError("no timeline list");
      return;
    }
    // One page a step, as a wheel turned by a page.
    const int page = list->height();
    const Steps s = step_through(
        list,
        [&] {
          const QPointF at(list->width() / 2.0, list->height() / 2.0);
          QWheelEvent wheel(at, list->mapToGlobal(at), QPoint(0, -page), QPoint(0, -120 * page / 100), Qt::NoButton,
                            Qt::NoModifier, Qt::NoScrollPhase, false);
          QApplication::sendEvent(list, &wheel);
          return true;
        },
        150, 30);
    report(state, s);
  }
}
BENCHMARK(BM_TimelineScroll30Pages)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The picture's centre shows the photo, not the dark backdrop.
bool shows_photo(QWidget* w) {
  if (!w || !w->isVisible()) return false;
  const QImage px = w->grab(QRect(w->rect().center(), QSize(1, 1))).toImage();
  return px.pixelColor(0, 0).lightness() > 40;
}

// A window on the library (warm cache) left to settle, then `open(window, id)` of picture number
// `index` timed: the opening itself, from the click to the first frame, and until `shown(window)`.
void picture_opening(benchmark::State& state, int index, const std::function<void(Window&, const std::string&)>& open,
                     const std::function<bool(Window&)>& shown) {
  for (auto _ : state) {
    Window w(Cache::Warm, nullptr);
    w.window->show();
    w.app->flush();
    turn([] {}, [] { return true; }, 300);
    const std::string id = library().picture_ids[index];
    double open_ms = 0;
    const Loop m = turn(
        [&] {
          QElapsedTimer t;
          t.start();
          open(w, id);
          open_ms = t.nsecsElapsed() / 1e6;
        },
        [&] { return shown(w); });
    state.counters["open_ms"] = open_ms;
    state.counters["picture_ms"] = m.until_ms;
    state.counters["longest_gap_ms"] = std::max(open_ms, m.longest_gap_ms);
    if (m.until_ms < 0) state.SkipWithError("the picture was never drawn");
  }
}

void BM_ScribbleOpen(benchmark::State& state) {
  picture_opening(
      state, 17,
      [](Window& w, const std::string& id) {
        w.app->scribble().start(id);
        w.app->flush();
        if (w.app->scribble().editor()) w.app->scribble().editor()->repaint();
      },
      [](Window& w) { return w.app->scribble().editor() && shows_photo(w.app->scribble().editor()->drawing_zone()); });
}
BENCHMARK(BM_ScribbleOpen)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ViewerOpen(benchmark::State& state) {
  picture_opening(
      state, 23,
      [](Window& w, const std::string& id) {
        w.app->photos().open_photo(id);
        w.app->flush();
      },
      [](Window& w) { return shows_photo(w.window->findChild<QWidget*>("photo-image")); });
}
BENCHMARK(BM_ViewerOpen)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The export archive with a phone's photo library: 1,000 photos of 4000 x 3000 (JPEGs of about
// 2 MB, kept by the store as PNG as a pasted photo is) in 300 notes of a 10,000-note store. Each
// case runs a `moravel` executable as a child, as a user would from the command line:
// - Import/<exe>/<photos>: `moravel import` of an export archive into an empty store: its time,
//   its CPU time a photo and the store's size on disk afterwards;
// - Export/<exe>/1000: `moravel export` of the library: its time and its peak memory (the child's
//   maximum resident set from wait4);
// - CopyBytes/<photos> and WriteBytesOnce/1000, the references: the same picture files copied one
//   by one, and all of them written once into one file.
// <exe> is "after" (this build) or "before" (the executable named by MORAVEL_BASE_EXE; those cases
// are skipped without it). Every child is limited to MORAVEL_BENCH_MEMORY_GB of address space
// (default 8), so an export whose memory grows with the library fails there instead of pressing on
// the machine. The photos are made once (MORAVEL_BENCH_DISTINCT different ones, default 100, used
// in turn) and kept in build/bench-photos, with the libraries and their archives, so reruns are
// quick; the archives take about as much disk as the photos they hold.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include "base/fsutil.hpp"
#include "base/ids.hpp"
#include "import/export.hpp"
#include "platform/images.hpp"
#include "prose.hpp"
#include "child.hpp"
#include "scratch.hpp"
#include "store/store.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int WIDTH = 4000, HEIGHT = 3000;
constexpr int NOTES = 10000, PHOTO_NOTES = 300;

const fs::path CACHE = MORAVEL_BENCH_CACHE;

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// A photo-like picture: a sky-to-ground gradient, soft bands of light and colour, and sensor
// noise, encoded as a JPEG of quality 92 (about 2 MB at this size).
std::string make_jpeg(int seed) {
  std::mt19937 rng(static_cast<unsigned>(seed) * 7919u + 13u);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> grain(0.0, 3.0);
  const double fx = 1.0 + 5.0 * u(rng), fy = 1.0 + 4.0 * u(rng), phase = 6.28 * u(rng);
  const double horizon = 0.3 + 0.4 * u(rng), tint = u(rng);
  std::vector<uint8_t> px(static_cast<std::size_t>(WIDTH) * HEIGHT * 3);
  for (int y = 0; y < HEIGHT; ++y) {
    const double ty = static_cast<double>(y) / HEIGHT;
    for (int x = 0; x < WIDTH; ++x) {
      const double tx = static_cast<double>(x) / WIDTH;
      const double light = 0.5 + 0.25 * std::sin(fx * tx * 6.28 + phase) * std::cos(fy * ty * 6.28);
      const bool sky = ty < horizon + 0.05 * std::sin(tx * 9.0 + phase);
      double r, g, b;
      if (sky) {
        r = 90 + 80 * ty + 40 * tint;
        g = 140 + 60 * ty;
        b = 220 - 30 * ty;
      } else {
        r = 70 + 90 * light + 30 * tint;
        g = 90 + 80 * light;
        b = 40 + 50 * light * (1 - tint);
      }
      const double n = grain(rng);
      uint8_t* p = px.data() + (static_cast<std::size_t>(y) * WIDTH + x) * 3;
      p[0] = static_cast<uint8_t>(std::clamp(r * (0.8 + 0.4 * light) + n, 0.0, 255.0));
      p[1] = static_cast<uint8_t>(std::clamp(g * (0.8 + 0.4 * light) + n + grain(rng) * 0.5, 0.0, 255.0));
      p[2] = static_cast<uint8_t>(std::clamp(b * (0.8 + 0.4 * light) + n, 0.0, 255.0));
    }
  }
  std::string out;
  stbi_write_jpg_to_func(
      [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
      &out, WIDTH, HEIGHT, 3, px.data(), 92);
  return out;
}

fs::path photo_file(int i) { return CACHE / fmt::format("photo-{:03}.png", i); }

// The distinct photos as the store keeps a pasted JPEG: decoded and written as PNG. Made on four
// threads the first time.
int distinct_photos() {
  const int distinct = std::max(1, env_int("MORAVEL_BENCH_DISTINCT", 100));
  fs::create_directories(CACHE);
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([w, distinct] {
      for (int i = w; i < distinct; i += 4) {
        if (fs::exists(photo_file(i))) continue;
        auto decoded = images::decode(make_jpeg(i));
        if (!decoded) std::abort();
        auto png = images::encode_png(*decoded);
        if (!png || !fsutil::write_file_atomic(photo_file(i), *png)) std::abort();
      }
    });
  for (auto& t : workers) t.join();
  return distinct;
}

// A library of `photos` photos in 300 of 10,000 notes, made once in the cache: its picture files
// are links to the cached photos, so it costs no disk of its own.
fs::path library(int photos) {
  const fs::path dir = CACHE / fmt::format("library-{}", photos);
  if (fs::exists(dir / "complete")) return dir;
  const int distinct = distinct_photos();
  std::error_code ec;
  fs::remove_all(dir, ec);
  auto store = store::Store::open(dir);
  if (!store) std::abort();
  std::vector<std::string> ids;
  (void)store->batch_writes([&]() -> Status {
    for (int i = 0; i < NOTES; ++i) {
      auto n =
          store::Note::create(fmt::format("Note {}", i), bench::prose(i, 140) + fmt::format("\n#tag{}\n", i % 40), "");
      n.created = n.modified = 1700000000000 + int64_t{i} * 60000;
      TRYV(store->put_note(n));
      ids.push_back(n.id);
    }
    return {};
  });
  for (int p = 0; p < photos; ++p) {
    store::ImageInfo im;
    im.id = ids::new_uuid();
    im.note_id = ids[static_cast<std::size_t>(p % PHOTO_NOTES) * (NOTES / PHOTO_NOTES)];
    im.created = im.modified = 1700000000000 + int64_t{p} * 1000;
    fs::create_hard_link(photo_file(p % distinct), store->image_original_path(im.id));
    fs::create_hard_link(photo_file(p % distinct), store->image_path(im.id));
    if (!store->put_image(im)) std::abort();
  }
  fsutil::write_file_atomic(dir / "complete", "");
  return dir;
}

// The library's export archive, written once by this build (the entries are the same bytes
// whichever build writes them).
fs::path archive(int photos) {
  const fs::path zip = CACHE / fmt::format("archive-{}.zip", photos);
  if (fs::exists(zip)) return zip;
  auto store = store::Store::open(library(photos));
  if (!store || !import::export_archive(*store, zip)) std::abort();
  return zip;
}

// A scratch folder beside the cache, on the same disk as the library.
struct Scratch : bench::Scratch {
  Scratch() : bench::Scratch(CACHE, "scratch-") {}
};

// Runs exe with args, its data directory `data` and a home of its own, limited in address space.
bench::Child run_child(const std::string& exe, const std::vector<std::string>& args, const fs::path& data,
                       const fs::path& home) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("MORAVEL_DATA=") || v.starts_with("HOME=") || v.starts_with("XDG_")) continue;
    env_text.emplace_back(v);
  }
  env_text.push_back("MORAVEL_DATA=" + data.string());
  env_text.push_back("HOME=" + home.string());
  env_text.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env_text.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  env_text.push_back("MORAVEL_NO_LINK=1");
  env_text.push_back("MORAVEL_KEYCHAIN=file");
  const rlim_t limit = static_cast<rlim_t>(env_int("MORAVEL_BENCH_MEMORY_GB", 8)) << 30;
  return bench::run_child(exe, args, std::move(env_text), limit, /*keep_stderr=*/true);
}

// Runs `round(exe, input, scratch folder)` once an iteration, each in a fresh scratch folder,
// until it returns false; exe is the executable of case `which`, input the library or archive
// `input_of(photos)`, made once the case is known to run. Skipped when the case has no executable.
template <class Round>
void child_rounds(benchmark::State& state, const std::string& which, fs::path (*input_of)(int), Round round) {
  const std::string exe = bench::case_exe(which, MORAVEL_EXE);
  if (exe.empty()) {
    state.SkipWithError("MORAVEL_BASE_EXE is not set");
    return;
  }
  const fs::path input = input_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Scratch scratch;
    if (!round(exe, input, scratch.path)) break;
  }
}

// Disk used under dir, each file counted once however many names it has.
double megabytes_on_disk(const fs::path& dir) {
  std::set<std::pair<dev_t, ino_t>> seen;
  uint64_t blocks = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) != 0) continue;
    if (seen.insert({st.st_dev, st.st_ino}).second) blocks += static_cast<uint64_t>(st.st_blocks);
  }
  return static_cast<double>(blocks) * 512.0 / (1024.0 * 1024.0);
}

void BM_Import(benchmark::State& state, const std::string& which) {
  const int photos = static_cast<int>(state.range(0));
  child_rounds(state, which, archive, [&](const std::string& exe, const fs::path& zip, const fs::path& scratch) {
    bench::Child c = run_child(exe, {"import", zip.string()}, scratch / "data", scratch / "home");
    state.SetIterationTime(c.seconds);
    if (c.status != 0) {
      state.SkipWithError(fmt::format("import failed with status {}", c.status).c_str());
      return false;
    }
    state.counters["s_per_photo"] = c.seconds / photos;
    state.counters["cpu_s_per_photo"] = c.cpu_seconds / photos;
    state.counters["peak_MB"] = c.peak_mb;
    state.counters["store_MB"] = megabytes_on_disk(scratch / "data");
    return true;
  });
}

void BM_Export(benchmark::State& state, const std::string& which) {
  child_rounds(state, which, library, [&](const std::string& exe, const fs::path& dir, const fs::path& scratch) {
    const fs::path zip = scratch / "export.zip";
    bench::Child c = run_child(exe, {"export", zip.string()}, dir, scratch / "home");
    state.SetIterationTime(c.seconds);
    state.counters["peak_MB"] = c.peak_mb;
    state.counters["exit_status"] = c.status;
    std::error_code ec;
    state.counters["archive_MB"] =
        fs::exists(zip, ec) ? static_cast<double>(fs::file_size(zip, ec)) / (1024.0 * 1024.0) : 0;
    if (c.status != 0) {
      state.SkipWithError(
          fmt::format("export failed with status {} after {:.0f} s at {:.0f} MB", c.status, c.seconds, c.peak_mb)
              .c_str());
      return false;
    }
    return true;
  });
}

// Copies a file's bytes to a new file, flushed to disk as the store writes its picture files.
void copy_picture(const fs::path& from, const fs::path& to) {
  auto bytes = fsutil::read_file(from);
  if (!bytes || !fsutil::write_file_atomic(to, *bytes, 0600)) std::abort();
}

// The library of `photos` photos, opened, and its pictures.
struct Opened {
  explicit Opened(int photos) : store(open(photos)) {
    auto all = store.all_images();
    if (!all) std::abort();
    images = std::move(*all);
  }
  static store::Store open(int photos) {
    auto opened = store::Store::open(library(photos));
    if (!opened) std::abort();
    return std::move(*opened);
  }
  store::Store store;
  std::vector<store::ImageInfo> images;
};

// The reference of an import: the library's received picture files copied one by one.
void BM_CopyBytes(benchmark::State& state) {
  const int photos = static_cast<int>(state.range(0));
  Opened lib(photos);
  for (auto _ : state) {
    Scratch scratch;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& im : lib.images) copy_picture(lib.store.image_original_path(im.id), scratch.path / im.id);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    state.counters["s_per_photo"] = seconds / photos;
  }
}

// The reference of an export: every received picture file written once into one file.
void BM_WriteBytesOnce(benchmark::State& state) {
  Opened lib(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Scratch scratch;
    const auto start = std::chrono::steady_clock::now();
    int out = ::open((scratch.path / "all").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char> buf(1 << 16);
    for (const auto& im : lib.images) {
      int in = ::open(lib.store.image_original_path(im.id).c_str(), O_RDONLY);
      for (ssize_t n; (n = ::read(in, buf.data(), buf.size())) > 0;)
        if (::write(out, buf.data(), static_cast<std::size_t>(n)) != n) std::abort();
      ::close(in);
    }
    ::fsync(out);
    ::close(out);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

// Each "before" case right before its "after" case, so that the two of a pair run side by side.
const bool registered = [] {
  for (int photos : {100, 1000})
    for (const char* which : {"before", "after"})
      benchmark::RegisterBenchmark(fmt::format("Import/{}", which).c_str(), BM_Import, std::string(which))
          ->Arg(photos)
          ->Unit(benchmark::kSecond)
          ->UseManualTime()
          ->Iterations(1);
  benchmark::RegisterBenchmark("CopyBytes", BM_CopyBytes)
      ->Arg(100)
      ->Arg(1000)
      ->Unit(benchmark::kSecond)
      ->UseManualTime()
      ->Iterations(1);
  for (const char* which : {"before", "after"})
    benchmark::RegisterBenchmark(fmt::format("Export/{}", which).c_str(), BM_Export, std::string(which))
        ->Arg(1000)
        ->Unit(benchmark::kSecond)
        ->UseManualTime()
        ->Iterations(1);
  benchmark::RegisterBenchmark("WriteBytesOnce", BM_WriteBytesOnce)
      ->Arg(1000)
      ->Unit(benchmark::kSecond)
      ->UseManualTime()
      ->Iterations(1);
  return true;
}();

}  // namespace

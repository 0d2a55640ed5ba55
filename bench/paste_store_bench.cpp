// What a paste's worker does once the clipboard's bytes are there, on a 4000 x 3000 photo: decode
// the 8-bit PNG, the 16-bit PNG or the JPEG, encode the PNG once, write the two picture files and
// the row (Store::add_image); and the PNG encoding alone. The CPU column is the worker's own time.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

// The JPEG encoder of photos.hpp is compiled in this file.
#define STB_IMAGE_WRITE_IMPLEMENTATION

#include "photos.hpp"
#include "platform/images.hpp"
#include "store/store.hpp"

namespace {

namespace fs = std::filesystem;

const std::string& pasted_bytes(int kind) {
  static const std::string png8 = bench::photo(4000, 3000, 8);
  static const std::string png16 = bench::photo(4000, 3000, 16);
  static const std::string jpeg = bench::photo_jpeg(4000, 3000);
  return kind == 0 ? png8 : kind == 1 ? png16 : jpeg;
}

void BM_StorePasted4000x3000(benchmark::State& state) {
  const std::string& bytes = pasted_bytes(static_cast<int>(state.range(0)));
  std::string tmpl = "/tmp/moravel-paste-store-bench-XXXXXX";
  if (!::mkdtemp(tmpl.data())) return state.SkipWithError("no temporary folder");
  const fs::path root = tmpl;
  auto store = store::Store::open(root / "data");
  if (!store) return state.SkipWithError("no store");
  auto note = store::Note::create("Collage", "", "");
  (void)store->save_note(note);
  for (auto _ : state) {
    auto image = store->add_image(note.id, bytes);
    if (!image) return state.SkipWithError(image.error().full().c_str());
    state.PauseTiming();
    std::error_code ec;
    fs::remove(store->image_path(image->id), ec);
    fs::remove(store->image_original_path(image->id), ec);
    state.ResumeTiming();
  }
  state.counters["pasted_MB"] = static_cast<double>(bytes.size()) / 1e6;
  std::error_code ec;
  fs::remove_all(root, ec);
}
BENCHMARK(BM_StorePasted4000x3000)
    ->ArgName("png8_png16_jpeg")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_EncodePng4000x3000(benchmark::State& state) {
  const images::Image im = bench::photo_pixels(4000, 3000, static_cast<int>(state.range(0)));
  std::size_t size = 0;
  for (auto _ : state) {
    auto png = images::encode_png(im);
    size = png->size();
    benchmark::DoNotOptimize(png);
  }
  state.counters["png_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_EncodePng4000x3000)->ArgName("depth")->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// `moravel import` of one Evernote notebook of about 300 MB whose notes carry pictures as
// resources (1,000 notes, each with a 225 KB picture, 300 KB in Base64, and about 2 KB of text),
// run as a child as a user would: its time and its peak memory (the child's maximum resident set
// from wait4). <exe> is "after" (this build) or "before" (the executable named by MORAVEL_BASE_EXE;
// skipped without it). The notebook is written once, a note at a time, into build/bench-enex.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "prose.hpp"
#include "child.hpp"
#include "scratch.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int NOTES = 1000;
constexpr std::size_t PICTURE_BYTES = 225 * 1024;  // 300 KB in Base64

// The notebook, made once: the pictures are random bytes, which Base64 does not shrink.
fs::path notebook() {
  const fs::path dir = MORAVEL_BENCH_CACHE;
  const fs::path file = dir / "Photos.enex";
  if (fs::exists(file)) return file;
  fs::create_directories(dir);
  const fs::path part = dir / "Photos.enex.part";
  std::FILE* out = std::fopen(part.c_str(), "wb");
  if (!out) std::abort();
  std::fputs(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export4.dtd\">\n"
      "<en-export export-date=\"20240201T100000Z\" application=\"Evernote\" version=\"10.80.1\">\n",
      out);
  std::mt19937 gen(1);
  std::string picture(PICTURE_BYTES, '\0');
  for (int i = 0; i < NOTES; ++i) {
    for (auto& c : picture) c = static_cast<char>(gen());
    std::string note = fmt::format(
        "<note><title>Photo {0}</title><created>2024{1:02}{2:02}T081500Z</created>"
        "<updated>2024{1:02}{2:02}T091500Z</updated><tag>Voyage</tag>"
        "<content><![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\"?><en-note><div>{3}</div>"
        "<div><en-media type=\"image/jpeg\" hash=\"{0:032x}\"/></div><ul><li><div>un</div></li></ul></en-note>]]>"
        "</content>\n<resource><data encoding=\"base64\">",
        i, 1 + i % 12, 1 + i % 28, bench::prose(i, 2000));
    note += base64::encode(picture);
    note += fmt::format(
        "</data><mime>image/jpeg</mime><width>4000</width><height>3000</height>"
        "<resource-attributes><file-name>photo-{}.jpg</file-name></resource-attributes></resource></note>\n",
        i);
    if (std::fwrite(note.data(), 1, note.size(), out) != note.size()) std::abort();
  }
  std::fputs("</en-export>\n", out);
  if (std::fclose(out) != 0) std::abort();
  fs::rename(part, file);
  return file;
}

// Runs exe with args, its data, home and settings in `scratch`.
bench::Child run_child(const std::string& exe, const std::vector<std::string>& args, const fs::path& scratch) {
  return bench::run_child(exe, args,
                          {"MORAVEL_DATA=" + (scratch / "data").string(), "HOME=" + (scratch / "home").string(),
                           "XDG_DATA_HOME=" + (scratch / "xdg").string(),
                           "XDG_CONFIG_HOME=" + (scratch / "config").string(), "MORAVEL_NO_LINK=1",
                           "MORAVEL_KEYCHAIN=file"});
}

void BM_ImportEnexWithPictures(benchmark::State& state, const std::string& which) {
  const std::string exe = bench::case_exe(which, MORAVEL_EXE);
  if (exe.empty()) {
    state.SkipWithError("MORAVEL_BASE_EXE is not set");
    return;
  }
  const fs::path file = notebook();
  for (auto _ : state) {
    bench::Scratch scratch;
    bench::Child c = run_child(exe, {"import", file.string()}, scratch.path);
    state.SetIterationTime(c.seconds);
    state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = c.peak_mb;
    state.counters["exit_status"] = c.status;
    if (c.status != 0) {
      state.SkipWithError(fmt::format("import failed with status {}", c.status).c_str());
      break;
    }
  }
}
BENCHMARK_CAPTURE(BM_ImportEnexWithPictures, after, std::string("after"))
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ImportEnexWithPictures, before, std::string("before"))
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

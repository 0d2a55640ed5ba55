// Import of one large Evernote file, and export of a large store with pictures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "import/export.hpp"
#include "base/fsutil.hpp"
#include "platform/images.hpp"
#include "import/import.hpp"
#include "store/store.hpp"

namespace fs = std::filesystem;

namespace {

struct Scratch {
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "moravel-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

std::string big_enex(int notes) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export4.dtd\">\n"
      "<en-export export-date=\"20240201T100000Z\" application=\"Evernote\" version=\"10.0\">\n";
  for (int i = 0; i < notes; ++i) {
    out += fmt::format(
        "<note><title>Note {0} &amp; suite</title><created>2024{1:02}{2:02}T081500Z</created>"
        "<updated>2024{1:02}{2:02}T091500Z</updated><tag>Projet {3}</tag><tag>Travail</tag>"
        "<content><![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\"><en-note>"
        "<div>Première ligne de la note {0} avec du texte &eacute; et &amp; des entités.</div>"
        "<div><en-todo checked=\"true\"/>Tâche faite</div><div><en-todo/>Tâche à faire</div>"
        "<h2>Section</h2><ul><li>un</li><li>deux</li><li>trois</li></ul>"
        "<p>Un paragraphe un peu plus long pour donner du corps au texte de la note numéro {0}.</p>"
        "</en-note>]]></content></note>\n",
        i, 1 + i % 12, 1 + i % 28, i % 50);
  }
  out += "</en-export>\n";
  return out;
}

void BM_ImportEnex10kNotes(benchmark::State& state) {
  Scratch scratch;
  fs::path file = scratch.path / "Carnet.enex";
  if (!fsutil::write_file_atomic(file, big_enex(10000))) std::abort();
  int round = 0;
  for (auto _ : state) {
    auto store = store::Store::open(scratch.path / fmt::format("store{}", round++));
    if (!store) std::abort();
    auto report = import::import_path(*store, file);
    if (!report || report->created != 10000) {
      state.SkipWithError("import failed");
      break;
    }
  }
}
BENCHMARK(BM_ImportEnex10kNotes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Export10kNotes100Pictures(benchmark::State& state) {
  Scratch scratch;
  auto store = store::Store::open(scratch.path / "store");
  if (!store) std::abort();
  std::vector<std::string> ids;
  for (int i = 0; i < 10000; ++i) {
    auto n = store::Note::create(fmt::format("Note {}", i),
                                 fmt::format("Texte de la note {} avec #tag{} et\n- [ ] une tâche\n", i, i % 40), "");
    if (!store->put_note(n)) std::abort();
    ids.push_back(n.id);
  }
  std::mt19937 rng(7);
  for (int p = 0; p < 100; ++p) {
    images::Image img;
    img.width = 400;
    img.height = 300;
    img.channels = 3;
    img.pixels.resize(400 * 300 * 3);
    for (auto& px : img.pixels) px = static_cast<uint8_t>(rng() & 0x3f);
    auto png = images::encode_png(img);
    if (!png || !store->add_image(ids[p * 7], *png)) std::abort();
  }
  for (auto _ : state) {
    auto n = synchro::export_archive(*store, scratch.path / "export.zip");
    if (!n || *n != 10000) {
      state.SkipWithError("export failed");
      break;
    }
  }
}
BENCHMARK(BM_Export10kNotes100Pictures)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

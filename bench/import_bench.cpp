// Import of one large Evernote file and of a folder of as many Markdown files, the first search
// after an import, and export of a large store with pictures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <optional>
#include <random>

#include "import/export.hpp"
#include "base/fsutil.hpp"
#include "platform/images.hpp"
#include "import/import.hpp"
#include "mcp/mcp.hpp"
#include "prose.hpp"
#include "scratch.hpp"
#include "store/store.hpp"

namespace fs = std::filesystem;

namespace {

using bench::Scratch;

// Notes of about 1 KB; one in 500 holds the word the search benchmarks look for.
std::string big_enex(int notes) {
  // The whole export is held in memory before it is written: at about 1 KB a note, some 10 MB for
  // 10,000 notes and 100 MB for 100,000.
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE en-export SYSTEM \"http://xml.evernote.com/pub/evernote-export4.dtd\">\n"
      "<en-export export-date=\"20240201T100000Z\" application=\"Evernote\" version=\"10.0\">\n";
  for (int i = 0; i < notes; ++i) {
    // The day stays within 1 to 28, so month and day always form a valid date. Note 500 gets month
    // 9 and day 25, the tag "Projet 0" and the word "aiguille"; note 501 gets "foin".
    out += fmt::format(
        "<note><title>Note {0} &amp; suite</title><created>2024{1:02}{2:02}T081500Z</created>"
        "<updated>2024{1:02}{2:02}T091500Z</updated><tag>Projet {3}</tag><tag>Travail</tag>"
        "<content><![CDATA[<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<!DOCTYPE en-note SYSTEM \"http://xml.evernote.com/pub/enml2.dtd\"><en-note>"
        "<div>Première ligne de la note {0} avec du texte &eacute; et &amp; des entités.</div>"
        "<div><en-todo checked=\"true\"/>Tâche faite</div><div><en-todo/>Tâche à faire</div>"
        "<h2>Section</h2><ul><li>un</li><li>deux</li><li>trois</li></ul>"
        "<p>Un paragraphe un peu plus long pour donner du corps au texte de la note numéro {0}.</p>"
        "<p>{4}</p><p>{5}</p></en-note>]]></content></note>\n",
        i, 1 + i % 12, 1 + i % 28, i % 50, i % 500 == 0 ? "aiguille" : "foin", bench::prose(i, 300));
  }
  out += "</en-export>\n";
  return out;
}

// Imports path into a fresh store at each round; each must create 10,000 notes.
void import_rounds(benchmark::State& state, const fs::path& scratch, const fs::path& path) {
  // Numbers the store directories, so that no round imports into a store that already holds the
  // notes.
  int round = 0;
  for (auto _ : state) {
    // Opening the store lies inside the timed loop, so its cost counts in the result along with
    // the import.
    auto store = store::Store::open(scratch / fmt::format("store{}", round++));
    if (!store) std::abort();
    auto report = import::import_path(*store, path);
    // The count is fixed here, so both callers have to generate exactly 10,000 notes.
    if (!report || report->created != 10000) {
      state.SkipWithError("import failed");
      break;
    }
  }
}

// The file is generated before the rounds start, which keeps its cost out of the measured time.
void BM_ImportEnex10kNotes(benchmark::State& state) {
  Scratch scratch;
  fs::path file = scratch.path / "Carnet.enex";
  if (!fsutil::write_file_atomic(file, big_enex(10000))) std::abort();
  import_rounds(state, scratch.path, file);
}
BENCHMARK(BM_ImportEnex10kNotes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A folder of 10,000 Markdown files of about 1 KB in 20 subfolders: compare with the .enex above.
void BM_ImportMarkdownFolder10kFiles(benchmark::State& state) {
  Scratch scratch;
  fs::path folder = scratch.path / "Notes";
  for (int d = 0; d < 20; ++d) fs::create_directories(folder / fmt::format("Dossier {}", d));
  for (int i = 0; i < 10000; ++i) {
    std::string body = fmt::format(
        "---\ntitle: Note {0}\ntags: [projet-{1}, travail]\n---\n"
        "Première ligne de la note {0} avec du texte.\n- [x] Tâche faite\n- [ ] Tâche à faire\n\n## Section\n"
        "- un\n- deux\n- trois\n\n",
        i, i % 50);
    body +=
        "Un paragraphe un peu plus long pour donner du corps au texte de la note.\n\n" + bench::prose(i, 300) + "\n";
    // Each subfolder receives 500 files: note 43 goes to "Dossier 3" with the tag "projet-43".
    if (!fsutil::write_file_atomic(folder / fmt::format("Dossier {}", i % 20) / fmt::format("note {}.md", i), body))
      std::abort();
  }
  // The stores are created beside the Notes folder, not inside it, so the import does not walk
  // over them.
  import_rounds(state, scratch.path, folder);
}
BENCHMARK(BM_ImportMarkdownFolder10kFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The first search after importing an .enex of N notes: on the importing connection (the window's
// and the sync's case), or through the MCP tool on a connection opened after the import (the MCP
// server's case). Only the search is timed.
template <class Search>
void first_search_after_import(benchmark::State& state, bool other_connection, Search search) {
  const int notes = static_cast<int>(state.range(0));
  Scratch scratch;
  fs::path file = scratch.path / "Carnet.enex";
  if (!fsutil::write_file_atomic(file, big_enex(notes))) std::abort();
  int round = 0;
  for (auto _ : state) {
    fs::path dir = scratch.path / fmt::format("store{}", round++);
    // Declared outside the block so that the connection to search outlives the one used for the
    // import.
    std::optional<store::Store> searcher;
    {
      auto store = store::Store::open(dir);
      if (!store) std::abort();
      auto report = import::import_path(*store, file);
      if (!report || report->created != static_cast<uint64_t>(notes)) {
        state.SkipWithError("import failed");
        break;
      }
      // Without other_connection, the importing store itself is moved out and searched. With it, a
      // second store is opened on the same directory while the first is still open; the first is
      // destroyed at the end of the block, before the clock starts.
      searcher = other_connection ? std::move(*store::Store::open(dir)) : std::move(*store);
    }
    const auto start = std::chrono::steady_clock::now();
    const std::size_t found = search(*searcher);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // The word is in notes 0, 500, 1000 and so on, hence a division rounded up: 20 matches for
    // 10,000 notes, 200 for 100,000, and 2 for 501.
    if (found != static_cast<std::size_t>((notes + 499) / 500)) {
      state.SkipWithError("wrong result");
      break;
    }
    // The store is closed before its directory is deleted. Deleting it at each round keeps the
    // large stores from piling up, and a failed deletion is ignored.
    searcher.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}

void BM_FirstSearchAfterImport(benchmark::State& state) {
  first_search_after_import(state, false, [](store::Store& store) -> std::size_t {
    // The notes hold the word in lower case, so the expected count is reached only if the search
    // ignores case. A failed search counts as 0 and is reported as a wrong result.
    auto found = store.search("AIGUILLE");
    return found ? found->size() : 0;
  });
}
BENCHMARK(BM_FirstSearchAfterImport)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void BM_FirstChercherNotesAfterImport(benchmark::State& state) {
  first_search_after_import(state, true, [](store::Store& store) -> std::size_t {
    // The limit of 1000 is above the 200 matches of the largest run, so it cannot cut the count
    // that is checked.
    auto found = mcp::call_tool(store, "chercher_notes", mcp::Json::parse(R"({"requete":"AIGUILLE","limite":1000})"));
    return found && found->is_array() ? found->size() : 0;
  });
}
BENCHMARK(BM_FirstChercherNotesAfterImport)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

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
    // Keeping six random bits gives values from 0 to 63: noise that PNG can shrink only by about a
    // quarter, so each picture stays large.
    for (auto& px : img.pixels) px = static_cast<uint8_t>(rng() & 0x3f);
    auto png = images::encode_png(img);
    // Spreads the pictures over distinct notes, from note 0 to note 693, one each.
    if (!png || !store->add_image(ids[p * 7], *png)) std::abort();
  }
  for (auto _ : state) {
    // Every round exports to the same path, and the count checked is that of the notes, not of the
    // pictures.
    auto n = import::export_archive(*store, scratch.path / "export.zip");
    if (!n || *n != 10000) {
      state.SkipWithError("export failed");
      break;
    }
  }
}
BENCHMARK(BM_Export10kNotes100Pictures)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

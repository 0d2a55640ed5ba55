// The note store at the size of a well-used notebook: 10,000 notes of about 1 KB.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "platform/sqlite.hpp"
#include "prose.hpp"
#include "scratch.hpp"
#include "store/store.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int NOTES = 10000;

const char* const WORDS[] = {"réunion", "projet", "courses", "lundi",   "appeler",  "budget", "voyage",
                             "idée",    "lire",   "jardin",  "facture", "dentiste", "train",  "meeting",
                             "draft",   "review", "garage",  "livre",   "recette",  "sport"};

std::string note_body(std::mt19937& rng, int i) {
  std::string body;
  std::uniform_int_distribution<int> pick(0, std::size(WORDS) - 1);
  while (body.size() < 1000) {
    if (body.size() % 7 == 0) body += "- [ ] ";
    body += WORDS[pick(rng)];
    body += (rng() % 9 == 0) ? "\n" : " ";
    if (rng() % 40 == 0) body += "#tag" + std::to_string(rng() % 50) + " ";
  }
  if (i % 500 == 0) body += " aiguille";      // twenty notes hold the searched word
  if (i % 400 == 0) body += " chrysanthème";  // twenty-five hold the ten-letter query
  return body;
}

// One store shared by every benchmark, built once in a temporary folder.
bench::ScratchStore& fixture() {
  static bench::ScratchStore f([](store::Store& store) {
    std::mt19937 rng(42);
    for (int i = 0; i < NOTES; ++i) {
      auto n = store::Note::create("Note " + std::to_string(i), note_body(rng, i), i % 3 ? "Travail" : "");
      n.modified = 1700000000000 + i;
      (void)store.put_note(n);
    }
  });
  return f;
}

void BM_Notes(benchmark::State& state) {
  auto& s = *fixture().store;
  for (auto _ : state) benchmark::DoNotOptimize(s.notes());
}
BENCHMARK(BM_Notes)->Unit(benchmark::kMillisecond);

void BM_Search(benchmark::State& state) {
  auto& s = *fixture().store;
  for (auto _ : state) {
    auto r = s.search("AIGUILLE");
    if (!r || r->size() != NOTES / 500) state.SkipWithError("wrong result");
  }
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

// A three-letter and a ten-letter query, both in capitals; the second is not ASCII.
void search_bench(benchmark::State& state, std::string_view query, std::size_t expected) {
  auto& s = *fixture().store;
  for (auto _ : state) {
    auto r = s.search(query);
    if (!r || r->size() != expected) state.SkipWithError("wrong result");
  }
}
void BM_Search10kNotes_3Letters(benchmark::State& state) { search_bench(state, "AIG", NOTES / 500); }
void BM_Search10kNotes_10Letters(benchmark::State& state) { search_bench(state, "CHRYSANTHÈ", NOTES / 400); }
BENCHMARK(BM_Search10kNotes_3Letters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search10kNotes_10Letters)->Unit(benchmark::kMillisecond);

void BM_SaveNote(benchmark::State& state) {
  auto& s = *fixture().store;
  auto n = **s.note((*s.notes())[NOTES / 2].id);
  int i = 0;
  for (auto _ : state) {
    n.body.back() = static_cast<char>('a' + (i++ % 26));
    if (!s.save_note(n)) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveNote)->Unit(benchmark::kMicrosecond);

void BM_NotesRevSincePaging(benchmark::State& state) {
  auto& s = *fixture().store;
  for (auto _ : state) {
    int64_t cursor = 0;
    std::size_t seen = 0;
    for (;;) {
      auto page = s.notes_rev_since(cursor, 200);
      if (!page || page->empty()) break;
      seen += page->size();
      cursor = page->back().first;
    }
    if (seen < NOTES) state.SkipWithError("paging lost rows");
  }
}
BENCHMARK(BM_NotesRevSincePaging)->Unit(benchmark::kMillisecond);

void BM_HashtagCounts(benchmark::State& state) {
  auto& s = *fixture().store;
  for (auto _ : state) benchmark::DoNotOptimize(s.hashtag_counts());
}
BENCHMARK(BM_HashtagCounts)->Unit(benchmark::kMillisecond);

// The floor under save_note: one plain 1 KB insert per transaction on the same settings
// (WAL, synchronous NORMAL), without revisions or JSON.
void BM_PlainSqliteInsert(benchmark::State& state) {
  char tmpl[] = "/tmp/moravel-bench-raw-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  {
    auto db = std::move(*sqlite::Db::open(dir / "raw.db"));
    (void)db.exec(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
        "CREATE TABLE t (id TEXT PRIMARY KEY, body TEXT NOT NULL, rev INTEGER NOT NULL)");
    std::string body(1000, 'x');
    int64_t i = 0;
    for (auto _ : state) {
      auto st = db.prepare("INSERT INTO t(id, body, rev) VALUES(?1, ?2, ?3)");
      st->bind(1, std::to_string(i)).bind(2, body).bind(3, i);
      ++i;
      if (!st->run()) state.SkipWithError("insert failed");
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_PlainSqliteInsert)->Unit(benchmark::kMicrosecond);

// ---- A 50 MB note

// About 50 MB of log lines (ASCII, arg 0) or of French prose in lines (arg 1).
const std::string& big_text(int kind) {
  static const std::string lines = [] {
    std::string out;
    for (std::size_t i = 0; out.size() < (50u << 20); ++i) {
      out += "ligne " + std::to_string(1000000 + i) + " du journal, texte ordinaire";
      if (i % 50 == 0) out += " #journal";
      out += '\n';
    }
    return out;
  }();
  static const std::string prose = bench::prose(7, 50u << 20);
  return kind == 0 ? lines : prose;
}

// A store holding the 50 MB note among a few small ones; its id.
struct BigNoteStore {
  explicit BigNoteStore(int kind)
      : scratch(std::make_unique<bench::ScratchStore>([&](store::Store& s) {
          for (int i = 0; i < 20; ++i)
            (void)s.put_note(store::Note::create("Petite " + std::to_string(i), "texte", ""));
          auto n = store::Note::create("Grande", big_text(kind), "");
          (void)s.put_note(n);
          id = n.id;
          // The index caught up whole, as it is once the note has been there a while.
          for (auto done = s.catch_up_text_index(); done && !*done;) done = s.catch_up_text_index();
        })) {}
  store::Store& store() { return *scratch->store; }
  std::string id;
  std::unique_ptr<bench::ScratchStore> scratch;
};

// The autosave of a 50 MB note after one line in its middle changed: the row read, the typed
// body put in, the row written and committed with its search index.
void BM_SaveNote50MBOneLineChanged(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  BigNoteStore big(kind);
  std::string typed = big_text(kind);
  const std::size_t middle = typed.find('\n', typed.size() / 2) + 1;
  int i = 0;
  for (auto _ : state) {
    typed.insert(middle, "une ligne tap\u00e9e " + std::to_string(i++) + "\n");
    auto written = big.store().change_note(big.id, [&](store::Note& n) -> Result<bool> {
      n.body = typed;
      return true;
    });
    if (!written || !*written) state.SkipWithError("save failed");
  }
  state.SetLabel(kind == 0 ? "log-lines" : "prose");
}
BENCHMARK(BM_SaveNote50MBOneLineChanged)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The save that makes a small note 50 MB (a paste), then the note put back small.
void BM_SaveNotePasted50MB(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  bench::ScratchStore scratch([](store::Store&) {});
  auto& s = *scratch.store;
  auto n = store::Note::create("Collage", "une petite note", "");
  (void)s.put_note(n);
  for (auto _ : state) {
    auto written = s.change_note(n.id, [&](store::Note& note) -> Result<bool> {
      note.body = "une petite note\n" + big_text(kind);
      return true;
    });
    if (!written || !*written) state.SkipWithError("save failed");
    state.PauseTiming();
    // What the index then does apart from the save, in slices.
    const auto start = std::chrono::steady_clock::now();
    double slices = 1;
    for (auto done = s.catch_up_text_index(); done && !*done; ++slices) done = s.catch_up_text_index();
    state.counters["catch_up_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["slices"] = slices;
    (void)s.change_note(n.id, [&](store::Note& note) -> Result<bool> {
      note.body = "une petite note";
      return true;
    });
    state.ResumeTiming();
  }
  state.SetLabel(kind == 0 ? "log-lines" : "prose");
}
BENCHMARK(BM_SaveNotePasted50MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// MCP note listing, task listing and search over a store of 10,000 notes of about 1 KB (the
// store is built once; the process start and the store opening are outside the measured calls).
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "mcp/mcp.hpp"
#include "prose.hpp"
#include "scratch.hpp"
#include "store/secrets.hpp"
#include "store/store.hpp"
#include "store/tasks_note.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kNotes = 10'000;

bench::ScratchStore& fixture() {
  static bench::ScratchStore f([](store::Store& st) {
    for (int i = 0; i < kNotes; ++i) {
      auto n = store::Note::create(i % 4 == 0 ? "" : fmt::format("Note {} sur le projet", i),
                                   fmt::format("Compte rendu de la réunion {} avec l'équipe #travail #projet{}\n"
                                               "- [ ] envoyer le résumé à Léa\n- [x] réserver la salle\n"
                                               "Points : budget, calendrier{}, recrutement et suite du chantier.\n"
                                               "mot de passe : Tr0ub4dour&{}x\n{}",
                                               i, i % 20, i % 10 == 0 ? " trimestriel" : "", i, bench::prose(i, 700)),
                                   i % 3 == 0 ? "travail/réunions" : "perso");
      n.modified = n.created = 1'700'000'000'000 + i;
      if (i % 5 == 0) n.secrets.yes.push_back(secrets::fingerprint(fmt::format("Tr0ub4dour&{}x", i)));
      if (!st.put_note(n)) std::abort();
    }
  });
  return f;
}

void run(benchmark::State& state, const char* tool, const char* args) {
  auto& f = fixture();
  const auto arguments = mcp::Json::parse(args);
  for (auto _ : state) {
    auto r = mcp::call_tool(*f.store, tool, arguments);
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
}

void BM_lister_notes_10kNotes(benchmark::State& s) { run(s, "lister_notes", "{}"); }
void BM_lister_notes_hashtag_10kNotes(benchmark::State& s) { run(s, "lister_notes", R"({"hashtag":"projet7"})"); }
void BM_lister_notes_dossier_10kNotes(benchmark::State& s) { run(s, "lister_notes", R"({"dossier":"travail"})"); }
void BM_lister_taches_10kNotes(benchmark::State& s) { run(s, "lister_taches", "{}"); }
void BM_lister_taches_faites_10kNotes(benchmark::State& s) { run(s, "lister_taches", R"({"inclure_faites":true})"); }
void BM_chercher_notes_10kNotes(benchmark::State& s) { run(s, "chercher_notes", R"({"requete":"trimestriel"})"); }
void BM_chercher_notes_none_10kNotes(benchmark::State& s) { run(s, "chercher_notes", R"({"requete":"introuvable"})"); }

// One acknowledged write: a task added through the tool, committed with synchronous NORMAL (arg 0)
// or FULL (arg 1, what the MCP server runs: the log is on the disk before the answer). Each run
// starts from an empty tasks note, on a connection of its own to the store of 10,000 notes.
void add_tasks(benchmark::State& state, const std::filesystem::path& dir) {
  auto opened = store::Store::open(dir);
  if (!opened) std::abort();
  store::Store st = std::move(*opened);
  if (state.range(0) == 1 && !st.commit_durably()) std::abort();
  if (auto tasks = store::tasks_note(st); tasks)
    (void)st.change_note(tasks->id, [](store::Note& n) -> Result<bool> {
      n.body.clear();
      return true;
    });
  const auto arguments = mcp::Json::parse(R"({"texte":"rappeler le plombier pour le devis"})");
  for (auto _ : state) {
    auto r = mcp::call_tool(st, "ajouter_tache", arguments);
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(state.range(0) == 1 ? "synchronous=FULL" : "synchronous=NORMAL");
}

void BM_ajouter_tache_10kNotes(benchmark::State& state) { add_tasks(state, fixture().scratch.path); }
// The same in a store that holds the tasks note only: what the commit itself costs shows.
void BM_ajouter_tache_tasksOnly(benchmark::State& state) {
  static bench::ScratchStore alone([](store::Store&) {});
  add_tasks(state, alone.scratch.path);
}

BENCHMARK(BM_lister_notes_10kNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lister_notes_hashtag_10kNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lister_notes_dossier_10kNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lister_taches_10kNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lister_taches_faites_10kNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_chercher_notes_10kNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_chercher_notes_none_10kNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ajouter_tache_10kNotes)->Arg(0)->Arg(1)->Iterations(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ajouter_tache_tasksOnly)->Arg(0)->Arg(1)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace

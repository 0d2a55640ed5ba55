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

BENCHMARK(BM_lister_notes_10kNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lister_notes_hashtag_10kNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lister_notes_dossier_10kNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lister_taches_10kNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lister_taches_faites_10kNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_chercher_notes_10kNotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_chercher_notes_none_10kNotes)->Unit(benchmark::kMillisecond);

}  // namespace

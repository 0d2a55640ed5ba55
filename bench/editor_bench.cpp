// The analysis the editor runs on every keystroke, over a 100 KB note: credential detection,
// bullet runs, the split proposal, the hashtag matches it colours and the places it masks.
#include <benchmark/benchmark.h>

#include <string>

#include "store/analysis.hpp"
#include "store/redact.hpp"
#include "store/secrets.hpp"

namespace {

// About 100 KB of French note text: paragraphs with hashtags and accents, bullet lists, task
// lines, labelled credentials and e-mail addresses, CRLF in places.
const std::string& note_100k() {
  static const std::string note = [] {
    const std::string blocks[] = {
        "Réunion d'équipe du lundi avec #travail et #projet/alpha : on a revu le planning, "
        "les dépendances et l'été prochain. Il faut relancer Hélène sur le budget.\n",
        "\n",
        "- acheter du pain\n- appeler le garagiste\n- réserver l'hôtel à Lyon\n",
        "\n",
        "- [ ] envoyer le compte rendu #travail\n- [x] préparer les diapositives\n",
        "\n",
        "Compte du wifi de la maison\r\nmot de passe : Tr0ub4dour&3\r\nidentifiant : marie.dupont\r\n",
        "\n",
        "Idées de voyage #voyage #été-2025 : Lisbonne, Porto, les Açores ; écrire à "
        "contact@example.org pour les horaires des ferries.\n",
        "\n",
        "1. lire le chapitre trois\n2. résumer les notes\n3. relire avec (#école)\n",
        "\n",
        "Recette de la tarte aux pommes « #cuisine » : beurre, farine, sucre, six pommes, "
        "une pincée de sel. Cuire quarante minutes à 180 degrés.\n",
        "\n",
    };
    std::string out;
    out.reserve(110 * 1024);
    while (out.size() < 100 * 1024)
      for (const auto& b : blocks) out += b;
    return out;
  }();
  return note;
}

// The marks of the note: its labelled password confirmed, one other value confirmed elsewhere.
const store::SecretMarks& marks() {
  static const store::SecretMarks m = [] {
    store::SecretMarks out;
    out.yes = {secrets::fingerprint("Tr0ub4dour&3"), secrets::fingerprint("soleil")};
    return out;
  }();
  return m;
}

void BM_SecretsDetect(benchmark::State& state) {
  const std::string& note = note_100k();
  for (auto _ : state) benchmark::DoNotOptimize(secrets::detect(note));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * note.size()));
}

void BM_BulletRuns(benchmark::State& state) {
  const std::string& note = note_100k();
  for (auto _ : state) benchmark::DoNotOptimize(analysis::bullet_runs(note));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * note.size()));
}

void BM_SplitSuggestion(benchmark::State& state) {
  const std::string& note = note_100k();
  for (auto _ : state) benchmark::DoNotOptimize(analysis::split_suggestion(note));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * note.size()));
}

void BM_TagMatches(benchmark::State& state) {
  const std::string& note = note_100k();
  for (auto _ : state) benchmark::DoNotOptimize(analysis::tag_matches(note));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * note.size()));
}

// Confirmed values masked wherever they stand as a whole word: the detector plus a fingerprint
// of each distinct word.
void BM_MaskedRanges(benchmark::State& state) {
  const std::string& note = note_100k();
  for (auto _ : state) benchmark::DoNotOptimize(store::masked_ranges(note, marks()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * note.size()));
}

// Everything one keystroke recomputes, together; the goal is well under 2 ms. The argument is 1
// with the places to mask (a note with confirmed passwords), 0 without (none confirmed).
void BM_Keystroke(benchmark::State& state) {
  const std::string& note = note_100k();
  const bool masking = state.range(0) != 0;
  for (auto _ : state) {
    auto found = secrets::detect(note);
    benchmark::DoNotOptimize(analysis::bullet_runs(note));
    benchmark::DoNotOptimize(analysis::split_suggestion(note));
    benchmark::DoNotOptimize(analysis::tag_matches(note));
    if (masking) benchmark::DoNotOptimize(store::masked_ranges(note, marks(), found));
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * note.size()));
}

}  // namespace

BENCHMARK(BM_SecretsDetect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BulletRuns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SplitSuggestion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TagMatches)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaskedRanges)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Keystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

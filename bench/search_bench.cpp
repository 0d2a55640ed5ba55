// Search at 100,000 notes of about 1 KB, in the store and through the MCP tool "chercher_notes":
// a word held by every note, a word held by 1 % of the notes (1,000) and a word held by one note. The store is built
// once; the process start and the store opening are outside the measured calls.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "mcp/mcp.hpp"
#include "scratch.hpp"
#include "store/secrets.hpp"
#include "store/store.hpp"

namespace {

namespace fs = std::filesystem;

// Every benchmark hands a query and the number of hits it must give to one of three runners, which
// repeat the call and mark the run as failed when the count differs. The runners share one store,
// filled on the first call of fixture() and kept until the process ends; they fetch it before
// their timing loop, so the filling is not timed. The expected counts follow from the constants
// below and from the words fixture() puts in the bodies, so the two have to change together.
constexpr int kNotes = 100'000;
// Notes 0, 100, 200 up to 99,900 hold the word: 100,000 / 100 = 1,000 hits. The division is exact
// only while kNotes is a multiple of this; with a remainder, note 0 would make the true count one
// more than kNotes / kEvery.
constexpr int kEvery = 100;  // one note in a hundred holds "ration"
// Has to lie in 0 to kNotes - 1, or no note gets the word and the one-note benchmarks fail. 4242
// is no multiple of kEvery, so this note does not hold "ration", but it is 7 x 606, so it does
// carry a password line.
constexpr int kLone = 4242;  // the one note that holds "entretien"

// Words of everyday French notes. Drawn from a vocabulary this large, the three-letter pieces of
// the searched words are common, as in real notes: most notes hold every piece of "ration"
// ("rat", "ati", "tio", "ion") somewhere, few hold the word.
const char* const kWords[] = {"le",
                              "la",
                              "les",
                              "un",
                              "une",
                              "des",
                              "et",
                              "ou",
                              "mais",
                              "donc",
                              "pour",
                              "avec",
                              "sans",
                              "dans",
                              "sur",
                              "sous",
                              "entre",
                              "vers",
                              "chez",
                              "par",
                              "de",
                              "du",
                              "au",
                              "aux",
                              "ce",
                              "cette",
                              "ces",
                              "son",
                              "sa",
                              "ses",
                              "notre",
                              "nos",
                              "votre",
                              "leur",
                              "qui",
                              "que",
                              "quoi",
                              "dont",
                              "où",
                              "quand",
                              "comme",
                              "plus",
                              "moins",
                              "très",
                              "bien",
                              "mal",
                              "encore",
                              "déjà",
                              "toujours",
                              "jamais",
                              "souvent",
                              "parfois",
                              "demain",
                              "hier",
                              "aujourd'hui",
                              "semaine",
                              "mois",
                              "année",
                              "lundi",
                              "mardi",
                              "mercredi",
                              "jeudi",
                              "vendredi",
                              "samedi",
                              "dimanche",
                              "matin",
                              "soir",
                              "midi",
                              "heure",
                              "minute",
                              "réunion",
                              "projet",
                              "client",
                              "dossier",
                              "document",
                              "rapport",
                              "présentation",
                              "réponse",
                              "question",
                              "demande",
                              "commande",
                              "facture",
                              "livraison",
                              "contrat",
                              "budget",
                              "équipe",
                              "service",
                              "direction",
                              "marché",
                              "produit",
                              "vente",
                              "achat",
                              "prix",
                              "coût",
                              "paiement",
                              "rendez-vous",
                              "appel",
                              "message",
                              "courrier",
                              "adresse",
                              "téléphone",
                              "ordinateur",
                              "logiciel",
                              "fichier",
                              "version",
                              "mise",
                              "jour",
                              "travail",
                              "bureau",
                              "maison",
                              "jardin",
                              "cuisine",
                              "recette",
                              "courses",
                              "voiture",
                              "train",
                              "voyage",
                              "vacances",
                              "hôtel",
                              "billet",
                              "enfant",
                              "famille",
                              "parents",
                              "amis",
                              "médecin",
                              "dentiste",
                              "pharmacie",
                              "santé",
                              "sport",
                              "piscine",
                              "course",
                              "marche",
                              "vélo",
                              "livre",
                              "lecture",
                              "film",
                              "musique",
                              "concert",
                              "théâtre",
                              "exposition",
                              "musée",
                              "restaurant",
                              "dîner",
                              "déjeuner",
                              "café",
                              "thé",
                              "penser",
                              "faire",
                              "prendre",
                              "donner",
                              "mettre",
                              "voir",
                              "savoir",
                              "pouvoir",
                              "vouloir",
                              "devoir",
                              "aller",
                              "venir",
                              "partir",
                              "rester",
                              "envoyer",
                              "recevoir",
                              "appeler",
                              "écrire",
                              "lire",
                              "préparer",
                              "organiser",
                              "vérifier",
                              "terminer",
                              "commencer",
                              "continuer",
                              "changer",
                              "acheter",
                              "payer",
                              "réserver",
                              "annuler",
                              "confirmer",
                              "rappeler",
                              "relancer",
                              "valider",
                              "signer",
                              "imprimer",
                              "ranger",
                              "nettoyer",
                              "important",
                              "urgent",
                              "simple",
                              "difficile",
                              "nouveau",
                              "ancien",
                              "grand",
                              "petit",
                              "long",
                              "court",
                              "premier",
                              "dernier",
                              "prochain",
                              "général",
                              "particulier",
                              "possible",
                              "nécessaire",
                              "différent",
                              "même",
                              "autre",
                              "chaque",
                              "plusieurs",
                              "certains",
                              "tous",
                              "toutes",
                              "information",
                              "situation",
                              "organisation",
                              "formation",
                              "attention",
                              "solution",
                              "relation",
                              "condition",
                              "position",
                              "développement",
                              "changement",
                              "paiement",
                              "traitement",
                              "établissement",
                              "département",
                              "gouvernement",
                              "environnement",
                              "entreprise",
                              "personne",
                              "problème",
                              "système",
                              "programme",
                              "exemple",
                              "moment",
                              "point",
                              "partie",
                              "côté",
                              "raison",
                              "idée",
                              "chose",
                              "place",
                              "temps",
                              "façon",
                              "manière",
                              "fois",
                              "suite",
                              "fin",
                              "début",
                              "milieu",
                              "retour",
                              "départ",
                              "arrivée",
                              "sortie",
                              "entrée"};

// About 900 bytes of words for note i, the first words of the list the most frequent.
std::string words_of(int i) {
  std::string out;
  // The text depends on i alone, so every run builds the same notes. The product is unsigned and
  // wraps at 32 bits by rule, where a signed one would overflow; the multiplier is odd, so
  // different note numbers start from different values.
  unsigned x = static_cast<unsigned>(i) * 2654435761u + 7;
  // Counts bytes, not letters: an accented letter takes two in UTF-8. Whole words are added until
  // the limit is met, so the text ends slightly past 900 bytes, and its last character is a space
  // or a newline.
  while (out.size() < 900) {
    // One step of a linear congruential generator modulo 2^32. Its lowest bits repeat after very
    // few steps, which is why both draws below shift them away first.
    x = x * 1103515245u + 12345u;
    // Sixteen bits become a fraction from 0 up to 65535/65536. It never reaches 1, which keeps the
    // index below inside the list.
    double u = static_cast<double>((x >> 8) & 0xFFFF) / 65536.0;
    // Squaring pulls the draw towards the front of the list: u below 0.5 gives u * u below 0.25,
    // so half the words come from the first quarter. For note 0, x goes from 7 to 3429651764, u is
    // about 0.423 and u * u about 0.179, a word some 18 % into the list. The order of kWords
    // therefore sets how frequent each word is.
    out += kWords[static_cast<std::size_t>(u * u * std::size(kWords))];
    // About one word in twelve ends a sentence and its line, so a body has many short lines rather
    // than a single long one.
    out += (x >> 4) % 12 == 0 ? ".\n" : " ";
  }
  return out;
}

// The static local is built on the first call, by whichever benchmark runs first, and later calls
// return the same object. The library may call a benchmark function several times while it looks
// for an iteration count, so a store built per call would be filled again each time. ScratchStore
// runs its warming search after this fill, and the folder goes when the static is destroyed at
// exit.
bench::ScratchStore& fixture() {
  static bench::ScratchStore f([](store::Store& st) {
    // The notes are written in 20 groups of 5,000. kNotes must be a multiple of this: the inner
    // loop runs to from + kBatch without looking at kNotes, so a partial last group would write
    // too many notes and break the expected counts.
    constexpr int kBatch = 5'000;
    for (int from = 0; from < kNotes; from += kBatch) {
      auto written = st.batch_writes([&]() -> Status {
        for (int i = from; i < from + kBatch; ++i) {
          // "Compte" opens every body, which makes it the word that all 100,000 notes hold. Note
          // 4242 begins "Compte rendu 4242 #travail #projet2", as 4242 % 40 is 2; the projet tags
          // run from 0 to 39.
          std::string body =
              fmt::format("Compte rendu {} #travail #projet{}\n- [ ] relire le dossier\n{}", i, i % 40, words_of(i));
          // No word of kWords contains "ration" or "entretien", so these two lines alone decide
          // which notes hold them. A new vocabulary word such as "opération" could add hits where
          // the search matches inside words.
          if (i % kEvery == 0) body += " la ration du jour";
          if (i == kLone) body += " un entretien";
          // Notes 0, 7, 14 and so on, 14,286 in all, get a password line. The number in it makes
          // each password different.
          if (i % 7 == 0) body += fmt::format("\nmot de passe : Tr0ub4dour&{}x", i);
          auto n = store::Note::create(fmt::format("Note {}", i), body, i % 3 ? "perso" : "travail");
          // Replaces the times set by create() with fixed ones that rise by one per note, so no
          // two notes tie on time and the data is the same on every run. It has to come before
          // put_note, which writes the note.
          n.modified = n.created = 1'700'000'000'000 + i;
          // The fingerprint is taken from the same text as the password in the body, so this
          // format string and the one above must stay identical.
          if (i % 7 == 0) n.secrets.yes.push_back(secrets::fingerprint(fmt::format("Tr0ub4dour&{}x", i)));
          TRYV(st.put_note(n));
        }
        return {};
      });
      // Stops the whole run if a group could not be written: with notes missing, the expected
      // counts would be wrong and the timings would stand for a smaller store.
      if (!written) std::abort();
    }
  });
  return f;
}

void store_search(benchmark::State& state, std::string_view query, std::size_t expected) {
  // Taken before the loop, because the benchmark clock starts with the first iteration; the first
  // call may spend a long time filling the store.
  auto& st = *fixture().store;
  for (auto _ : state) {
    auto r = st.search(query);
    // A failed search is tested first, since there is no size to read from it. Comparing the count
    // keeps a search that misses notes from passing as a fast one.
    if (!r || r->size() != expected) state.SkipWithError("wrong result");
    // Makes the result count as used, so the compiler cannot drop work whose outcome nobody reads.
    benchmark::DoNotOptimize(r);
  }
}

// The first page of search results, as the MCP tool and a list of results ask for it.
void store_first_page(benchmark::State& state, std::string_view query, std::size_t expected) {
  auto& st = *fixture().store;
  for (auto _ : state) {
    // The second argument caps the number of results, so `expected` is the smaller of 30 and the
    // number of matches: 30 for the 1,000 notes with "ration", 1 for the lone note.
    auto r = st.search(query, 30);
    if (!r || r->size() != expected) state.SkipWithError("wrong result");
    benchmark::DoNotOptimize(r);
  }
}

// Calls the tool's function directly in this process, so no client, pipe or message framing is
// part of the time. `args` is the JSON text of the tool's arguments.
void tool_search(benchmark::State& state, const char* args, std::size_t expected) {
  auto& st = *fixture().store;
  // Parsed once, outside the loop, so that reading the JSON text is not measured.
  const auto arguments = mcp::Json::parse(args);
  for (auto _ : state) {
    auto r = mcp::call_tool(st, "chercher_notes", arguments);
    // For a tool result, size() is the number of entries in the returned JSON. The arguments name
    // no limit, so the 30 expected for the frequent words rests on the tool's own page size.
    if (!r || r->size() != expected) state.SkipWithError("wrong result");
    benchmark::DoNotOptimize(r);
  }
}

// Without a cap this returns all 100,000 notes, so the time covers building the full result as
// well as finding the matches.
void BM_Search100kNotes_EveryNote(benchmark::State& s) { store_search(s, "Compte", kNotes); }
// The query is in capitals while the bodies hold "ration", so the 1,000 hits also require a search
// that ignores case. The same holds for "Entretien" and, the other way round, for the tool's
// "compte".
void BM_Search100kNotes_OnePercent(benchmark::State& s) { store_search(s, "RATION", kNotes / kEvery); }
void BM_Search100kNotes_OneNote(benchmark::State& s) { store_search(s, "Entretien", 1); }
// The 30 here and in the next line repeats the limit written in store_first_page; change them
// together.
void BM_Search100kNotes_FirstPage_EveryNote(benchmark::State& s) { store_first_page(s, "Compte", 30); }
void BM_Search100kNotes_FirstPage_OnePercent(benchmark::State& s) { store_first_page(s, "RATION", 30); }
void BM_Search100kNotes_FirstPage_OneNote(benchmark::State& s) { store_first_page(s, "Entretien", 1); }
// The key "requete" has no accent and must match the argument name the tool reads.
void BM_chercher_notes_100kNotes_EveryNote(benchmark::State& s) { tool_search(s, R"({"requete":"compte"})", 30); }
void BM_chercher_notes_100kNotes_OnePercent(benchmark::State& s) { tool_search(s, R"({"requete":"ration"})", 30); }
void BM_chercher_notes_100kNotes_OneNote(benchmark::State& s) { tool_search(s, R"({"requete":"entretien"})", 1); }

// No fixed iteration count is set, so the library repeats each search until its time is steady
// enough to report. The "100k" in the names is plain text and does not follow kNotes.
BENCHMARK(BM_Search100kNotes_EveryNote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search100kNotes_OnePercent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search100kNotes_OneNote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search100kNotes_FirstPage_EveryNote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search100kNotes_FirstPage_OnePercent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search100kNotes_FirstPage_OneNote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_chercher_notes_100kNotes_EveryNote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_chercher_notes_100kNotes_OnePercent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_chercher_notes_100kNotes_OneNote)->Unit(benchmark::kMillisecond);

}  // namespace

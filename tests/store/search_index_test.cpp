// Search through the text index against the plain scan of the live notes, over texts whose
// lower-casing is tricky, after every kind of write, from this connection and another one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "import/import.hpp"
#include "platform/sqlite.hpp"
#include "store/store.hpp"
#include "store/text_index.hpp"
#include "testenv.hpp"

namespace {

namespace fs = std::filesystem;
using store::Note;
using store::Store;
using testenv::open_store;
using testenv::query_int;
using testenv::raw_db;
using testenv::TempDir;

// The search as the scan defines it: the live notes in their order whose lower-cased title,
// else lower-cased body, holds the lower-cased query.
std::vector<std::string> scanned(Store& s, std::string_view query) {
  std::string q = text::to_lower(query);
  std::vector<std::string> ids;
  auto live = s.notes();
  EXPECT_TRUE(live);
  for (const auto& n : *live)
    if (text::to_lower(n.title).find(q) != std::string::npos || text::to_lower(n.body).find(q) != std::string::npos)
      ids.push_back(n.id);
  return ids;
}

std::vector<std::string> searched(Store& s, std::string_view query) {
  auto found = s.search(query);
  EXPECT_TRUE(found) << query;
  std::vector<std::string> ids;
  if (found)
    for (const auto& n : *found) ids.push_back(n.id);
  return ids;
}

// Titles and bodies whose lower-case form differs from a character-by-character one, or that
// hold what SQL or FTS5 would read as syntax.
const std::vector<std::pair<std::string, std::string>> kTexts = {
    {"\u0130stanbul", "Voyage \u00e0 \u0130ZM\u0130R en mai"},  // İ lowers to i + U+0307
    {"Temp\u00e9rature", "200 \u212a au z\u00e9ro absolu"},     // Kelvin sign lowers to k
    {"Stra\u00dfe", "STRASSE et Gro\u00df"},                    // ß has no one-letter capital
    {"", "cafe\u0301 cr\u00e8me, caf\u00e9 noir"},              // combining acute, precomposed
    {"\u039f\u0394\u039f\u03a3", "\u03a3\u039f\u03a6\u0399\u0391 \u03c3\u03bf\u03c6\u03af\u03b1"},  // final sigma
    {"Remise 50% sur a_b", "LIKE '%' et GLOB * et ? et [x]"},
    {"Il a dit \"oui\"", "guillemets \"\" doubl\u00e9s; DROP TABLE notes; --"},
    {"nul", std::string("avant\0apr\u00e8s", 11)},
    {"Lignes", "un\r\ndeux\ttrois  \n\u200bquatre \U0001F600 cinq"},
    {"Mixed CASE Title", "aaa aaaa AaAaA"},
    {"Note ordinaire", "Rien de sp\u00e9cial ici, #travail et - [ ] t\u00e2che"},
    // Every three-letter piece of "tentation" and of "ration", none of the words.
    {"Attention", "pr\u00e9sentation de la rat\u00e9e"},
    {"Same time A", "horloge fig\u00e9e"},
    {"Same time B", "horloge fig\u00e9e"},
};

// Every run of one to four characters of the texts, their capitals, and queries built to hit
// the cases above.
std::vector<std::string> queries() {
  std::vector<std::string> out = {
      "\u0130", "i\u0307", "I", "i", "\u0130ZM", "izm", "\u0130stan", "\u212a", "K", "k", "200 K", "200 \u212a",
      "\u00df", "SS", "ss", "stra\u00dfe", "STRASSE", "gross", "\u00e9", "e\u0301", "\u0301", "caf\u00e9", "cafe\u0301",
      "\u03a3", "\u03c3", "\u03c2", "\u03bf\u03b4\u03bf\u03c2", "\u03bf\u03b4\u03bf\u03c3", "%", "_", "a_b", "50%",
      "'%'", "*", "?", "[x]", "\"", "\"\"", "\"oui\"", "DROP TABLE", "; --", "\")", "NEAR", "AND", "a OR b", "^", "-",
      std::string("\0", 1), std::string("t\0a", 3), "\r\n", "\t", "\u200b", "\U0001F600", "aaaa", "AAAAA", "horloge",
      "#travail", "- [ ]", " ", "  ", "xyzw", "introuvable", "Mixed CASE Title",
      "rien de sp\u00c9cial ici, #TRAVAIL et - [ ] T\u00c2CHE",
      // The start of a long query is what the index looks up; the rest still decides.
      "Rien de sp\u00e9cial ici, #travail et rien d'autre", "tentation", "ration", "attention\npr\u00e9sentation",
      "title\naaa"};
  for (const auto& [title, body] : kTexts) {
    for (const std::string& t : {title, body}) {
      for (std::size_t i = 0; i < t.size(); i = text::byte_offset_of_char(t.substr(i), 1) + i) {
        std::string_view rest = std::string_view(t).substr(i);
        for (std::size_t chars = 1; chars <= 4; ++chars) {
          std::string piece(text::take_chars(rest, chars));
          out.push_back(piece);
          out.push_back(text::to_upper(piece));
        }
      }
    }
  }
  return out;
}

void expect_same(Store& s, const char* when) {
  for (const auto& q : queries()) EXPECT_EQ(searched(s, q), scanned(s, q)) << when << ": " << q;
}

class SearchIndexTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path dir = tmp.path();
  Store s = open_store(dir);
  std::vector<Note> notes;

  void SetUp() override {
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
      Note n = Note::create(kTexts[i].first, kTexts[i].second, i % 2 ? "dossier" : "");
      // Two notes share one modified time: their order must be the scan's too.
      n.modified = kTexts[i].first.starts_with("Same time") ? 1'700'000'000'000 : 1'700'000'000'000 + int64_t(i) * 10;
      ASSERT_TRUE(s.put_note(n));
      notes.push_back(n);
    }
  }
  // The index holds exactly the live notes, so a search that matches is answered through it.
  void expect_index_follows() {
    (void)s.search("abc");
    auto db = raw_db(dir);
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM notes_text"),
              query_int(db, "SELECT count(*) FROM notes WHERE deleted = 0"));
  }
};

TEST_F(SearchIndexTest, SameResultsAsTheScanAfterEveryWrite) {
  expect_same(s, "after put_note");
  expect_index_follows();

  // save_note with new text, a title emptied, a body changed to capitals only.
  notes[0].body = "Plus rien d'\u0130stanbul, seulement ANKARA";
  ASSERT_TRUE(s.save_note(notes[0]));
  notes[9].title = "";
  ASSERT_TRUE(s.save_note(notes[9]));
  expect_same(s, "after save_note");

  ASSERT_TRUE(s.delete_note(notes[1].id));
  ASSERT_TRUE(s.delete_note(notes[2].id));
  ASSERT_TRUE(s.delete_note(notes[3].id));
  expect_same(s, "after delete_note");
  ASSERT_TRUE(s.restore_note(notes[1].id));
  expect_same(s, "after restore_note");
  ASSERT_TRUE(s.purge_note(notes[4].id));
  expect_same(s, "after purge_note");
  ASSERT_TRUE(s.empty_trash());
  expect_same(s, "after empty_trash");

  // Sync applies a newer record over a note, a newer tombstone over another, and a new note.
  Note incoming = notes[5];
  incoming.body = "r\u00e9\u00e9crit par un autre appareil: \u212aelvin";
  incoming.modified += 1'000'000;
  ASSERT_TRUE(*s.merge_note(incoming));
  Note gone = notes[6];
  gone.deleted = gone.purged = true;
  gone.title.clear();
  gone.body.clear();
  gone.modified += 1'000'000;
  ASSERT_TRUE(*s.merge_note(gone));
  ASSERT_TRUE(*s.merge_note(Note::create("Venu d'ailleurs", "STRA\u00dfE du nord", "")));
  expect_same(s, "after merge_note");

  // An import writes through the same store.
  testenv::write_file(tmp / "import" / "Carnet.md",
                      "# Import\u00e9\n\nTexte \u0130mport\u00e9 avec 100% de _soulign\u00e9_\n");
  auto report = import::import_path(s, tmp / "import");
  ASSERT_TRUE(report);
  ASSERT_EQ(report->created, 1u);
  expect_same(s, "after import");

  // Another connection (another process) writes: this one catches up at its next search.
  {
    Store other = open_store(dir);
    auto n = **other.note(notes[7].id);
    n.body = "chang\u00e9 ailleurs, \u039f\u0394\u039f\u03a3 encore";
    ASSERT_TRUE(other.save_note(n));
    ASSERT_TRUE(other.delete_note(notes[8].id));
    ASSERT_TRUE(other.put_note(Note::create("Autre processus", "aaaa \u0130\u0130", "")));
  }
  expect_same(s, "after another connection's writes");
  expect_index_follows();
}

// The index is brought up to each write by the write itself: a search afterwards, on this
// connection or another one, writes nothing (no catch-up) and finds what the scan finds.
TEST_F(SearchIndexTest, SearchAfterAnyWriteHasNothingToCatchUp) {
  auto observer = raw_db(dir);
  auto search_writes_nothing = [&](const char* when) {
    const int64_t version = query_int(observer, "PRAGMA data_version");
    EXPECT_EQ(query_int(observer, "SELECT count(*) FROM notes_text"),
              query_int(observer, "SELECT count(*) FROM notes WHERE deleted = 0"))
        << when;
    Store other = open_store(dir);
    for (Store* st : {&s, &other}) {
      EXPECT_EQ(searched(*st, "horloge"), scanned(*st, "horloge")) << when;
      EXPECT_EQ(searched(*st, "\u0130zm"), scanned(*st, "\u0130zm")) << when;
    }
    EXPECT_EQ(query_int(observer, "PRAGMA data_version"), version) << when << ": a search wrote";
  };
  search_writes_nothing("after put_note");
  notes[11].body = "horloge r\u00e9par\u00e9e";
  ASSERT_TRUE(s.save_note(notes[11]));
  ASSERT_TRUE(s.delete_note(notes[12].id));
  search_writes_nothing("after save_note and delete_note");
  ASSERT_TRUE(s.restore_note(notes[12].id));
  ASSERT_TRUE(s.purge_note(notes[0].id));
  Note incoming = notes[1];
  incoming.body = "horloge d'un autre appareil";
  incoming.modified += 1'000'000;
  ASSERT_TRUE(*s.merge_note(incoming));
  search_writes_nothing("after restore_note, purge_note and merge_note");
  testenv::write_file(tmp / "import" / "Horloge.md", "# Horloge\n\n\u0130ZM\u0130R\n");
  ASSERT_TRUE(import::import_path(s, tmp / "import"));
  {
    Store other = open_store(dir);
    ASSERT_TRUE(other.put_note(Note::create("Autre processus", "horloge", "")));
  }
  search_writes_nothing("after an import and another connection's write");
}

// Rows an older version wrote (no index entry, the marker left behind) are caught up at the next
// search, even when this version wrote after them.
TEST_F(SearchIndexTest, RowsWrittenWithoutTheIndexAreCaughtUpAfterLaterWrites) {
  {
    auto db = raw_db(dir);
    ASSERT_TRUE(
        db.exec("UPDATE notes SET body = 'remont\u00e9e par une ancienne version', "
                "rev = (SELECT max(rev) + 1 FROM notes) WHERE id = '" +
                notes[9].id +
                "'; "
                "UPDATE meta SET value = (SELECT max(rev) FROM notes) WHERE key = 'rev'; "
                "INSERT INTO notes(id, title, body, created, modified, rev) VALUES("
                "'ancienne', 'Ancienne', 'aussi \u00e9crite sans index', 1, 1, (SELECT max(rev) + 1 FROM notes)); "
                "UPDATE meta SET value = (SELECT max(rev) FROM notes) WHERE key = 'rev'"));
  }
  ASSERT_TRUE(s.put_note(Note::create("Nouvelle", "\u00e9crite apr\u00e8s, avec l'index", "")));
  for (const char* q : {"remont", "sans index", "avec l'index", "horloge"})
    EXPECT_EQ(searched(s, q), scanned(s, q)) << q;
  EXPECT_EQ(searched(s, "remont").size(), 1u);
  EXPECT_EQ(searched(s, "sans index").size(), 1u);
}

TEST_F(SearchIndexTest, ExistingStoreGetsTheIndexOnOpen) {
  {
    // A store from before the index: no table, no marker.
    auto db = raw_db(dir);
    ASSERT_TRUE(db.exec("DROP TABLE notes_text; DELETE FROM meta WHERE key = 'notes_text_rev'"));
  }
  Store reopened = open_store(dir);
  auto db = raw_db(dir);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM notes_text"), int64_t(kTexts.size()));
  expect_same(reopened, "after the index was built on open");
}

TEST_F(SearchIndexTest, IndexOfTheEarlierFormIsRebuiltOnOpen) {
  const std::string earlier =
      "CREATE VIRTUAL TABLE notes_text USING fts5(text, tokenize = 'trigram case_sensitive 1', "
      "detail = none, columnsize = 0)";
  {
    // The index as an earlier version kept it: the trigrams without their places, marked current.
    auto db = raw_db(dir);
    ASSERT_TRUE(db.exec("DROP TABLE notes_text; " + earlier +
                        "; "
                        "INSERT INTO notes_text(rowid, text) SELECT rowid, lower(title) || char(10) || lower(body) "
                        "FROM notes WHERE deleted = 0"));
  }
  Store reopened = open_store(dir);
  auto db = raw_db(dir);
  auto sql = db.prepare("SELECT sql FROM sqlite_schema WHERE name = 'notes_text'");
  ASSERT_TRUE(sql && *sql->step());
  EXPECT_NE(std::string(*sql->text_view(0)), earlier);
  EXPECT_NE(std::string(*sql->text_view(0)).find("detail = full"), std::string::npos);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM notes_text"), int64_t(kTexts.size()));
  expect_same(reopened, "after the index was rebuilt on open");
  // A store already in the present form opens without a write.
  const int64_t version = query_int(db, "PRAGMA data_version");
  Store again = open_store(dir);
  EXPECT_EQ(query_int(db, "PRAGMA data_version"), version);
}

TEST_F(SearchIndexTest, LostMarkerRebuildsAndUnreadableRowFailsLikeTheScan) {
  {
    auto db = raw_db(dir);
    ASSERT_TRUE(db.exec("UPDATE meta SET value = 'x' WHERE key = 'notes_text_rev'; DELETE FROM notes_text"));
  }
  expect_same(s, "after the index lost its marker");
  // A live row that notes() cannot read fails search as it fails notes(), even for a query that
  // the index alone would have answered without that row.
  auto db = raw_db(dir);
  ASSERT_TRUE(db.exec("UPDATE notes SET folder = x'00' WHERE id = '" + notes[10].id + "'"));
  EXPECT_FALSE(s.notes());
  EXPECT_FALSE(s.search("horloge"));
  EXPECT_FALSE(s.search("ho"));
}

}  // namespace

// The first page of a search is the start of the whole search, whichever way it is found: a word
// every note holds (found among the newest rows), a word only the oldest notes hold (the newest
// rows hold none: the index answers), a rare word, one too short for the index, none at all.
TEST(SearchFirstPage, IsTheStartOfTheWholeSearch) {
  TempDir tmp;
  Store s = open_store(tmp.path());
  constexpr int kNotes = 6000;
  ASSERT_TRUE(s.batch_writes([&]() -> Status {
    for (int i = 0; i < kNotes; ++i) {
      std::string body = "Compte rendu " + std::to_string(i);
      if (i < 150) body += " une Archive ancienne";
      if (i % 700 == 3) body += " un entretien";
      Note n = Note::create("Note " + std::to_string(i), body, "");
      // A few equal times: their order is the scan's too.
      n.modified = 1'700'000'000'000 + i / 3;
      TRYV(s.put_note(n));
    }
    return {};
  }));
  for (const std::string query : {"compte", "ARCHIVE", "entretien", "re", "", "introuvable"}) {
    const auto all = searched(s, query);
    for (std::size_t limit :
         {std::size_t{1}, std::size_t{30}, std::size_t{149}, std::size_t{5000}, std::size_t{9000}}) {
      auto page = s.search(query, limit);
      ASSERT_TRUE(page) << query;
      std::vector<std::string> ids;
      for (const auto& n : *page) ids.push_back(n.id);
      const std::vector<std::string> want(all.begin(), all.begin() + std::min(limit, all.size()));
      EXPECT_EQ(ids, want) << query << " limit " << limit;
    }
    EXPECT_TRUE(s.search(query, 0).value().empty());
  }

  // A live row that notes() cannot read fails the page as it fails the whole search.
  auto db = raw_db(tmp.path());
  ASSERT_TRUE(db.exec("UPDATE notes SET folder = x'00' WHERE rowid = 1"));
  EXPECT_FALSE(s.search("compte", 30));
  EXPECT_FALSE(s.search("archive", 30));
}

namespace {

// Long texts whose pieces are cut in each of the ways a cut is placed: at line ends, after spaces
// in one long line, and in a long run of Greek capitals, sigmas, combining marks and ill-formed
// bytes with no ASCII at all, where lower-casing depends on the neighbours.
std::vector<std::string> long_texts() {
  std::string lines, spaced, greek;
  for (int i = 0; lines.size() < 300'000; ++i)
    lines += "Ligne " + std::to_string(100000 + i) + " du journal, r\u00e9sum\u00e9 ordinaire #Journal\n";
  for (int i = 0; spaced.size() < 300'000; ++i)
    spaced += "mot" + std::to_string(i % 977) + " \u039f\u0394\u039f\u03a3 \u0130ZM\u0130R ";
  const std::string runs[] = {"\u0391\u03a3", "\u0301",       "\u03a3\u03a3", "\u0392\u0301\u03a3", "\xCE", "\u00b7",
                              "\u0398\u0399", "\u03a3\u02bc", "\xE2\x82"};
  for (int i = 0; greek.size() < 300'000; ++i) greek += runs[(i * 7 + i / 5) % std::size(runs)];
  // A sigma after a letter and a long run of combining marks, then a dash: final, whatever marks
  // a piece starting inside the run would miss.
  std::string marks;
  while (marks.size() < 300'000) {
    marks += "\u0391";
    for (int k = 0; k < 40; ++k) marks += "\u0301";
    marks += "\u03a3\u2015";
  }
  return {lines, spaced, greek, marks};
}

std::vector<std::string> part_ids(sqlite::Db& db) {
  std::vector<std::string> out;
  auto st = db.prepare("SELECT part FROM notes_text_parts ORDER BY part");
  EXPECT_TRUE(st);
  while (st && *st->step()) out.push_back(std::to_string(*st->int64(0)));
  return out;
}

}  // namespace

// Every run of up to 24 characters that crosses a cut is found, exactly where the scan finds it:
// each piece repeats enough of the text before its cut, lower-cased as the whole text is.
TEST(SearchIndexPieces, APhraseAcrossACutIsFound) {
  TempDir tmp;
  Store s = open_store(tmp.path());
  for (const std::string& body : long_texts()) {
    const auto pieces = store::text_index::pieces("Titre\n" + body);
    ASSERT_GT(pieces.size(), 4u);
    Note n = Note::create("Titre", body, "");
    ASSERT_TRUE(s.put_note(n));
    const std::string joined = "Titre\n" + body;
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
      const std::size_t cut = pieces[k].to;
      EXPECT_LE(pieces[k + 1].from, cut);
      EXPECT_GE(text::char_count(std::string_view(joined).substr(pieces[k + 1].from, cut - pieces[k + 1].from)), 24u);
      for (std::size_t before : {1, 2, 12, 23}) {
        std::size_t from = cut;
        for (std::size_t c = 0; c < before; ++c) from = text::prev_boundary(joined, from);
        for (std::size_t chars : {3, 24}) {
          if (chars <= before) continue;
          const std::string query(text::take_chars(std::string_view(joined).substr(from), chars));
          EXPECT_EQ(searched(s, query), scanned(s, query)) << "cut " << k << ": " << query;
        }
      }
    }
    ASSERT_TRUE(s.delete_note(n.id));
  }
}

// A note of a few megabytes edited in its middle, by this connection and another one: search
// finds what was put in and no longer what was taken out, and the pieces away from the edits stay.
TEST(SearchIndexPieces, EditsInTheMiddleOfALongNoteReindexOnlyWhatChanged) {
  TempDir tmp;
  Store s = open_store(tmp.path());
  auto db = raw_db(tmp.path());
  std::string body;
  for (int i = 0; body.size() < (3u << 20); ++i)
    body += "entr\u00e9e " + std::to_string(1000000 + i) + " du carnet, texte ordinaire\n";
  Note n = Note::create("Carnet", body, "");
  ASSERT_TRUE(s.put_note(n));
  // Longer than one write indexes: the rest lags, and search reads the note meanwhile.
  EXPECT_TRUE(s.text_index_lags());
  EXPECT_EQ(searched(s, "entr\u00e9e 1050000 du"), std::vector<std::string>{n.id});
  while (!*s.catch_up_text_index()) {
  }
  EXPECT_FALSE(s.text_index_lags());
  const auto before = part_ids(db);

  auto edit = [&](Store& st, const std::function<void(std::string&)>& change) {
    auto written = st.change_note(n.id, [&](Note& note) -> Result<bool> {
      change(note.body);
      return true;
    });
    ASSERT_TRUE(written && *written);
  };
  const std::size_t middle = body.find("entr\u00e9e 1040000");
  edit(s, [&](std::string& b) { b.insert(middle, "Une ligne IN\u00c9DITE tap\u00e9e au milieu\n"); });
  edit(s, [&](std::string& b) {
    const std::size_t at = b.find("entr\u00e9e 1020000");
    b.erase(at, b.find("entr\u00e9e 1020100") - at);
  });
  {
    Store other = open_store(tmp.path());
    edit(other, [&](std::string& b) { b.replace(b.find("1060000 du carnet"), 17, "1060000 DU REGISTRE"); });
  }
  EXPECT_FALSE(s.text_index_lags());
  for (const char* q :
       {"ligne in\u00e9dite tap", "e au milieu\nentr\u00e9e 1040000", "1060000 du registre", "entr\u00e9e 1020050",
        "1020099 du carnet", "1019999 du carnet, texte ordinaire\nentr\u00e9e 1020100", "1060000 du carnet",
        "entr\u00e9e 1070000"}) {
    EXPECT_EQ(searched(s, q), scanned(s, q)) << q;
  }
  EXPECT_TRUE(searched(s, "entr\u00e9e 1020050").empty());
  EXPECT_EQ(searched(s, "1060000 du registre"), std::vector<std::string>{n.id});
  // The pieces the edits did not touch are the ones written before.
  const auto after = part_ids(db);
  std::vector<std::string> kept;
  std::set_intersection(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(kept));
  EXPECT_GT(kept.size(), before.size() * 9 / 10);
  EXPECT_LT(kept.size(), before.size());

  // Moved to the trash and back: out of the results, then in again.
  ASSERT_TRUE(s.delete_note(n.id));
  while (!*s.catch_up_text_index()) {
  }
  EXPECT_TRUE(searched(s, "ligne in\u00e9dite").empty());
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM notes_text_parts"), 0);
  ASSERT_TRUE(s.restore_note(n.id));
  EXPECT_EQ(searched(s, "ligne in\u00e9dite"), std::vector<std::string>{n.id});
}

// A store whose index holds one entry per note under the note's rowid (the form before pieces)
// gets the index in pieces when it is opened, and finds what the scan finds.
TEST(SearchIndexPieces, IndexOfOneEntryPerNoteIsRebuiltOnOpen) {
  TempDir tmp;
  std::string body;
  for (int i = 0; body.size() < 100'000; ++i) body += "ligne " + std::to_string(i) + " d'un long texte\n";
  {
    Store s = open_store(tmp.path());
    ASSERT_TRUE(s.put_note(Note::create("Court", "un texte court", "")));
    ASSERT_TRUE(s.put_note(Note::create("Long", body, "")));
  }
  {
    auto db = raw_db(tmp.path());
    ASSERT_TRUE(db.exec(
        "DROP TABLE notes_text_parts; DROP TABLE notes_text_lag; DROP TABLE notes_text; "
        "CREATE VIRTUAL TABLE notes_text USING fts5(text, tokenize = 'trigram case_sensitive 1', detail = full, "
        "columnsize = 0); "
        "INSERT INTO notes_text(rowid, text) SELECT rowid, lower(title) || char(10) || lower(body) FROM notes; "
        "UPDATE meta SET value = (SELECT max(rev) FROM notes) WHERE key = 'notes_text_rev'"));
  }
  Store reopened = open_store(tmp.path());
  auto db = raw_db(tmp.path());
  EXPECT_GT(query_int(db, "SELECT count(*) FROM notes_text_parts"), 2);
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM notes_text"), query_int(db, "SELECT count(*) FROM notes_text_parts"));
  for (const char* q : {"texte court", "ligne 4000 d'un", "ligne 1 d", "long texte\nligne 9"})
    EXPECT_EQ(searched(reopened, q), scanned(reopened, q)) << q;
  EXPECT_FALSE(reopened.text_index_lags());
}

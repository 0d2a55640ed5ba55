// The MCP tools run in-process against a store in a temporary folder: argument typing, filters,
// edits, error texts, summaries and the masking of confirmed passwords.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp/mcp.hpp"
#include "store/redact.hpp"
#include "store/secrets.hpp"
#include "store/store.hpp"
#include "store/tasks_note.hpp"
#include "testenv.hpp"
#include "wrappings.hpp"

namespace {

using Json = nlohmann::ordered_json;

// Each test fills a store of its own through add(), calls a tool by its name with arguments
// written as JSON text, and compares the answer with exact values. ok() and error() go through
// mcp::call_tool, so they see the bare tool result; the reply cap test goes through mcp::handle,
// because the cap measures the whole reply line. Notes are written straight to the store, which
// lets a test set times and confirmed passwords itself. Since add() saves before it returns its
// copy, a test that then changes the copy must call put_note again before it calls a tool.
class McpTools : public ::testing::Test {
 protected:
  // A failed ASSERT here makes the framework skip the test body, so st() is not reached with an
  // empty optional.
  void SetUp() override {
    auto opened = store::Store::open(dir_.path() / "data");
    ASSERT_TRUE(opened) << opened.error().full();
    st_.emplace(std::move(*opened));
  }
  store::Store& st() { return *st_; }

  // Stores a note with a given modification time (larger is more recent).
  store::Note add(std::string title, std::string body, std::string folder = "", int64_t modified = 0) {
    auto n = store::Note::create(std::move(title), std::move(body), std::move(folder));
    // Zero means "keep the times that create() gave", so a test cannot ask for time 0 through this
    // helper. Otherwise both times get the same value, which makes the order of the lists
    // predictable.
    if (modified) n.modified = n.created = modified;
    EXPECT_TRUE(st().put_note(n));
    return n;
  }
  // Malformed JSON in args throws from parse and ends the test. A tool error is only a non-fatal
  // failure: the caller goes on with a null Json, whose size is 0, and the test is still marked as
  // failed.
  Json ok(std::string_view tool, const std::string& args = "{}") {
    auto r = mcp::call_tool(st(), tool, Json::parse(args));
    EXPECT_TRUE(r) << tool << " " << args << ": " << (r ? "" : r.error().message());
    return r ? *r : Json();
  }
  // The mirror of ok(): the call has to fail. An unexpected success is reported with its answer
  // and gives an empty text back.
  std::string error(std::string_view tool, const std::string& args) {
    auto r = mcp::call_tool(st(), tool, Json::parse(args));
    EXPECT_FALSE(r) << tool << " " << args << " answered " << (r ? r->dump() : "");
    return r ? "" : r.error().message();
  }
  std::string body(const std::string& id) {
    auto n = st().note(id);
    return n && *n ? (*n)->body : "<none>";
  }
  // Keeps the order of the answer, so comparing with a vector checks the sorting as well as the
  // content. Task entries name their note under "note_id", hence the key parameter.
  static std::vector<std::string> ids(const Json& list, const char* key = "id") {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e[key]);
    return out;
  }

  testenv::TempDir dir_;
  // Declared after dir_ so that it is destroyed first: the store is gone before the destructor of
  // its folder runs. It is optional because opening can fail and happens in SetUp.
  std::optional<store::Store> st_;
};

TEST_F(McpTools, LimitCountsOnlyAsANonNegativeInteger) {
  // Sixty notes are more than both default limits, 50 and 30, so a default that applies shows as a
  // cut list while a limit of 1000 gives all 60.
  for (int i = 0; i < 60; ++i) add("n" + std::to_string(i), "corps", "", 1'000'000 + i);
  struct Case {
    const char* args;
    std::size_t lister, chercher;
  };
  // Zero is a real limit and gives an empty list, not the default. The parser reads 3.0 as a
  // floating-point number, so it is refused like 2.5 although its value is whole. Refused values
  // fall back to the default without an error. No "requete" is passed, and chercher_notes then
  // returns notes up to its limit.
  const std::vector<Case> cases = {
      {R"({})", 50, 30},
      {R"({"limite":0})", 0, 0},
      {R"({"limite":3})", 3, 3},
      {R"({"limite":-1})", 50, 30},
      {R"({"limite":2.5})", 50, 30},
      {R"({"limite":3.0})", 50, 30},
      {R"({"limite":"3"})", 50, 30},
      {R"({"limite":null})", 50, 30},
      {R"({"limite":1000})", 60, 60},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ok("lister_notes", c.args).size(), c.lister) << c.args;
    EXPECT_EQ(ok("chercher_notes", c.args).size(), c.chercher) << c.args;
  }
  // Most recently modified first.
  EXPECT_EQ(ok("lister_notes", R"({"limite":2})")[0]["titre"], "n59");
  // Arguments that are not an object count as absent.
  EXPECT_EQ(ok("lister_notes", "[1,2]").size(), 50u);
  EXPECT_EQ(ok("lister_notes", "\"x\"").size(), 50u);
}

TEST_F(McpTools, FolderAndHashtagFilters) {
  auto plain = add("", "sans dossier #Work", "", 1000);
  // A folder that begins with a slash is found by the empty filter below, together with the notes
  // that have no folder.
  auto slash = add("", "racine", "/x", 2000);
  auto proj = add("", "un #work et #autre", "proj", 3000);
  auto sub = add("", "sous #WORK", "proj/sub", 4000);
  // Shares its first letters with "proj" without being inside it, which catches a filter that
  // compares bare prefixes.
  auto other = add("", "autre dossier #work", "projet", 5000);
  auto titled = add("titre #work", "rien ici", "", 6000);
  struct Case {
    const char* args;
    std::vector<std::string> want;
  };
  // The times rise with each note added, so the expected ids run backwards. The folder rows fit
  // one rule: the folder equals the filter or begins with the filter plus "/". So "proj" takes
  // "proj/sub" but not "projet", and "" takes "/x" but not "proj". A filter that is not a string
  // is ignored, while an empty hashtag, or a lone "#", is a filter that matches nothing. Leading
  // "#" signs and letter case do not count.
  const std::vector<Case> cases = {
      {R"({"dossier":"proj"})", {sub.id, proj.id}},
      {R"({"dossier":"proj/sub"})", {sub.id}},
      {R"({"dossier":"pro"})", {}},
      {R"({"dossier":""})", {titled.id, slash.id, plain.id}},
      {R"({"dossier":7})", {titled.id, other.id, sub.id, proj.id, slash.id, plain.id}},
      {R"({"hashtag":"##WoRk"})", {other.id, sub.id, proj.id, plain.id}},
      {R"({"hashtag":"work","dossier":"proj"})", {sub.id, proj.id}},
      {R"({"hashtag":""})", {}},
      {R"({"hashtag":"#"})", {}},
      {R"({"hashtag":"autre"})", {proj.id}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(ok("lister_notes", c.args)), c.want) << c.args;

  // A tag in the title only: not kept by the body filters, but counted by lister_hashtags.
  EXPECT_EQ(ids(ok("lister_taches", R"({"hashtag":"work"})"), "note_id"), std::vector<std::string>{});
  // The 5 is the four notes with the tag in their body plus the one with it in the title.
  // Spellings such as #Work and #WORK are added up under the lower-case form.
  EXPECT_EQ(ok("lister_hashtags").dump(), R"([{"hashtag":"work","notes":5},{"hashtag":"autre","notes":1}])");
}

TEST_F(McpTools, ErrorTexts) {
  auto live = add("", "- [ ] a\ntexte\n", "");
  auto trashed = add("", "- [ ] b", "");
  ASSERT_TRUE(st().delete_note(trashed.id));
  auto purged = add("", "- [ ] c", "");
  ASSERT_TRUE(st().purge_note(purged.id));
  struct Case {
    const char* tool;
    std::string args;
    std::string message;
  };
  // Tool names are case-sensitive. An "id" that is missing or not a string acts as an empty one,
  // so the message stops after the colon. The refused "ligne" is repeated as JSON, which is why
  // the string "0" keeps its quotes, and a missing one shows as "?". Trashed and purged notes give
  // the same text as an unknown id.
  const std::vector<Case> cases = {
      {"effacer", "{}", "outil inconnu : effacer"},
      {"", "{}", "outil inconnu : "},
      {"Lire_note", R"({"id":")" + live.id + R"("})", "outil inconnu : Lire_note"},
      {"lire_note", "{}", "note introuvable : "},
      {"lire_note", R"({"id":5})", "note introuvable : "},
      {"lire_note", R"({"id":"inconnu"})", "note introuvable : inconnu"},
      {"lire_note", R"({"id":")" + trashed.id + R"("})", "note introuvable : " + trashed.id},
      {"modifier_note", R"({"id":")" + purged.id + R"(","corps":"x"})", "note introuvable : " + purged.id},
      {"cocher_tache", R"({"note_id":")" + trashed.id + R"(","ligne":0})", "note introuvable : " + trashed.id},
      {"ajouter_tache", R"({"note_id":")" + trashed.id + R"(","texte":"x"})", "note introuvable : " + trashed.id},
      {"cocher_tache", R"({"note_id":")" + live.id + R"(","ligne":1})", "pas de tâche à la ligne 1"},
      {"cocher_tache", R"({"note_id":")" + live.id + R"(","ligne":9})", "pas de tâche à la ligne 9"},
      {"cocher_tache", R"({"note_id":")" + live.id + R"(","ligne":-1})", "pas de tâche à la ligne -1"},
      {"cocher_tache", R"({"note_id":")" + live.id + R"(","ligne":0.5})", "pas de tâche à la ligne 0.5"},
      {"cocher_tache", R"({"note_id":")" + live.id + R"(","ligne":"0"})", "pas de tâche à la ligne \"0\""},
      {"cocher_tache", R"({"note_id":")" + live.id + R"("})", "pas de tâche à la ligne ?"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.tool, c.args), c.message) << c.tool << " " << c.args;
  // Failing tools wrote nothing.
  EXPECT_EQ(body(live.id), "- [ ] a\ntexte\n");
  // A trashed note can still be read through the store; it is the tools that report it as not
  // found.
  EXPECT_EQ(body(trashed.id), "- [ ] b");
}

TEST_F(McpTools, ModifierNoteReplacesAndAppends) {
  struct Case {
    const char* name;
    std::string before;
    std::string args;  // members after "id"
    std::string title, body, folder;
  };
  // "corps" is applied before "ajouter", so "old" becomes "new" and then "new\nX". The line break
  // is put in only when the body is not empty and does not already end with one, and the added
  // text keeps its spaces. An empty string clears a field, whereas a value of the wrong type
  // leaves it as it was.
  const std::vector<Case> cases = {
      {"append after a line", "a", R"("ajouter":"  X ")", "T", "a\n  X ", "f"},
      {"append after a line break", "a\n", R"("ajouter":"X")", "T", "a\nX", "f"},
      {"append to empty", "", R"("ajouter":"X")", "T", "X", "f"},
      {"replace then append", "old", R"("corps":"new","ajouter":"X")", "T", "new\nX", "f"},
      {"empty strings empty fields", "a", R"("titre":"","dossier":"")", "", "a", ""},
      {"wrong types are absent", "a", R"("titre":1,"corps":null,"dossier":[],"ajouter":true)", "T", "a", "f"},
  };
  for (const auto& c : cases) {
    auto n = add("T", c.before, "f");
    Json r = ok("modifier_note", R"({"id":")" + n.id + R"(",)" + c.args + "}");
    EXPECT_EQ(r.dump(), R"({"id":")" + n.id + R"(","ok":true})") << c.name;
    auto stored = **st().note(n.id);
    EXPECT_EQ(stored.title, c.title) << c.name;
    EXPECT_EQ(stored.body, c.body) << c.name;
    EXPECT_EQ(stored.folder, c.folder) << c.name;
    // The comparison is strict, so the time has to move forward even if the edit falls in the same
    // millisecond as the creation.
    EXPECT_GT(stored.modified, n.modified) << c.name << ": saved even when unchanged";
  }
}

TEST_F(McpTools, CocherTacheSetsTheWantedState) {
  struct Case {
    std::string before;
    std::string args;
    std::string after;
  };
  // Lines count from 0. Only the box that opens the line changes: the "[x]" inside the text of the
  // second case stays. "faite" counts as true when it is absent or not a boolean, so the string
  // "false" ticks the task.
  const std::vector<Case> cases = {
      {"x\n- [ ] a", R"("ligne":1)", "x\n- [x] a"},
      {"- [X] fait [x]", R"("ligne":0,"faite":false)", "- [ ] fait [x]"},
      {"- [x] a", R"("ligne":0,"faite":true)", "- [x] a"},
      {"- [ ] a", R"("ligne":0,"faite":"false")", "- [x] a"},
  };
  for (const auto& c : cases) {
    auto n = add("", c.before);
    EXPECT_EQ(ok("cocher_tache", R"({"note_id":")" + n.id + R"(",)" + c.args + "}").dump(), R"({"ok":true})");
    EXPECT_EQ(body(n.id), c.after) << c.args;
    // This also covers the case where the box was already ticked: the body stays the same, but the
    // note is saved with a later time.
    EXPECT_GT((**st().note(n.id)).modified, n.modified);
  }
}

TEST_F(McpTools, AjouterTacheUsesTheTasksNote) {
  // Its title only begins like that of the tasks note, so the tool must not pick it.
  auto other = add("Tâches anciennes", "", "", 1000);
  Json first = ok("ajouter_tache", R"({"texte":"  acheter du pain \n"})");
  const std::string tasks_id = first["note_id"];
  EXPECT_NE(tasks_id, other.id);
  EXPECT_EQ(first.dump(), R"({"note_id":")" + tasks_id + R"(","ok":true})");
  auto created = **st().note(tasks_id);
  EXPECT_EQ(created.title, "Tâches");
  EXPECT_EQ(created.folder, "");
  EXPECT_EQ(created.body, "- [ ] acheter du pain");

  // A text of the wrong type counts as empty. The task is still added, as a bare box with its
  // trailing space, to the note that the first call created.
  EXPECT_EQ(ok("ajouter_tache", R"({"texte":7})")["note_id"], tasks_id);
  EXPECT_EQ(body(tasks_id), "- [ ] acheter du pain\n- [ ] ");
  EXPECT_EQ(ok("ajouter_tache", R"({"texte":"lire","note_id":")" + other.id + R"("})")["note_id"], other.id);
  // The body was empty, so the task starts it without a line break in front.
  EXPECT_EQ(body(other.id), "- [ ] lire");

  // Renamed, the note is no longer the tasks note: the next task makes a new one.
  ASSERT_TRUE(ok("modifier_note", R"({"id":")" + tasks_id + R"(","titre":"Courses"})")["ok"].get<bool>());
  auto again = store::tasks_note(st());
  ASSERT_TRUE(again);
  EXPECT_NE(again->id, tasks_id);
  EXPECT_EQ(again->title, "Tâches");
  // A second call finds the note that the first one made. If it created another each time, the ids
  // would differ.
  EXPECT_EQ(store::tasks_note(st())->id, again->id);
}

TEST_F(McpTools, CreerAndSupprimerNote) {
  Json created = ok("creer_note", R"({"titre":"T","dossier":"d"})");
  auto n = **st().note(created["id"].get<std::string>());
  EXPECT_EQ(n.title, "T");
  EXPECT_EQ(n.body, "");
  EXPECT_EQ(n.folder, "d");
  EXPECT_GE(n.modified, n.created + 1);

  // Counted before and after, because the tool answers ok for an unknown or missing id too. The
  // equal sizes show that such a call leaves no new entry in the store.
  auto before = st().notes_rev_since(0, -1);
  ASSERT_TRUE(before);
  EXPECT_EQ(ok("supprimer_note", R"({"id":"inconnu"})").dump(), R"({"ok":true})");
  EXPECT_EQ(ok("supprimer_note", "{}").dump(), R"({"ok":true})");
  EXPECT_EQ(st().notes_rev_since(0, -1)->size(), before->size());

  EXPECT_EQ(ok("supprimer_note", R"({"id":")" + n.id + R"("})").dump(), R"({"ok":true})");
  // Deleting marks the note and keeps it in the store; the list then leaves it out.
  EXPECT_TRUE((**st().note(n.id)).deleted);
  EXPECT_EQ(ok("lister_notes").size(), 0u);
}

TEST_F(McpTools, TaskListFoldersAndStatistics) {
  add("Courses", "- [ ] pain\ntexte\n  * [x] lait\n- [ ]   ", "maison", 3000);
  add("", "# Projet\n- [X] fini", "maison/jardin", 2000);
  add("Vide", "deux mots", "", 1000);

  // Finished tasks are left out unless asked for, which leaves "pain" and the empty one.
  EXPECT_EQ(ids(ok("lister_taches"), "texte"), (std::vector<std::string>{"pain", ""}));
  Json all = ok("lister_taches", R"({"inclure_faites":true})");
  ASSERT_EQ(all.size(), 4u);
  // The entry begins with an id that differs on each run, so the comparison starts at "note". The
  // closing quote in the searched text keeps it from stopping at "note_id".
  EXPECT_EQ(all[1].dump().substr(all[1].dump().find("\"note\"")),
            R"("note":"Courses","ligne":2,"texte":"lait","faite":true})");
  // The note has no title, so its first line stands in, without the heading mark.
  EXPECT_EQ(all[3]["note"], "Projet");
  EXPECT_EQ(all[3]["ligne"], 1);
  EXPECT_EQ(ok("lister_taches", R"({"inclure_faites":"oui"})").size(), 2u);

  // Each folder counts just its own notes: the one in "maison/jardin" does not add to "maison".
  EXPECT_EQ(ok("lister_dossiers").dump(),
            R"([{"dossier":"","notes":1},{"dossier":"maison","notes":1},{"dossier":"maison/jardin","notes":1}])");
  // Words: "Courses" 1 + 4 ("-", "[", "]" and "*" hold no letter, "[x]" does), 0 + 3, 1 + 2.
  EXPECT_EQ(ok("statistiques").dump(), R"({"notes":3,"mots":11,"taches_faites":2,"taches":4})");
}

TEST_F(McpTools, SummaryForm) {
  // A title made of spaces counts as none, so the first body line replaces it. The mixed white
  // space in the body shows that the preview joins words with single spaces.
  store::Note n = store::Note::create("  ", "Première ligne\n\n\tdeux   mots #Tag #b", "dossier");
  n.created = 1714552200000;  // 2024-05-01T08:30:00Z
  n.modified = 1714552200250;
  n.pinned = true;
  // Hashtags come out in lower case and in alphabetical order, not in the order of the text. The
  // fraction of a second appears only where it is not zero.
  EXPECT_EQ(mcp::pretty(mcp::note_summary(n)),
            "{\n  \"id\": \"" + n.id +
                "\",\n  \"titre\": \"Première ligne\",\n  \"dossier\": \"dossier\",\n  \"hashtags\": [\n    \"b\",\n"
                "    \"tag\"\n  ],\n  \"epinglee\": true,\n  \"modifiee\": \"2024-05-01T08:30:00.250+00:00\",\n"
                "  \"cree\": \"2024-05-01T08:30:00+00:00\",\n  \"apercu\": \"Première ligne deux mots #Tag #b\"\n}");
  n.body = "";
  EXPECT_EQ(mcp::pretty(mcp::note_summary(n)["hashtags"]), "[]");

  // The preview is cut at 160 characters, counted in Unicode scalar values.
  n.body = std::string(100, 'a') + "  \n ";
  // "é" takes two bytes in UTF-8, so a cut counted in bytes would come too early and could split a
  // character.
  for (int i = 0; i < 100; ++i) n.body += "é";
  // 100 letters, one space for the collapsed white space and 59 "é" make 160.
  std::string want = std::string(100, 'a') + " ";
  for (int i = 0; i < 59; ++i) want += "é";
  EXPECT_EQ(mcp::note_summary(n)["apercu"], want);
}

TEST_F(McpTools, DatesInRfc3339Utc) {
  // -1 must round down to the previous second and keep 999 ms; division that truncates toward zero
  // would give second 0. Years 0000 to 9999 can be written, and one millisecond beyond either end
  // gives an empty text. The two extreme values check that the range test itself copes with the
  // whole type.
  const std::vector<std::pair<int64_t, std::string>> cases = {
      {0, "1970-01-01T00:00:00+00:00"},
      {1714552200000, "2024-05-01T08:30:00+00:00"},
      {1714552200250, "2024-05-01T08:30:00.250+00:00"},
      {1714552200007, "2024-05-01T08:30:00.007+00:00"},
      {-1, "1969-12-31T23:59:59.999+00:00"},
      {253402300799999, "9999-12-31T23:59:59.999+00:00"},
      {253402300800000, ""},
      {-62167219200000, "0000-01-01T00:00:00+00:00"},
      {-62167219200001, ""},
      {INT64_MIN, ""},
      {INT64_MAX, ""},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(mcp::format_time(ms), text) << ms;
}

TEST_F(McpTools, ConfirmedPasswordsNeverLeaveInClear) {
  // A labelled password written like a tag, and an unlabelled strong one in a task line.
  const std::string pw = "#Zorglub42!", pw2 = "Tr0ub4dour&3x";
  auto n = add("", "mot de passe : " + pw + "\n- [ ] essayer " + pw2 + " #public", "coffre");
  n.secrets.yes.push_back(secrets::fingerprint(pw));
  n.secrets.yes.push_back(secrets::fingerprint(pw2));
  // A word the detector never calls a secret, confirmed all the same: masked as a whole word.
  n.secrets.yes.push_back(secrets::fingerprint("essayer"));
  // add() stored the note before it had any confirmed password, so this second save is what makes
  // the masking apply.
  ASSERT_TRUE(st().put_note(n));
  const std::string mask(store::MASK);
  const std::string masked_body = "mot de passe : " + mask + "\n- [ ] " + mask + " " + mask + " #public";

  Json read = ok("lire_note", R"({"id":")" + n.id + R"("})");
  EXPECT_EQ(read["corps"], masked_body);
  // Left unmasked, the first password would appear here as the tag "zorglub42".
  EXPECT_EQ(read["hashtags"], Json::array({"public"}));
  // Only the boolean true reveals. The number 1 is treated as absent, so the answer stays masked.
  EXPECT_EQ(ok("lire_note", R"({"id":")" + n.id + R"(","reveal_secrets":1})")["corps"], masked_body);
  EXPECT_EQ(ok("lire_note", R"({"id":")" + n.id + R"(","reveal_secrets":true})")["corps"], n.body);

  Json summary = ok("lister_notes")[0];
  // The note has no title, so the summary takes the first body line, which holds a password and
  // has to be masked as well.
  EXPECT_EQ(summary["titre"], "mot de passe : " + mask);
  EXPECT_EQ(summary["hashtags"], Json::array({"public"}));
  EXPECT_EQ(summary["apercu"], "mot de passe : " + mask + " - [ ] " + mask + " " + mask + " #public");
  EXPECT_EQ(ok("lister_taches")[0]["texte"], mask + " " + mask + " #public");
  // The password written as a tag is neither listed nor usable as a probe.
  EXPECT_EQ(ok("lister_hashtags").dump(), R"([{"hashtag":"public","notes":1}])");
  EXPECT_EQ(ok("lister_notes", R"({"hashtag":"zorglub42"})").size(), 0u);
  EXPECT_EQ(ok("lister_taches", R"({"hashtag":"zorglub42"})").size(), 0u);

  // Without confirmation nothing is masked.
  auto clear = add("", "mot de passe : Autre99!x", "");
  EXPECT_EQ(ok("lire_note", R"({"id":")" + clear.id + R"("})")["corps"], clear.body);
}

TEST_F(McpTools, AConfirmedValueIsMaskedWhereverItStandsAsAWord) {
  // "4321" confirmed after its label, then written again without one: in the title and a task.
  auto n = add("Alarme 4321", "code: 4321\n- [ ] rappel 4321\n- [ ] changer #Secret123\nmdp: #Secret123");
  n.secrets.yes = {secrets::fingerprint("4321"), secrets::fingerprint("#Secret123")};
  ASSERT_TRUE(st().put_note(n));
  const std::string mask(store::MASK);

  Json read = ok("lire_note", R"({"id":")" + n.id + R"("})");
  EXPECT_EQ(read["titre"], "Alarme " + mask);
  EXPECT_EQ(read["corps"], "code: " + mask + "\n- [ ] rappel " + mask + "\n- [ ] changer " + mask + "\nmdp: " + mask);
  // The confirmed value was the only tag in the note, so no tag is left once it is masked.
  EXPECT_EQ(read["hashtags"], Json::array());
  Json tasks = ok("lister_taches");
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0]["texte"], "rappel " + mask);
  EXPECT_EQ(tasks[0]["note"], "Alarme " + mask);
  EXPECT_EQ(tasks[1]["texte"], "changer " + mask);
  EXPECT_EQ(ok("lister_notes")[0]["titre"], "Alarme " + mask);
  EXPECT_EQ(ok("lister_hashtags"), Json::array());
  // Part of a longer word is no whole word: "43210" and "A4321" stay as written.
  auto other = add("", "A4321 et 43210", "");
  // The confirmed list belongs to the note: this one needs its own fingerprint of "4321", whatever
  // the first note holds.
  other.secrets.yes = {secrets::fingerprint("4321")};
  ASSERT_TRUE(st().put_note(other));
  EXPECT_EQ(ok("lire_note", R"({"id":")" + other.id + R"("})")["corps"], "A4321 et 43210");
  // Between the punctuation of a link: in the body and the preview.
  auto link = add("Lien", "voir https://exemple.fr/?p=Zq9!xT42&k=1", "", 1);
  // The value has a "!" inside it and stands between "=" and "&", so a word cannot simply be cut
  // at every punctuation mark.
  link.secrets.yes = {secrets::fingerprint("Zq9!xT42")};
  ASSERT_TRUE(st().put_note(link));
  const std::string masked_link = "voir https://exemple.fr/?p=" + mask + "&k=1";
  EXPECT_EQ(ok("lire_note", R"({"id":")" + link.id + R"("})")["corps"], masked_link);
  EXPECT_EQ(ok("chercher_notes", R"({"requete":"exemple.fr"})")[0]["apercu"], masked_link);
}

TEST_F(McpTools, AConfirmedPasswordInEveryWrappingIsMaskedInEveryAnswer) {
  const std::string pw = "Hunter2zq9", mask(store::MASK);
  std::string body, expected;
  // The expected text is built with the same wrapping around the mask, so the characters around
  // the password must come through unchanged. Each form is used twice, in plain text and in a task
  // line.
  for (std::string_view form : testenv::wrappings()) {
    body += "voir " + testenv::wrapped(form, pw) + "\n- [ ] changer " + testenv::wrapped(form, pw) + "\n";
    expected += "voir " + testenv::wrapped(form, mask) + "\n- [ ] changer " + testenv::wrapped(form, mask) + "\n";
  }
  auto n = add("", body);
  n.secrets.yes = {secrets::fingerprint(pw)};
  ASSERT_TRUE(st().put_note(n));

  EXPECT_EQ(ok("lire_note", R"({"id":")" + n.id + R"("})")["corps"], expected);
  Json tasks = ok("lister_taches");
  ASSERT_EQ(tasks.size(), testenv::wrappings().size());
  for (std::size_t i = 0; i < tasks.size(); ++i)
    EXPECT_EQ(tasks[i]["texte"], "changer " + testenv::wrapped(testenv::wrappings()[i], mask));
  // The searched piece is the password without its first and last characters, so a mask that slips
  // by one character at either end does not hide a leak.
  for (const Json& answer : {ok("chercher_notes", R"({"requete":"voir"})"), ok("lister_notes"), tasks})
    EXPECT_EQ(answer.dump().find("unter2zq"), std::string::npos) << answer.dump();
}

TEST_F(McpTools, SearchGivesNoHintOfTheHiddenCharacters) {
  const std::string pw = "hunter2zq9";
  auto n = add("Banque", "Mot de passe : " + pw + "\nagence du centre");
  n.secrets.yes = {secrets::fingerprint(pw)};
  ASSERT_TRUE(st().put_note(n));
  // The query goes through a Json object and not a pasted string, so quotes or backslashes in it
  // are escaped properly.
  auto found = [&](const std::string& query) { return ok("chercher_notes", Json{{"requete", query}}.dump()).size(); };
  // A client that sees only the masked text guesses a character at a time: every guess misses,
  // the right ones as the wrong ones.
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string known;
  for (std::size_t at = 0; at < pw.size(); ++at) {
    for (char c : alphabet) EXPECT_EQ(found("passe : " + known + c), 0u) << known + c;
    // Extends the prefix by the right character even though the guess missed, so each round tests
    // the best guess a client could reach: "h", then "hu", then "hun".
    known += pw[at];
  }
  EXPECT_EQ(found(pw), 0u);
  EXPECT_EQ(found("HUNTER2"), 0u);
  // What the client sees still matches: the text around the mask, and the mask itself.
  EXPECT_EQ(found("agence"), 1u);
  // Part of the mask is enough to match. substr counts bytes, so the cut has to fall between two
  // characters; dump() throws on a broken UTF-8 sequence.
  EXPECT_EQ(found("passe : " + std::string(store::MASK.substr(0, 6))), 1u);
  EXPECT_EQ(found(""), 1u);
  // A note without confirmed passwords matches by its stored text, as before.
  add("Ouvert", "Mot de passe : autre2zq9x");
  EXPECT_EQ(found("passe : autre"), 1u);
  // The window's own search, the user's, still finds the password's note.
  EXPECT_EQ(st().search("passe : hunter").value().size(), 1u);
}

TEST_F(McpTools, AnAnswerAboveTheReplyCapIsAToolErrorThatSaysHowToNarrowIt) {
  // Each note has one open and one finished task and a tag of its own, so the lists of tasks,
  // notes and tags all outgrow the cap.
  for (int i = 0; i < 60; ++i)
    add(fmt::format("Note {}", i), fmt::format("#lot{} #n{}\n- [ ] tâche {} à faire\n- [x] faite {}", i % 2, i, i, i));
  add("Seule", "#seule\n- [ ] la seule");
  // Its preview is cut short in the lists, so this length matters only when the note is read
  // whole.
  auto big = add("Longue", std::string(5000, 'z'));
  const std::size_t cap = 2000;
  // Sends a full JSON-RPC request so that max_reply applies. The "id" makes it a request and not a
  // notification, so a reply is due, and value() throws if there is none.
  auto call = [&](const std::string& tool, const std::string& args, std::size_t max_reply) {
    Json request = {{"jsonrpc", "2.0"},
                    {"id", 1},
                    {"method", "tools/call"},
                    {"params", {{"name", tool}, {"arguments", Json::parse(args)}}}};
    return mcp::handle(st(), request, max_reply).value();
  };
  struct Case {
    const char* tool;
    std::string args;
    const char* narrowing;  // empty when the answer fits
  };
  // The advice depends on the arguments as well as the tool: leaving out finished tasks is
  // suggested only when the call had asked for them.
  const std::vector<Case> cases = {
      {"lister_taches", "{}", "filtrer par « hashtag »"},
      {"lister_taches", R"({"inclure_faites":true})", "filtrer par « hashtag » ou laisser « inclure_faites » à false"},
      {"lister_taches", R"({"hashtag":"seule"})", ""},
      {"lister_notes", "{}", "baisser « limite » ou filtrer par « dossier » ou « hashtag »"},
      {"lister_notes", R"({"limite":3})", ""},
      {"chercher_notes", R"({"requete":"faire"})", "baisser « limite » ou préciser « requete »"},
      {"lire_note", R"({"id":")" + big.id + R"("})", "cette note est trop longue pour être lue en une réponse"},
      {"lister_hashtags", "{}", "cet outil n'a pas de filtre qui la réduise"},
  };
  for (const auto& c : cases) {
    // SIZE_MAX lifts the cap, which gives the true answer and its size to compare with.
    Json full = call(c.tool, c.args, SIZE_MAX);
    Json capped = call(c.tool, c.args, cap);
    std::size_t line = mcp::compact(full).size() + 1;  // the reply line with its "\n"
    // The error reply has to respect the cap too, not just the answers that fit.
    EXPECT_LE(mcp::compact(capped).size() + 1, cap) << c.tool << c.args;
    if (!*c.narrowing) {
      EXPECT_EQ(capped, full) << c.tool << c.args;
      continue;
    }
    // Guards the test data: if the notes became shorter, the case would no longer exercise the
    // cap.
    ASSERT_GT(line, cap) << "fixture: " << c.tool << c.args << " must answer more than the cap";
    EXPECT_FALSE(full["result"].contains("isError"));
    // The refusal is a normal result marked isError, not a protocol error. Its text gives the size
    // of the answer that was held back, not that of the error.
    EXPECT_EQ(capped["result"]["isError"], true) << c.tool << c.args;
    EXPECT_EQ(capped["result"]["content"][0]["text"],
              fmt::format("Erreur : réponse trop grande ({} octets, au plus {}) : {}", line, cap, c.narrowing))
        << c.tool << c.args;
  }
}

TEST_F(McpTools, AddedTaskToANoteAtTheLargestTimeComesLaterWithoutWrapping) {
  // A wrapped time would lose every later merge; one held at the largest value would lose too.
  auto n = add("t", "corps", "", INT64_MAX);
  Json r = ok("ajouter_tache", R"({"note_id":")" + n.id + R"(","texte":"x"})");
  EXPECT_EQ(r["ok"], true);
  auto after = **st().note(n.id);
  // The new time is one past FAR_FUTURE instead of one past the stored value, since adding 1 to
  // INT64_MAX would overflow.
  EXPECT_EQ(after.modified, store::FAR_FUTURE + 1);
  // The raw values cannot show the order, as nothing exceeds INT64_MAX; change_time() is what
  // ranks the edited note as the later one.
  EXPECT_GT(store::change_time(after.modified), store::change_time(INT64_MAX));
  EXPECT_EQ(after.body, "corps\n- [ ] x");
}

}  // namespace

// The MCP listings against their plain definitions over the whole list of live notes: the task
// list masks only what it shows, the note list reads only as far as it needs, and a store with
// an unreadable row fails both as the full list fails.
#include <gtest/gtest.h>

#include "mcp/mcp.hpp"
#include "platform/sqlite.hpp"
#include "store/analysis.hpp"
#include "store/redact.hpp"
#include "store/secrets.hpp"
#include "store/store.hpp"
#include "testenv.hpp"

namespace {

using mcp::Json;
using store::Note;

// "lister_taches" as defined: every live note's masked body, its tasks, its masked display title.
Json tasks_by_definition(store::Store& st, bool include_done, const std::string& tag) {
  Json list = Json::array();
  auto notes = st.notes();
  for (const auto& n : *notes) {
    std::string body = store::redact(n);
    if (!tag.empty()) {
      bool has = false;
      for (const auto& t : analysis::hashtags(body)) has |= t == tag;
      if (!has) continue;
    }
    Note masked;
    masked.title = store::redact_text(n.title, n.secrets);
    masked.body = body;
    for (const auto& t : analysis::tasks(body)) {
      if (t.done && !include_done) continue;
      Json o = Json::object();
      o["note_id"] = n.id;
      o["note"] = masked.display_title();
      o["ligne"] = t.line;
      o["texte"] = t.text;
      o["faite"] = t.done;
      list.push_back(o);
    }
  }
  return list;
}

class McpListing : public ::testing::Test {
 protected:
  testenv::Sandbox sandbox;
  store::Store st = std::move(*store::Store::open(sandbox.data()));

  void add(std::string title, std::string body, std::vector<std::string> confirmed, int64_t modified) {
    Note n = Note::create(std::move(title), std::move(body), "");
    for (const auto& pw : confirmed) n.secrets.yes.push_back(secrets::fingerprint(pw));
    n.modified = modified;
    ASSERT_TRUE(st.put_note(n));
  }
  Json call(const std::string& tool, const std::string& args) {
    auto r = mcp::call_tool(st, tool, Json::parse(args));
    EXPECT_TRUE(r) << tool << " " << args << ": " << (r ? "" : r.error().message());
    return r ? *r : Json();
  }
};

TEST_F(McpListing, TasksAsTheMaskedBodiesGiveThem) {
  const std::string pw = "Tr0ub4dour&3x";
  add("Comptes", "- [ ] changer mdp : " + pw + "\n- [x] fait " + pw + " #perso\nmdp : " + pw, {pw}, 10);
  // A password glued to the box: once masked the line is no task any more.
  // (The detector reads the word without its opening "[": "x]" and the password.)
  add("Collé", "- [x]" + pw + "\n- [ ] normal", {"x]" + pw}, 9);
  // No title: the title comes from the masked body; Windows line ends.
  add("", pw + " en premier\r\n- [ ] t\u00e2che " + pw + "\r\n  * [X] indent\u00e9e\r", {pw}, 8);
  add("Titre " + pw, "- [ ] sous un titre masqu\u00e9 #perso", {pw}, 7);
  add("Sans secret", "- [ ] simple\n- [x] fini\n  - [ ] sous-t\u00e2che #perso", {}, 6);
  add("Pas de case", "texte [ ] - [ ]x -[ ] sans t\u00e2che", {pw}, 5);
  add("Confirm\u00e9 mais absent", "- [ ] rien \u00e0 masquer ici", {pw}, 4);
  add("Vide", "", {}, 3);

  for (bool done : {false, true}) {
    for (std::string tag : {"", "perso"}) {
      std::string args = std::string("{\"inclure_faites\":") + (done ? "true" : "false") +
                         (tag.empty() ? "" : ",\"hashtag\":\"#PERSO\"") + "}";
      EXPECT_EQ(call("lister_taches", args).dump(), tasks_by_definition(st, done, tag).dump()) << args;
    }
  }
  std::string shown = call("lister_taches", R"({"inclure_faites":true})").dump();
  EXPECT_EQ(shown.find(pw), std::string::npos) << shown;
  EXPECT_NE(shown.find("normal"), std::string::npos);
}

TEST_F(McpListing, NotesListStopsAtItsLimitAndFailsOnAnUnreadableRow) {
  for (int i = 0; i < 120; ++i) add("Note " + std::to_string(i), i % 3 ? "#travail" : "#maison", {}, 1000 + i);
  Json all = Json::array();
  auto live = st.notes();
  for (const auto& n : *live) all.push_back(mcp::note_summary(n));
  Json first50 = Json::array();
  for (int i = 0; i < 50; ++i) first50.push_back(all[i]);
  EXPECT_EQ(call("lister_notes", "{}"), first50);
  EXPECT_EQ(call("lister_notes", R"({"limite":0})"), Json::array());
  EXPECT_EQ(call("lister_notes", R"({"limite":500})"), all);
  EXPECT_EQ(call("lister_notes", R"({"hashtag":"maison","limite":3})")[2]["titre"], "Note 111");

  // The oldest note damaged: the first fifty never reach it, and still the list fails.
  auto db = sqlite::Db::open(sandbox.data() / "moravel.db");
  ASSERT_TRUE(db->exec("UPDATE notes SET pinned = 'x' WHERE title = 'Note 0'"));
  for (const char* tool : {"lister_notes", "lister_taches"}) {
    auto r = mcp::call_tool(st, tool, Json::object());
    ASSERT_FALSE(r) << tool;
    EXPECT_EQ(r.error().message(), st.notes().error().message());
  }
}

}  // namespace

// The open note while other programs write: a second window's save or "moravel mcp" changing the
// line being typed, and another notes file moved onto the store's path.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <filesystem>

#include "mcp/mcp.hpp"
#include "platform/udp.hpp"
#include "store/recovery.hpp"
#include "support/mcp_child.hpp"
#include "support/window.hpp"
#include "sync/node.hpp"
#include "sync/peers.hpp"
#include "sync/support.hpp"
#include "ui/notes/body_editor.hpp"

namespace {

using namespace std::chrono_literals;

using testenv::mcp_tool;

class OtherWriters : public WindowTest {
 protected:
  OtherWriters() : WindowTest(Theme::Plain) {}
  void SetUp() override { open_window(1320, 840); }

  store::Note stored(const std::string& id) { return other->note(id).value().value(); }
  // Opens the note and types `text` at the start or the end of its body, as a person would.
  void type_into(const store::Note& note, bool at_start, const char* text) {
    app->reload();
    app->editing().open_note(note.id);
    app->editing().body_input->setFocus();
    app->editing().body_input->moveCursor(at_start ? QTextCursor::Start : QTextCursor::End);
    QTest::keyClicks(app->editing().body_input, text);
    ASSERT_TRUE(app->editing().dirty);
  }
  void replace_file_while_open(bool typing);
  bool both_versions_said() const {
    const std::string said = toast();
    return said.find("both versions") != std::string::npos || said.find("deux versions") != std::string::npos;
  }
};

// One line changed in the window and by another writer before the window's save: merged by words
// where the two touch different words, both versions kept (the typed one first) where they do not.
TEST_F(OtherWriters, ALineChangedInTheWindowAndElsewhereKeepsBothChanges) {
  enum class Writer { SecondWindow, Mcp };
  const struct {
    const char* name;
    const char* line;
    bool at_start;
    const char* typed;
    Writer writer;
    const char* theirs;
    const char* merged;
    int caret;  // where the caret stays: right after the typed text
    bool both_kept;
  } cases[] = {
      {"two windows, at the two ends of a line", "lait", true, "debut ", Writer::SecondWindow, "lait fin",
       "debut lait fin", 6, false},
      {"the same, the window typing at the end", "lait", false, " fin", Writer::SecondWindow, "debut lait",
       "debut lait fin", 14, false},
      {"mcp sets the line, words typed before it", "pain", true, "du ", Writer::Mcp, "pain de seigle",
       "du pain de seigle", 3, false},
      {"mcp sets the line at the words being typed", "pain", false, " complet", Writer::Mcp, "pain de seigle",
       "pain complet\npain de seigle", 12, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto note = add_note("Courses", c.line);
    type_into(note, c.at_start, c.typed);
    if (c.writer == Writer::Mcp) {
      EXPECT_EQ(mcp_tool("modifier_note", {{"id", note.id}, {"corps", c.theirs}})["ok"], true);
    } else {
      // What the other window's save does: the note read and written in one write transaction.
      ASSERT_TRUE(other->batch_writes([&]() -> Status {
        store::Note theirs = stored(note.id);
        theirs.body = c.theirs;
        return other->save_note(theirs);
      }));
    }
    ASSERT_TRUE(settle([&] { return !app->editing().dirty; }, 5s));
    EXPECT_EQ(stored(note.id).body, c.merged);
    EXPECT_EQ(app->editing().body_text(), c.merged);
    EXPECT_EQ(app->editing().body_input->textCursor().position(), c.caret);
    EXPECT_EQ(both_versions_said(), c.both_kept) << toast();
    app->toast.withdraw();
  }
}

// Another notes file moved onto the store's path while a note is open: the window writes nothing
// into the old file, opens the new one at the next tick and says so; typed text the new file
// lacks goes into it, and the file stays whole.
void OtherWriters::replace_file_while_open(bool typing) {
  testenv::TempDir elsewhere;
  store::Note backup = store::Note::create("Sauvegarde", "remise en place", "");
  {
    auto st = testenv::open_store(elsewhere.path());
    ASSERT_TRUE(st.save_note(backup));
  }
  // Pages of the running store's own stay in its write-ahead log, as they do while it runs.
  for (int i = 0; i < 30; ++i) add_note("ancienne " + std::to_string(i), std::string(400, 'a'));
  auto note = add_note("Liste", "lait");
  if (typing)
    type_into(note, false, " frais");
  else
    app->editing().open_note(note.id);

  std::filesystem::rename(elsewhere.path() / "moravel.db", sandbox.data() / "moravel.db");
  if (typing) {
    // A save before the next tick fails and keeps the typing.
    app->editing().save_current();
    EXPECT_TRUE(app->editing().dirty);
    EXPECT_NE(toast().find("the notes file was replaced on disk"), std::string::npos) << toast();
  }
  app->refresh_tick();
  const std::string said = toast();
  EXPECT_TRUE(said.find("replaced on disk") != std::string::npos ||
              said.find("remplacé sur le disque") != std::string::npos)
      << said;
  EXPECT_NE(app->mirror.find_note(backup.id), nullptr);
  EXPECT_EQ(app->mirror.notes().size(), typing ? 2u : 1u);
  if (typing) {
    EXPECT_EQ(app->current(), note.id);
    EXPECT_EQ(app->editing().body_text(), "lait frais");
    EXPECT_FALSE(app->editing().dirty);
    QTest::keyClicks(app->editing().body_input, " bio");
    ASSERT_TRUE(settle([&] { return !app->editing().dirty; }, 5s));
  } else {
    EXPECT_FALSE(app->current().has_value());
  }

  window->close();
  // The test's own connection was to the old file too: it reopens after the window.
  ASSERT_EQ(other->reopen_if_replaced(), true);
  auto db = testenv::raw_db(sandbox.data());
  EXPECT_EQ(testenv::query_int(db, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
  EXPECT_EQ(stored(backup.id).body, "remise en place");
  if (typing) EXPECT_EQ(stored(note.id).body, "lait frais bio");
}

// A note made through "moravel mcp" beside the running window: the node announces it at the
// window's next tick, as it does a change made in the window, and then says nothing more.
TEST_F(OtherWriters, AChangeByAnotherProgramIsAnnouncedAtOnce) {
  ASSERT_TRUE(synchro::join(app->store, synchro::Vault::generate()));
  auto inbox = *udp::Socket::bind("127.0.0.1", sync_test::free_port(SOCK_DGRAM));
  synchro::NodeOptions options;
  options.http.host = "127.0.0.1";
  options.http.first_port = options.http.last_port = sync_test::free_port();
  options.beacon_address = "127.0.0.1";
  options.beacon_port = inbox.local_port();
  options.listen_beacons = false;
  options.beacon_every = std::chrono::hours(1);  // one periodic beacon, at the start
  options.round_every = std::chrono::hours(1);
  app->sync_node = synchro::Node::start(app->store.dir(), options);
  // The beacons that came within `wait`, the event loop turning meanwhile: how many said changed.
  auto changed_beacons = [&](std::chrono::milliseconds wait, int enough) {
    int changed = 0;
    const auto end = std::chrono::steady_clock::now() + wait;
    (void)settle(
        [&] {
          while (auto got = inbox.receive(1024, 0ms)) {
            if (!*got) break;
            if (auto b = synchro::Beacon::parse((*got)->data); b && b->ch) ++changed;
          }
          return changed >= enough || std::chrono::steady_clock::now() >= end;
        },
        wait + 1s);
    return changed;
  };
  EXPECT_EQ(changed_beacons(1500ms, 99), 0);  // the start's own beacon is no change

  const auto started = std::chrono::steady_clock::now();
  auto made = mcp_tool("creer_note", {{"titre", "Par le serveur MCP"}, {"corps", "à synchroniser"}});
  ASSERT_EQ(made["ok"], true);
  EXPECT_EQ(changed_beacons(3s, 1), 1);
  // One tick and a little: not the next round, which is an hour away here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  // Announcing writes nothing that would be announced again.
  EXPECT_EQ(changed_beacons(2500ms, 99), 0);
  app->sync_node.reset();
}

TEST_F(OtherWriters, NotesFileMovedOntoTheStoreWhileTyping) { replace_file_while_open(true); }
TEST_F(OtherWriters, NotesFileMovedOntoTheStoreWithNothingTyped) { replace_file_while_open(false); }

}  // namespace

// An older copy of the store put back while a note is open (a backup restored): the text the
// window saved into the replaced file, and what was typed since, are kept in a conflict copy, and
// the note shows what the copy holds.
TEST_F(OtherWriters, AnOlderCopyOfTheStoreMovedInKeepsTheEditorsTextAsAConflictCopy) {
  for (bool typing_since : {false, true}) {
    SCOPED_TRACE(typing_since ? "typed since the last save" : "all saved");
    const std::string title = typing_since ? "Courses" : "Liste";
    auto note = add_note(title, "lait");
    testenv::TempDir backup;
    {
      auto db = testenv::raw_db(sandbox.data());
      ASSERT_TRUE(db.exec("VACUUM INTO '" + (backup.path() / "moravel.db").string() + "'"));
    }
    type_into(note, false, " frais");
    app->editing().save_current();
    ASSERT_EQ(stored(note.id).body, "lait frais");
    if (typing_since) QTest::keyClicks(app->editing().body_input, " bio");
    const std::string shown = app->editing().body_text();

    std::filesystem::rename(backup.path() / "moravel.db", sandbox.data() / "moravel.db");
    app->refresh_tick();
    EXPECT_NE(toast().find("conflict copy"), std::string::npos) << toast();
    EXPECT_EQ(app->current(), note.id);
    EXPECT_EQ(app->editing().body_text(), "lait");
    EXPECT_FALSE(app->editing().dirty);
    const store::Note* copy = nullptr;
    for (const auto& n : app->mirror.notes())
      if (n.title == store::conflict_copy_title(title)) copy = &n;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->body, shown);
    ASSERT_EQ(other->reopen_if_replaced(), true);
    EXPECT_EQ(stored(note.id).body, "lait");
    EXPECT_EQ(stored(copy->id).body, shown);
    app->toast.withdraw();
  }
}

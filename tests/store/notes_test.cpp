// The note store: opening, schema, settings, revisions, notes and AI points, on real SQLite files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/ids.hpp"
#include "platform/images.hpp"
#include "platform/sqlite.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"
#include "testenv.hpp"

namespace {

namespace fs = std::filesystem;
using store::Note;
using store::Store;
using testenv::open_store;
using testenv::query_int;
using testenv::raw_db;
using testenv::TempDir;

// Lists the columns in cid order, which is the order they were declared or added in, so the
// expected vectors below check position as well as names. The table name is pasted into the SQL,
// so pass literals only. A table that does not exist yields no rows and an empty vector, not an
// error.
std::vector<std::string> column_names(sqlite::Db& db, const std::string& table) {
  auto st = db.prepare("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
  std::vector<std::string> out;
  while (*st->step()) out.push_back(*st->text(0));
  return out;
}

// Reads through a connection of its own, so it sees what the store has committed and not what the
// store might hold in memory.
int64_t rev_of(sqlite::Db& db, const std::string& id) {
  return query_int(db, "SELECT rev FROM notes WHERE id = '" + id + "'");
}

// Keeps the order of the list, so comparing titles also checks sorting.
std::vector<std::string> titles_of(const std::vector<Note>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back(n.title);
  return out;
}

// The mask drops the file type bits: a directory whose st_mode is 040700 compares as plain 0700.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// GoogleTest builds a new fixture for each test, so each starts on an empty store. The order of
// the members matters: dir is derived from tmp, s opens dir, and destruction runs backwards, which
// closes the store before the temporary folder goes away.
class StoreTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path dir = tmp / "data";
  Store s = open_store(dir);

  // Writes through put_note, which stores the times as given, so tests can choose them; save_note
  // would stamp a new modified time. The check is an EXPECT because ASSERT macros return void and
  // cannot be used in a function that returns a Note.
  Note add(const std::string& title, const std::string& body = "", int64_t modified = 1000) {
    Note n = Note::create(title, body, "");
    n.created = n.modified = modified;
    EXPECT_TRUE(s.put_note(n));
    return n;
  }
  // The first dereference takes the value out of the result, the second out of the optional. Use
  // it only for an id known to be stored and readable: there is no check for a failed read or an
  // absent note.
  Note get(const std::string& id) { return **s.note(id); }
};

// ---- data directory, opening and schema ----

TEST(StoreDir, DefaultDirFollowsTheEnvironment) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::optional<std::string> data, xdg, home;
    fs::path expected;
  };
  std::string h = (tmp / "home").string();
  // The expected order of choice: a non-empty, valid MORAVEL_DATA is used exactly as given, even
  // when relative; otherwise an absolute XDG_DATA_HOME with "moravel" appended; otherwise the
  // folder under HOME. With "" and "/x" the first is skipped and the second gives /x/moravel.
  std::vector<Case> cases = {
      {"MORAVEL_DATA wins", "/srv/notes", "/x", h, "/srv/notes"},
      {"relative MORAVEL_DATA is kept", "rel/dir", "/x", h, "rel/dir"},
      {"empty MORAVEL_DATA is ignored", "", "/x", h, "/x/moravel"},
      {"invalid UTF-8 MORAVEL_DATA is ignored", std::string("/a\xff"), "/x", h, "/x/moravel"},
      {"XDG_DATA_HOME unset", std::nullopt, std::nullopt, h, fs::path(h) / ".local/share/moravel"},
      {"relative XDG_DATA_HOME is ignored", std::nullopt, "rel", h, fs::path(h) / ".local/share/moravel"},
  };
  for (const auto& c : cases) {
    // The three variables are set together for one pass, since the answer depends on their
    // combination; an empty optional stands for an unset variable, which is a different case from
    // an empty one.
    testenv::ScopedEnv a("MORAVEL_DATA", c.data), b("XDG_DATA_HOME", c.xdg), d("HOME", c.home);
    EXPECT_EQ(store::default_dir(), c.expected) << c.name;
  }
}

TEST(StoreDir, OpenCreatesPrivateFolderAndSchema) {
  TempDir tmp;
  // Neither "a" nor "b" exists yet, so opening has to create the parent folders too.
  fs::path dir = tmp / "a" / "b";
  Store s = open_store(dir);
  EXPECT_EQ(s.dir(), dir);
  EXPECT_TRUE(fs::is_directory(dir / "images"));
  // Permissions are compared exactly: the owner alone may enter the folders, and the database file
  // is readable and writable by its owner without being executable.
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / "images"), 0700u);
  EXPECT_EQ(mode_of(dir / "moravel.db"), 0600u);

  auto db = raw_db(dir);
  // The order matters here: a column moved within the table fails the comparison even if the set
  // of names is unchanged.
  EXPECT_EQ(column_names(db, "notes"),
            (std::vector<std::string>{"id", "title", "body", "folder", "created", "modified", "deleted", "pinned",
                                      "source", "secrets", "rev", "past_ceiling"}));
  EXPECT_EQ(column_names(db, "images"),
            (std::vector<std::string>{"id", "note_id", "created", "modified", "deleted", "strokes", "words", "rev"}));
  EXPECT_EQ(column_names(db, "meta"), (std::vector<std::string>{"key", "value"}));
  EXPECT_EQ(column_names(db, "ai_points"), (std::vector<std::string>{"note_id", "fingerprint", "points", "updated"}));
  EXPECT_EQ(column_names(db, "point_marks"), (std::vector<std::string>{"key", "state"}));
  EXPECT_EQ(column_names(db, "import_bases"), (std::vector<std::string>{"note_id", "title", "body", "folder"}));
  // Names starting with sqlite_ are left out because SQLite makes those indexes itself, for
  // example for a text primary key. Sorting by name makes the list comparable.
  auto st =
      db.prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  std::vector<std::string> indexes;
  while (*st->step()) indexes.push_back(*st->text(0));
  EXPECT_EQ(indexes, (std::vector<std::string>{"images_note", "images_rev", "notes_modified", "notes_rev",
                                               "notes_source", "notes_trash", "notes_unreadable"}));
  EXPECT_EQ(column_names(db, "notes_text"), (std::vector<std::string>{"text"}));  // the search index
  // WAL mode is recorded in the database file, so a connection other than the store's reports it
  // too.
  auto mode = db.prepare("PRAGMA journal_mode");
  ASSERT_TRUE(*mode->step());
  EXPECT_EQ(*mode->text(0), "wal");
}

TEST(StoreDir, ReopeningChangesNothing) {
  TempDir tmp;
  Note n = Note::create("t", "b", "f");
  {
    Store s = open_store(tmp.path());
    ASSERT_TRUE(s.put_note(n));
  }
  // Two passes, because the first reopening could itself change something that only the second
  // would then meet.
  for (int i = 0; i < 2; ++i) {
    Store s = open_store(tmp.path());
    EXPECT_EQ(**s.note(n.id), n);
    // The single put_note took revision 1. Opening must not consume revisions, or the counter
    // would move without any record having changed.
    EXPECT_EQ(s.meta("rev"), "1");
  }
  auto db = raw_db(tmp.path());
  // The same twelve columns as in a fresh store: a step that adds missing columns must find them
  // present and leave the table alone.
  EXPECT_EQ(column_names(db, "notes").size(), 12u);
}

TEST(StoreDir, OlderDatabaseGetsTheAddedColumns) {
  TempDir tmp;
  {
    // This connection lives in its own block so that it is closed before the store opens the file.
    // The table lacks rev and past_ceiling, and the other tables do not exist at all, so opening
    // has both columns and tables to add.
    auto db = sqlite::Db::open(tmp / "moravel.db");
    ASSERT_TRUE(
        db->exec("CREATE TABLE notes (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '', body TEXT NOT "
                 "NULL DEFAULT '', folder TEXT NOT NULL DEFAULT '', created INTEGER NOT NULL, modified "
                 "INTEGER NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, pinned INTEGER NOT NULL DEFAULT 0, "
                 "source TEXT NOT NULL DEFAULT '', secrets TEXT NOT NULL DEFAULT '{}');"
                 "INSERT INTO notes(id, created, modified) VALUES('old', 1, 2);"));
  }
  Store s = open_store(tmp.path());
  // The lower bound is exclusive, so -1 is needed to see a row at revision 0; asking from 0 would
  // skip it. A limit of -1 means no limit.
  auto old = s.notes_rev_since(-1, -1);
  ASSERT_TRUE(old);
  ASSERT_EQ(old->size(), 1u);
  EXPECT_EQ((*old)[0].first, 0);  // written before revisions existed
  auto db = raw_db(tmp.path());
  // Tables absent from the older file are created in their complete form, with rev as the last
  // column of images.
  EXPECT_EQ(column_names(db, "images").back(), "rev");
  EXPECT_EQ(column_names(db, "import_bases").size(), 4u);
}

TEST(StoreDir, OpeningACompleteStoreWaitsForNoWriter) {
  TempDir tmp;
  Note n = Note::create("t", "b", "");
  // The temporary store is destroyed at the end of this statement, leaving a complete schema on
  // disk and no open connection of its own.
  ASSERT_TRUE(open_store(tmp.path()).put_note(n));
  // Another program holds a write transaction: a store that needs nothing created opens at once
  // and reads the last commit.
  auto writer = raw_db(tmp.path());
  // BEGIN IMMEDIATE takes the write lock at once. In WAL mode readers can still go on, but a
  // second writer would have to wait, so an opening that wrote anything would be held up here.
  ASSERT_TRUE(writer.exec("BEGIN IMMEDIATE; INSERT INTO meta(key, value) VALUES('k', 'v')"));
  auto started = std::chrono::steady_clock::now();
  auto s = Store::open(tmp.path());
  ASSERT_TRUE(s) << s.error().full();
  // The lock is released further down on this same thread, so an opening that needed it could only
  // end by timing out. The bound leaves room for a slow machine while still catching such a wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  // The note was committed before the writer began, so it is visible although the other
  // transaction is still open.
  EXPECT_EQ(**s->note(n.id), n);
  ASSERT_TRUE(writer.exec("COMMIT"));

  // A missing index, table or column is still made at the next open.
  ASSERT_TRUE(writer.exec("DROP INDEX notes_rev; DROP INDEX notes_source; DROP TABLE point_marks"));
  Store again = open_store(tmp.path());
  // sqlite_schema lists tables and indexes alike, so one count covers the two indexes and the
  // table that were dropped.
  EXPECT_EQ(query_int(writer,
                      "SELECT count(*) FROM sqlite_schema WHERE name IN "
                      "('notes_rev', 'notes_source', 'point_marks')"),
            3);
  // A successful write shows that the table made again is usable, beyond its name being present.
  EXPECT_TRUE(again.set_point_mark("a|b", "fait"));
}

TEST(StoreDir, OpenFailures) {
  TempDir tmp;
  // A plain file stands where the data folder should be, so creating the folder fails before any
  // database is touched.
  testenv::write_file(tmp / "file", "x");
  auto r = Store::open(tmp / "file");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "creating " + (tmp / "file").string());
  EXPECT_GE(r.error().chain().size(), 2u);  // the system's reason beneath

  // 4096 bytes of "x" lack the header SQLite looks for. The folder itself is fine, so this failure
  // comes from reading the database and carries SQLite's own wording.
  testenv::write_file(tmp / "junk" / "moravel.db", std::string(4096, 'x'));
  auto junk = Store::open(tmp / "junk");
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().message(), "file is not a database");
}

TEST(StoreDir, RelativeMoravelDataOpensUnderTheWorkingDirectory) {
  TempDir tmp;
  // The working directory belongs to the whole process, so it is remembered here and put back
  // before the test ends; otherwise later tests would run inside this temporary folder.
  fs::path before = fs::current_path();
  fs::current_path(tmp.path());
  {
    testenv::ScopedEnv e("MORAVEL_DATA", "rel/data");
    auto s = Store::open_default();
    // An EXPECT and not an ASSERT: an ASSERT would return from the test on failure and skip the
    // line that restores the working directory.
    EXPECT_TRUE(s);
  }
  fs::current_path(before);
  // Checked by absolute path after the return to the former directory, so the relative setting
  // must have been resolved against the folder that was current during the opening.
  EXPECT_TRUE(fs::exists(tmp / "rel" / "data" / "moravel.db"));
}

// ---- settings and revisions ----

TEST_F(StoreTest, MetaReadsAndReplaces) {
  // A key that was never set reads as an empty optional, which stays distinct from a key stored
  // with an empty value, as the last check here shows.
  EXPECT_EQ(s.meta("lang"), std::nullopt);
  ASSERT_TRUE(s.set_meta("lang", "fr"));
  ASSERT_TRUE(s.set_meta("lang", "en"));
  EXPECT_EQ(s.meta("lang"), "en");
  ASSERT_TRUE(s.set_meta("empty", ""));
  EXPECT_EQ(s.meta("empty"), "");
}

// Files written by earlier versions hold these keys: each name reads the value stored under its
// string.
TEST_F(StoreTest, SettingKeysReadWhatEarlierFilesStored) {
  namespace keys = store::settings;
  // The right-hand strings are written out on purpose. A constant may be renamed freely, but
  // changing its string would make the setting in existing files unreadable. ICON and "icone" show
  // that the two need not match.
  const std::pair<std::string_view, std::string_view> table[] = {
      {keys::REV, "rev"},
      {keys::NOTES_TEXT_REV, "notes_text_rev"},
      {keys::LANG, "lang"},
      {keys::ICON, "icone"},
      {keys::CLAUDE_LINKED, "claude_linked"},
      {keys::FORMER_AI_KEY, "claude_api_key"},
      {keys::FORMER_VAULT_CODE, "sync_code"},
      {keys::SYNC_PEERS, "sync_peers"},
      {keys::DEVICE_ID, "device_id"},
      {keys::SYNC_MODE, "sync_mode"},
      {keys::PAIR_CODE, "pair_code"},
      {keys::PAIR_UNTIL, "pair_until"},
      {keys::PAIR_TRIES, "pair_tries"},
  };
  // A peer's keys: the prefix, then the peer as the exchange or the beacons name it.
  const std::pair<std::string_view, std::string_view> per_peer[] = {
      {keys::SYNC_CURSOR, "sync_cursor:"},   {keys::SYNC_PUSHED, "sync_pushed:"},
      {keys::SYNC_UNSENT, "sync_unsent:"},   {keys::SYNC_REFUSED, "sync_refused:"},
      {keys::SYNC_BEHIND, "sync_behind:"},   {keys::SYNC_HAS, "sync_has:"},
      {keys::SYNC_TRUSTED, "sync_trusted:"}, {keys::SYNC_ANSWERED, "sync_answered:"},
  };
  // Both tables are copied into owned strings, because the per-peer keys are built on the spot and
  // have no literal to point to. Thirteen plain keys and eight prefixes with two peers each make
  // 29 cases.
  std::vector<std::pair<std::string, std::string>> cases(std::begin(table), std::end(table));
  for (const auto& [prefix, stored] : per_peer)
    for (std::string_view peer : {"0123456789ab@host:47910", "0123456789ab"})
      cases.emplace_back(keys::per_peer(prefix, peer), std::string(stored) + std::string(peer));
  for (const auto& [key, stored] : cases) {
    // Written under the literal and read back through the constant. Each value contains its own
    // key, so a constant pointing at a different setting would return the wrong text instead of
    // passing by chance.
    ASSERT_TRUE(s.set_meta(stored, "value of " + stored));
    EXPECT_EQ(s.meta(key), "value of " + stored) << stored;
  }
}

TEST(StoreRev, NextRevFromTheStoredCounter) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    int64_t rows_max;  // highest rev already on a row (0: no rows)
    int64_t expected;
  };
  // The rule behind the table: the next revision is one above the larger of the stored counter and
  // the highest revision on a row. With "41" and rows up to 50 that is 51; with rows up to 7 it is
  // 42. Without rows there is no floor, so -5 gives -4. A text that is not entirely an integer in
  // range counts as absent: "41 " with rows up to 3 gives 4.
  const Case cases[] = {
      {"absent, fresh store", std::nullopt, 0, 1},
      {"41", "41", 0, 42},
      {"+41", "+41", 0, 42},
      {"negative", "-5", 0, -4},
      {"41 above the stored rows", "41", 7, 42},
      {"41 below the stored rows", "41", 50, 51},
      {"negative with rows", "-5", 7, 8},
      {"abc, fresh store", "abc", 0, 1},
      {"absent with rows", std::nullopt, 7, 8},
      {"abc with rows", "abc", 7, 8},
      {"empty text with rows", "", 7, 8},
      {"41 with a trailing blank", "41 ", 3, 4},
      {"overflowing digits", "99999999999999999999", 12, 13},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    Store s = open_store(tmp.path());
    // The note takes revision 2 and the picture the case's maximum, which is above 2 in each case
    // with rows. A floor computed from the notes alone would therefore give 3 and fail.
    if (c.rows_max > 0) {
      auto db = raw_db(tmp.path());
      ASSERT_TRUE(
          db.exec("INSERT INTO notes(id, created, modified, rev) VALUES('a', 1, 1, 2);"
                  "INSERT INTO images(id, note_id, created, modified, rev) VALUES('i', 'a', 1, 1, " +
                  std::to_string(c.rows_max) + ")"));
    }
    // Without a stored value the counter is left unset, which is a different start from storing an
    // empty text.
    if (c.stored) {
      ASSERT_TRUE(s.set_meta("rev", *c.stored));
    }
    auto r = s.next_rev();
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.expected) << c.name;
    // The counter is written back as a plain decimal whatever it held before: "+41" becomes "42",
    // and an unreadable text is replaced by a usable number.
    EXPECT_EQ(s.meta("rev"), std::to_string(c.expected)) << c.name;
  }
}

TEST(StoreRev, CounterOfAnotherSqlTypeContinuesAboveStoredRows) {
  TempDir tmp;
  Store s = open_store(tmp.path());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.put_note(Note::create("a", "", "")));
  auto db = raw_db(tmp.path());
  ASSERT_TRUE(db.exec("UPDATE meta SET value = x'3431' WHERE key = 'rev'"));  // a blob, not text
  // The blob's bytes spell "41", so reading it as text would give 42. It is treated as unreadable
  // instead, and the three rows at revisions 1 to 3 lead to 4.
  EXPECT_EQ(*s.next_rev(), 4);
  // A damaged rev on a row is passed over; the highest integer one still holds the floor.
  ASSERT_TRUE(db.exec("UPDATE notes SET rev = 'x' WHERE rev = 1; DELETE FROM meta WHERE key = 'rev'"));
  // The counter is gone and the rows now hold 'x', 2 and 3. A plain maximum would return 'x',
  // since text sorts above numbers in SQLite; counting integers only gives 3, and so 4 again.
  EXPECT_EQ(*s.next_rev(), 4);
  EXPECT_TRUE(s.put_note(Note::create("b", "", "")));
}

TEST(StoreRev, PagingPassesOverADamagedRevLikeTheCounter) {
  TempDir tmp;
  Store s = open_store(tmp.path());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(s.put_note(Note::create("n", "", "")));
  // One pixel of three 8-bit channels, hence three bytes of data: the smallest picture that will
  // do here.
  std::string png = images::encode_png(images::Image{1, 1, 3, 8, {1, 2, 3}}).value();
  // The "n" passed here is a note id that no stored note has; only the picture rows and their
  // revisions matter to this test.
  auto a = s.add_image("n", png);
  auto b = s.add_image("n", png);
  ASSERT_TRUE(a && b);
  auto db = raw_db(tmp.path());
  // Text sorts above every number in SQLite: such a row matched every page and failed it.
  ASSERT_TRUE(db.exec("UPDATE notes SET rev = 'x' WHERE rev = 2"));
  ASSERT_TRUE(db.exec("UPDATE images SET rev = 'y' WHERE id = '" + a->id + "'"));
  // The notes were written at revisions 1, 2 and 3, and the middle one is now damaged. The page
  // must succeed and hold the other two.
  auto page = s.notes_rev_since(0, 200);
  ASSERT_TRUE(page) << page.error().full();
  std::vector<int64_t> revs;
  for (const auto& [rev, n] : *page) revs.push_back(rev);
  EXPECT_EQ(revs, (std::vector<int64_t>{1, 3}));
  // From revision 1 with a limit of one, the page must hold the note at revision 3: the damaged
  // row must not use up the limit.
  EXPECT_EQ(s.notes_rev_since(1, 1)->size(), 1u);
  // Nothing is newer than 3 here. The text 'x' would compare as greater, so without the type check
  // this page would not be empty and a reader going by revision could not reach the end.
  EXPECT_TRUE(s.notes_rev_since(3, 200)->empty());
  auto pics = s.images_rev_since(0, 200);
  ASSERT_TRUE(pics) << pics.error().full();
  ASSERT_EQ(pics->size(), 1u);
  EXPECT_EQ(pics->front().second.id, b->id);
}

TEST(StoreRev, DataVersionSeesOnlyOtherConnections) {
  TempDir tmp;
  Store a = open_store(tmp.path());
  Store b = open_store(tmp.path());
  // The number has no meaning by itself; it is only compared with later readings taken on the same
  // connection.
  int64_t v0 = a.data_version();
  ASSERT_TRUE(a.put_note(Note::create("own", "", "")));
  ASSERT_TRUE(a.set_meta("lang", "fr"));
  // Two commits of its own leave the value alone, so a store can tell outside changes from those
  // it made itself.
  EXPECT_EQ(a.data_version(), v0);
  ASSERT_TRUE(b.put_note(Note::create("other", "", "")));
  int64_t v1 = a.data_version();
  EXPECT_NE(v1, v0);
  EXPECT_EQ(a.data_version(), v1);  // stable until the next outside commit
}

// ---- notes ----

TEST_F(StoreTest, PutAndReadBackEveryField) {
  Note n = Note::create("Titre", "corps é", "Maison/Cuisine");
  n.pinned = true;
  n.source = "md:a.md";
  // The same mark twice on purpose: the list must come back as it was stored, with duplicates
  // neither merged nor dropped.
  n.secrets.yes = {"00112233445566aa", "00112233445566aa"};
  n.secrets.no = {"ffeeddccbbaa9988"};
  ASSERT_TRUE(s.put_note(n));
  EXPECT_EQ(get(n.id), n);
  // An unknown id is a successful read that holds no note; a failed result is kept for rows that
  // cannot be read.
  EXPECT_EQ(s.note("no-such-id")->has_value(), false);

  Note purged_only = n;  // purged without deleted reads back as a tombstone
  purged_only.purged = true;
  purged_only.deleted = false;
  ASSERT_TRUE(s.put_note(purged_only));
  Note back = get(n.id);
  EXPECT_TRUE(back.deleted && back.purged);
}

TEST_F(StoreTest, SaveNoteBumpsModified) {
  Note n = add("a", "", 1000);
  // save_note takes the note by reference and updates its modified time, so the caller's copy
  // matches the stored one and can be saved again.
  ASSERT_TRUE(s.save_note(n));
  int64_t first = n.modified;
  // The lower bound allows a minute of slack; it only has to show that the time moved from 1000 to
  // about now.
  EXPECT_GE(first, store::now_ms() - 60000);
  n.modified = store::now_ms() + 3600000;  // a clock ahead of ours
  int64_t future = n.modified;
  ASSERT_TRUE(s.save_note(n));
  // The new time is the later of the present and the old time plus one. With the old time an hour
  // ahead, the present loses, and the change still counts as later than the one it follows.
  EXPECT_EQ(n.modified, future + 1);
  ASSERT_TRUE(s.save_note(n));
  EXPECT_EQ(n.modified, future + 2);
  EXPECT_EQ(get(n.id).modified, future + 2);
}

TEST_F(StoreTest, SaveTwiceInOneMillisecondStillGrows) {
  Note n = add("a");
  ASSERT_TRUE(s.save_note(n));
  int64_t m1 = n.modified;
  ASSERT_TRUE(s.save_note(n));
  EXPECT_GT(n.modified, m1);
  // The upper bound matters as well: a save may move the time by one millisecond or up to the
  // present, but not run further ahead of the clock.
  EXPECT_LE(n.modified, std::max(m1 + 1, store::now_ms()));
}

TEST_F(StoreTest, MergeKeepsTheNewerRecord) {
  struct Case {
    const char* name;
    bool local_exists;
    int64_t local_modified, incoming_modified;
    bool incoming_tombstone;
    bool written;
  };
  // The later modified time wins, and being a tombstone gives no priority: at 600 against 500 it
  // replaces the live note, at 400 it is ignored. Equal times follow a rule of their own and have
  // a separate test.
  const Case cases[] = {
      {"no local row", false, 0, 500, false, true},
      {"older incoming", true, 500, 499, false, false},
      {"newer incoming", true, 500, 501, false, true},
      {"newer tombstone replaces live", true, 500, 600, true, true},
      {"older tombstone ignored", true, 500, 400, true, false},
  };
  for (const auto& c : cases) {
    Note local = Note::create("local", "l", "");
    local.modified = c.local_modified;
    if (c.local_exists) {
      ASSERT_TRUE(s.put_note(local));
    }
    auto db = raw_db(dir);
    int64_t rev_before = c.local_exists ? rev_of(db, local.id) : 0;

    // Copied from the local note so that both share one id; otherwise the merge would see two
    // unrelated notes. When there is no local row, this is simply a new record.
    Note in = local;
    in.title = "incoming";
    in.modified = c.incoming_modified;
    // Title and body are emptied to give the incoming record the same shape as a note purged by
    // the store.
    if (c.incoming_tombstone) {
      in.deleted = in.purged = true;
      in.title.clear();
      in.body.clear();
    }
    auto r = s.merge_note(in);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, c.written) << c.name;
    Note now = get(local.id);
    EXPECT_EQ(now, c.written ? in : local) << c.name;
    // A merged record takes a new revision, the highest in the table, because notes_rev_since
    // finds changes by revision. A refused one keeps its old revision and so is not reported as
    // changed.
    int64_t highest = query_int(db, "SELECT max(rev) FROM notes");
    if (c.written) {
      EXPECT_EQ(rev_of(db, local.id), highest) << c.name;
    } else {
      EXPECT_EQ(rev_of(db, local.id), rev_before) << c.name;
    }
  }
  // The tombstone left both lists.
  auto live = s.notes();
  auto trashed = s.trash();
  // The merged tombstone is the only record here with an empty title, so an empty title in the
  // live list would mean it had leaked in.
  for (const auto& n : *live) EXPECT_NE(n.title, "");
  EXPECT_TRUE(trashed->empty());
}

// A change of a note is read, made and written in one write transaction: it writes only what
// the change asks, on the record as stored at that moment, and a writer on another connection
// loses nothing to it.
TEST_F(StoreTest, ChangeNoteWritesTheChangeOfTheStoredRecordOrNothing) {
  auto db = raw_db(dir);
  Note live = add("Live", "un");
  Note trashed = add("Trashed", "deux");
  ASSERT_TRUE(s.delete_note(trashed.id));
  Note purged = add("Purged", "trois");
  ASSERT_TRUE(s.purge_note(purged.id));
  struct Case {
    const char* name;
    std::string id;
    // The callback edits the note it is given and answers true to have it written, false to drop
    // the edit, or an error to give up. Its edits reach the database only in the first case.
    std::function<Result<bool>(Note&)> change;
    bool called, written;
    const char* body;  // stored afterwards; null: not checked
  };
  auto append = [](Note& n) -> Result<bool> {
    n.body += "+";
    return true;
  };
  // The cases run in this order on shared notes: the first turns "un" into "un+", and the two
  // after it expect that same text to be still there.
  std::vector<Case> cases = {
      {"a change is written", live.id, append, true, true, "un+"},
      {"a declined change writes nothing", live.id,
       [](Note& n) -> Result<bool> {
         // The copy is edited before declining, which shows that the answer decides about the
         // write and not whether the note was touched.
         n.body = "lost";
         return false;
       },
       true, false, "un+"},
      {"a failing change writes nothing", live.id,
       [](Note& n) -> Result<bool> {
         n.body = "lost";
         return std::unexpected(Error("refused"));
       },
       true, false, "un+"},
      {"a note in the trash is changed there", trashed.id, append, true, true, "deux+"},
      {"a purged note is not offered", purged.id, append, false, false, nullptr},
      {"an unknown id is not offered", "missing", append, false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t rev = query_int(db, "SELECT COALESCE(MAX(rev), 0) FROM notes");
    // Read only where a body is expected: the case with an unknown id has no record, and get would
    // dereference an empty optional.
    const std::optional<Note> before = c.body ? std::optional(get(c.id)) : std::nullopt;
    bool called = false;
    // The wrapper records whether the callback ran at all, which separates a note that was not
    // offered from a change that was offered and declined.
    auto written = s.change_note(c.id, [&](Note& n) {
      called = true;
      return c.change(n);
    });
    EXPECT_EQ(called, c.called);
    // Only the callback's own error makes the call fail. A declined change, a purged note and an
    // unknown id are all successes that carry no note.
    EXPECT_EQ(written.has_value(), std::string(c.name) != "a failing change writes nothing");
    EXPECT_EQ(written && *written, c.written);
    // One written change costs exactly one revision, and the other outcomes cost none.
    EXPECT_EQ(query_int(db, "SELECT COALESCE(MAX(rev), 0) FROM notes"), rev + (c.written ? 1 : 0));
    if (!c.body) continue;
    const Note after = get(c.id);
    EXPECT_EQ(after.body, c.body);
    // Editing a note in the trash must not bring it back: its deleted flag is the same before and
    // after.
    EXPECT_EQ(after.deleted, before->deleted);
    if (c.written) {
      EXPECT_GT(after.modified, before->modified);
      // The returned note is the record as stored, with its new modified time, so the caller need
      // not read it again.
      EXPECT_EQ(**written, after);
    }
  }

  // Two connections appending to one note at once: every line of both is kept.
  constexpr int kLines = 200;
  // The second thread opens its own store on the same folder, so the two writers meet in the
  // database through separate connections, as two programs would.
  std::thread elsewhere([&] {
    Store second = open_store(dir);
    for (int i = 0; i < kLines; ++i)
      EXPECT_TRUE(second.change_note(live.id, [&](Note& n) -> Result<bool> {
        // The line is added to the body handed to the callback, which has to be the latest stored
        // one. If the read took place outside the write transaction, both sides could start from
        // the same body and one line would vanish.
        n.body += "\nb" + std::to_string(i);
        return true;
      }));
  });
  for (int i = 0; i < kLines; ++i)
    EXPECT_TRUE(s.change_note(live.id, [&](Note& n) -> Result<bool> {
      n.body += "\na" + std::to_string(i);
      return true;
    }));
  // The body is read only after the other thread has finished; before that, some of its lines
  // could still be on their way.
  elsewhere.join();
  std::set<std::string> lines;
  std::string body = get(live.id).body;
  // Splits the body at line breaks. The last line has none, so its end is the body's size; the
  // next start is then one past that and the loop stops.
  for (std::size_t at = 0, end; at <= body.size(); at = end + 1) {
    end = std::min(body.find('\n', at), body.size());
    lines.insert(body.substr(at, end - at));
  }
  for (int i = 0; i < kLines; ++i) {
    EXPECT_TRUE(lines.contains("a" + std::to_string(i))) << i;
    EXPECT_TRUE(lines.contains("b" + std::to_string(i))) << i;
  }
}

TEST_F(StoreTest, TimesPastTheCeilingCountAsTheFarFutureAndStillGrow) {
  const int64_t MAX = std::numeric_limits<int64_t>::max();
  struct Case {
    int64_t modified, bumped;
  };
  // A time past the ceiling first counts as FAR_FUTURE and then grows by one, so the largest
  // integer gives FAR_FUTURE + 1 instead of overflowing. Below the ceiling one is added as usual,
  // and at the ceiling the time stays where it is. These times are all far ahead of the clock, so
  // the present plays no part.
  const Case cases[] = {
      {MAX, store::FAR_FUTURE + 1},
      {store::TIME_CEILING + 1, store::FAR_FUTURE + 1},
      {store::FAR_FUTURE, store::FAR_FUTURE + 1},
      {(int64_t{1} << 62) - 1, store::FAR_FUTURE + 1},
      {int64_t{1} << 62, store::FAR_FUTURE + 1},
      {store::TIME_CEILING - 1, store::TIME_CEILING},
      {store::TIME_CEILING, store::TIME_CEILING},  // a note counts its changes there instead
  };
  for (const auto& c : cases) EXPECT_EQ(store::bumped(c.modified), c.bumped) << c.modified;

  // A note at the largest time is saved, deleted and restored: each change counts as later.
  Note n = add("from the future", "", MAX);
  ASSERT_TRUE(s.save_note(n));
  EXPECT_EQ(n.modified, store::FAR_FUTURE + 1);
  ASSERT_TRUE(s.delete_note(n.id));
  // The second change adds to FAR_FUTURE + 1, so the time keeps growing after the first save
  // brought it back into range.
  EXPECT_EQ(get(n.id).modified, store::FAR_FUTURE + 2);

  // Elsewhere the edited note replaces the one at the largest time, and that one coming back
  // later changes nothing.
  TempDir other_tmp;
  Store other = open_store(other_tmp / "data");
  Note old = n;
  old.modified = MAX;
  old.deleted = false;
  ASSERT_TRUE(other.put_note(old));
  // Compared as plain numbers, the largest integer would beat FAR_FUTURE + 2 and the edit would be
  // refused. The merge must compare the time as it counts, which is FAR_FUTURE.
  EXPECT_TRUE(*other.merge_note(get(n.id)));
  EXPECT_EQ(**other.note(n.id), get(n.id));
  EXPECT_FALSE(*other.merge_note(old));
  EXPECT_FALSE(*s.merge_note(old));
  EXPECT_EQ(**other.note(n.id), get(n.id));
}

// At the ceiling the time stands still and the changes are counted: each one is later than the
// one before, elsewhere too, whichever copy of the note the writer held.
TEST_F(StoreTest, ChangesAtTheCeilingAreCountedAndStayLater) {
  TempDir other_tmp;
  Store other = open_store(other_tmp / "data");
  Note n = add("at the ceiling", "0", store::TIME_CEILING - 1);
  // Kept at one below the ceiling with its count at zero, for use further down as a copy that
  // missed the later changes.
  const Note stale = n;
  for (int64_t i = 1; i <= 3; ++i) {
    // The texts run "9", "8", "7". If records of equal time were decided by the greater text, the
    // older one would win, so only the count can explain the merges below.
    n.body = std::to_string(10 - i);  // each text sorts before the last
    ASSERT_TRUE(s.save_note(n));
    EXPECT_EQ(n.modified, store::TIME_CEILING);
    // The first save moves the time up to the ceiling and needs no count. The second and third
    // cannot move it and count 1 and 2.
    EXPECT_EQ(n.past_ceiling, i - 1);
    EXPECT_EQ(get(n.id), n);
    EXPECT_TRUE(*other.merge_note(n));
    EXPECT_EQ(**other.note(n.id), n);
  }
  // A copy read before those changes, saved: stamped after the stored row, not after itself.
  Note late = stale;
  late.body = "from an old copy";
  ASSERT_TRUE(s.save_note(late));
  // The old copy carries no count, but the stored row is at 2, so this save becomes 3. Counting
  // from the copy itself would rank it below changes already stored, and other devices would
  // refuse it.
  EXPECT_EQ(late.past_ceiling, 3);
  EXPECT_TRUE(*other.merge_note(late));
  // Both stand at the ceiling, so the counts decide: 2 does not replace 3.
  EXPECT_FALSE(*other.merge_note(n));
  EXPECT_EQ((**other.note(n.id)).body, "from an old copy");
  // The count travels in the note's JSON form (only when there is one).
  EXPECT_EQ(*Note::deserialize(late.serialize()), late);
  // A note that has not reached this state is serialized without the field, so its JSON form is
  // the same as if the count did not exist.
  EXPECT_EQ(stale.serialize().find("past_ceiling"), std::string::npos);
  // Two devices changing it from the same count settle on one record, counted once more.
  Note here = late, there = late;
  here.body = "here";
  there.body = "there";
  // Each device goes from 3 to 4 on its own, which leaves two different records that are equally
  // late. The merges settle them, and the settled record counts 5.
  ASSERT_TRUE(s.save_note(here));
  ASSERT_TRUE(other.save_note(there));
  EXPECT_TRUE(*s.merge_note(there));
  EXPECT_TRUE(*other.merge_note(here));
  EXPECT_EQ(get(n.id), **other.note(n.id));
  EXPECT_EQ(get(n.id).past_ceiling, 5);
}

TEST_F(StoreTest, DifferentRecordsOfEqualTimesSettleOnOneRecordEverywhere) {
  // Two devices edited the same note from a time in the year 2100: both edits carry that time + 1.
  const int64_t year_2100 = 4102444800000;
  TempDir other_tmp;
  Store other = open_store(other_tmp / "data");
  // A time far ahead of the clock makes the result repeatable: both saves give this time plus one,
  // where two saves at the present could differ by a millisecond.
  Note base = add("shared", "before", year_2100);
  ASSERT_TRUE(other.put_note(base));
  Note here = base, there = base;
  here.body = "edited here";
  there.body = "edited there";
  ASSERT_TRUE(s.save_note(here));
  ASSERT_TRUE(other.save_note(there));
  ASSERT_EQ(here.modified, there.modified);

  // Each merges the other's record, in either order: both hold the same record, one millisecond
  // later than the tie, which the other device's record cannot replace.
  EXPECT_TRUE(*s.merge_note(there));
  EXPECT_TRUE(*other.merge_note(here));
  const Note settled = get(base.id);
  EXPECT_EQ(**other.note(base.id), settled);
  // The settled record stands at the base time plus two. Were it left at the tied time, either
  // original could tie with it again when it came back.
  EXPECT_EQ(settled.modified, here.modified + 1);
  EXPECT_TRUE(settled.body == "edited here" || settled.body == "edited there") << settled.body;
  // The choice depends on the two records and not on which is local, so swapping the arguments
  // gives the same answer. Without that, two devices would each settle on a different note.
  EXPECT_EQ(settled, *store::settle_tie(here, there));
  EXPECT_EQ(settled, *store::settle_tie(there, here));
  // Once settled, none of the three records changes anything on either side, so passing them
  // around again ends without new writes.
  for (Store* st : {&s, &other}) {
    EXPECT_FALSE(*st->merge_note(here));
    EXPECT_FALSE(*st->merge_note(there));
    EXPECT_FALSE(*st->merge_note(settled));
  }

  // An edit made after the settled record is later than it.
  Note next = settled;
  next.body = "after both";
  ASSERT_TRUE(other.save_note(next));
  EXPECT_TRUE(*s.merge_note(next));
  EXPECT_EQ(get(base.id).body, "after both");

  // A record alike but for a time that counts the same is no change.
  Note far = add("far", "", std::numeric_limits<int64_t>::max());
  // This copy differs from the first only in its time, and both times lie past the ceiling and
  // count as FAR_FUTURE. There is nothing to settle, so settle_tie returns no record and the merge
  // writes nothing.
  Note also_far = far;
  also_far.modified = store::TIME_CEILING + 5;
  EXPECT_FALSE(store::settle_tie(also_far, far));
  EXPECT_FALSE(*s.merge_note(also_far));
}

TEST_F(StoreTest, TrashRestorePurgeStates) {
  auto db = raw_db(dir);
  Note n = add("n", "body", 1000);
  n.secrets.yes = {"aaaaaaaaaaaaaaaa"};
  n.folder = "F";
  n.pinned = true;
  n.source = "md:x";
  ASSERT_TRUE(s.put_note(n));
  // Reads the column directly, since it holds three states: 0 for a live note, 1 for one in the
  // trash, 2 for a purged one.
  auto state = [&] { return query_int(db, "SELECT deleted FROM notes WHERE id = '" + n.id + "'"); };
  auto modified = [&] { return get(n.id).modified; };

  struct Step {
    const char* name;
    std::function<Status()> op;
    int64_t state;
    bool writes;
  };
  // Each step starts from the state the previous one left, so the order is part of the test.
  // Repeating a deletion or a purge still counts as a change; restoring a tombstone is the one
  // step that must write nothing.
  const Step steps[] = {
      {"restore a live note bumps", [&] { return s.restore_note(n.id); }, 0, true},
      {"delete moves to trash", [&] { return s.delete_note(n.id); }, 1, true},
      {"delete again bumps again", [&] { return s.delete_note(n.id); }, 1, true},
      {"restore brings it back", [&] { return s.restore_note(n.id); }, 0, true},
      {"purge a live note", [&] { return s.purge_note(n.id); }, 2, true},
      {"restore a tombstone changes nothing", [&] { return s.restore_note(n.id); }, 2, false},
      {"delete a tombstone keeps it purged", [&] { return s.delete_note(n.id); }, 2, true},
      {"purge again bumps", [&] { return s.purge_note(n.id); }, 2, true},
  };
  for (const auto& st : steps) {
    int64_t m = modified();
    // The revision counter is compared along with the modified time, because a row rewritten with
    // unchanged content would show up only there.
    auto rev = s.meta("rev");
    ASSERT_TRUE(st.op()) << st.name;
    EXPECT_EQ(state(), st.state) << st.name;
    if (st.writes) {
      EXPECT_GT(modified(), m) << st.name;
      EXPECT_NE(s.meta("rev"), rev) << st.name;
    } else {
      EXPECT_EQ(modified(), m) << st.name;
      EXPECT_EQ(s.meta("rev"), rev) << st.name;
    }
  }
  Note t = get(n.id);
  EXPECT_TRUE(t.deleted && t.purged);
  EXPECT_EQ(t.title, "");
  EXPECT_EQ(t.body, "");
  EXPECT_EQ(t.secrets, store::SecretMarks{});
  // A purge empties the title, the body and the secret marks. Folder, source, pin and creation
  // time stay on the tombstone.
  EXPECT_EQ(t.folder, "F");
  EXPECT_EQ(t.source, "md:x");
  EXPECT_TRUE(t.pinned);
  EXPECT_EQ(t.created, 1000);
}

TEST_F(StoreTest, UnknownIdsWriteNothing) {
  // On this new store the counter may not be set yet; comparing the optionals covers that case
  // too. Each call below must succeed without taking a revision.
  auto rev = s.meta("rev");
  EXPECT_TRUE(s.delete_note("nope"));
  EXPECT_TRUE(s.restore_note("nope"));
  EXPECT_TRUE(s.purge_note("nope"));
  EXPECT_TRUE(s.delete_image("nope"));
  EXPECT_EQ(s.meta("rev"), rev);
  EXPECT_TRUE(s.notes_rev_since(0, -1)->empty());
}

TEST_F(StoreTest, PurgeRemovesPicturesAndTheirFiles) {
  Note n = add("with pictures");
  // Two by two pixels with three channels need twelve bytes, which is the size of the vector.
  images::Image px{2, 2, 3, 8, std::vector<uint8_t>(12, 200)};
  std::string png = *images::encode_png(px);
  auto a = s.add_image(n.id, png);
  auto b = s.add_image(n.id, png);
  ASSERT_TRUE(a && b);
  fs::remove(s.image_path(b->id));  // a file already gone does not fail the purge
  ASSERT_TRUE(s.delete_note(n.id));
  ASSERT_TRUE(s.purge_note(n.id));
  auto pictures = s.images_of(n.id);
  for (const auto& im : *pictures) EXPECT_TRUE(im.deleted);
  // Both rows stay behind, marked as deleted, while their files go. The record of a removal thus
  // outlives the picture's data.
  EXPECT_EQ(s.images_of(n.id)->size(), 2u);
  for (const auto& id : {a->id, b->id}) {
    EXPECT_FALSE(fs::exists(s.image_path(id)));
    EXPECT_FALSE(fs::exists(s.image_original_path(id)));
  }
  // Looks at the whole folder, so files under names other than the two paths above would be
  // noticed as well.
  EXPECT_TRUE(fs::is_empty(dir / "images"));
}

TEST_F(StoreTest, RestoreBringsBackRemovedPictures) {
  Note n = add("n");
  store::ImageInfo im{ids::new_uuid(), n.id, 10, 10, true, {}, {}};
  // A removed picture of a different note, as a control: restoring must reach only the pictures of
  // the note being restored.
  store::ImageInfo other{ids::new_uuid(), "another-note", 10, 10, true, {}, {}};
  ASSERT_TRUE(s.put_image(im));
  ASSERT_TRUE(s.put_image(other));
  ASSERT_TRUE(s.delete_note(n.id));
  ASSERT_TRUE(s.restore_note(n.id));
  auto back = **s.image(im.id);
  EXPECT_FALSE(back.deleted);
  // Bringing the picture back is a change of its own and gets a time later than 10.
  EXPECT_GT(back.modified, 10);
  EXPECT_TRUE((**s.image(other.id)).deleted);
}

TEST_F(StoreTest, EmptyTrashPurgesOnlyTrashedNotes) {
  auto db = raw_db(dir);
  Note live = add("live");
  Note tomb = add("tomb");
  ASSERT_TRUE(s.purge_note(tomb.id));
  // Remembered because a tombstone is not part of the trash: emptying must not purge it again,
  // which would give it a new revision.
  int64_t tomb_rev = rev_of(db, tomb.id);
  std::vector<Note> trashed;
  for (int i = 0; i < 3; ++i) {
    trashed.push_back(add("t" + std::to_string(i)));
    ASSERT_TRUE(s.delete_note(trashed.back().id));
  }
  EXPECT_EQ(s.trash()->size(), 3u);
  auto n = s.empty_trash();
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3u);
  EXPECT_TRUE(s.trash()->empty());
  EXPECT_EQ(rev_of(db, tomb.id), tomb_rev);
  EXPECT_EQ(titles_of(*s.notes()), std::vector<std::string>{"live"});
  for (const auto& t : trashed) EXPECT_TRUE(get(t.id).purged);
  // A second call finds nothing and reports zero, which is a success and not an error.
  EXPECT_EQ(*s.empty_trash(), 0u);
}

TEST_F(StoreTest, ListsAreNewestFirst) {
  add("old", "", 100);
  add("new", "", 300);
  add("mid", "", 200);
  Note gone = add("gone", "", 250);
  ASSERT_TRUE(s.delete_note(gone.id));
  Note gone2 = add("gone2", "", 50);
  ASSERT_TRUE(s.delete_note(gone2.id));
  EXPECT_EQ(titles_of(*s.notes()), (std::vector<std::string>{"new", "mid", "old"}));
  // Only the number is checked: both deletions stamp about the present time, perhaps within the
  // same millisecond, so the test leaves their order open.
  EXPECT_EQ(titles_of(*s.trash()).size(), 2u);
  // The same modified time: the row written last comes first.
  add("tie1", "", 200);
  add("tie2", "", 200);
  EXPECT_EQ(titles_of(*s.notes()), (std::vector<std::string>{"new", "tie2", "tie1", "mid", "old"}));
}

TEST_F(StoreTest, Search) {
  add("Courses", "lait, café, pain", 300);
  add("Réunion", "ordre du jour", 200);
  Note in_folder = Note::create("x", "y", "Voyage");
  // Set by hand so that this note has a fixed place in the results, which the expected lists give
  // newest first.
  in_folder.modified = 100;
  ASSERT_TRUE(s.put_note(in_folder));
  Note trashed = add("café trashed", "", 50);
  ASSERT_TRUE(s.delete_note(trashed.id));
  add("signs", "20 \u212Aelvin, \u0130zmir", 40);  // KELVIN SIGN, CAPITAL I WITH DOT ABOVE
  struct Case {
    const char* query;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"CAFÉ", {"Courses"}},     // Unicode lower-casing of the query
      {"RÉUNION", {"Réunion"}},  // and of the title
      {"jour", {"Réunion"}},
      {"voyage", {}},  // folders are not searched
      {"", {"Courses", "Réunion", "x", "signs"}},
      {"zzz", {}},
      {"KELVIN", {"signs"}},  // U+212A lower-cases to an ASCII k
      {"i\u0307zmir", {"signs"}},
      {"ZMIR", {"signs"}},
      {"ou", {"Courses", "Réunion"}},
  };
  for (const auto& c : cases) EXPECT_EQ(titles_of(*s.search(c.query)), c.titles) << c.query;
}

TEST_F(StoreTest, HashtagCounts) {
  add("#Travail", "#travail et #maison #travail", 200);
  add("b", "#maison", 100);
  Note trashed = add("c", "#maison #poubelle", 50);
  ASSERT_TRUE(s.delete_note(trashed.id));
  using Counts = std::vector<std::pair<std::string, std::size_t>>;
  // Counts notes and not occurrences: the first note has the travail tag three times across title
  // and body, in two spellings of case, and adds one. The trashed note adds nothing.
  EXPECT_EQ(*s.hashtag_counts(), (Counts{{"maison", 2}, {"travail", 1}}));
  add("d", "#zeta #alpha #alphabet", 10);
  // Higher counts come first and equal counts go by name. A tag is taken whole, so #alphabet does
  // not add to alpha.
  EXPECT_EQ(*s.hashtag_counts(), (Counts{{"maison", 2}, {"alpha", 1}, {"alphabet", 1}, {"travail", 1}, {"zeta", 1}}));
}

TEST_F(StoreTest, NotesRevSincePagesByRevision) {
  auto db = raw_db(dir);
  // The revision is set behind the store's back to leave gaps and to store the rows out of order,
  // which shows that pages follow the revision and not the order of insertion.
  auto put_at = [&](const std::string& title, int64_t rev) {
    Note n = add(title);
    ASSERT_TRUE(db.exec(fmt::format("UPDATE notes SET rev = {} WHERE id = '{}'", rev, n.id)));
  };
  put_at("five", 5);
  put_at("three", 3);
  put_at("nine", 9);
  auto page = [&](int64_t since, int64_t limit) {
    std::vector<std::pair<int64_t, std::string>> out;
    auto rows = s.notes_rev_since(since, limit);
    for (auto& [rev, n] : *rows) out.emplace_back(rev, n.title);
    return out;
  };
  using Page = std::vector<std::pair<int64_t, std::string>>;
  // A reader passes the last revision it received as the next lower bound. Two rows end at 5, and
  // asking from 5 gives 9 without repeating or skipping a row.
  EXPECT_EQ(page(0, 2), (Page{{3, "three"}, {5, "five"}}));
  EXPECT_EQ(page(5, 2), (Page{{9, "nine"}}));
  EXPECT_EQ(page(0, -1), (Page{{3, "three"}, {5, "five"}, {9, "nine"}}));
  EXPECT_EQ(page(9, 200), Page{});
  // A limit of zero means no rows, whereas a negative one lifts the limit.
  EXPECT_EQ(page(0, 0), Page{});
}

TEST_F(StoreTest, NoteBySource) {
  add("plain");  // empty source
  Note imported = Note::create("imp", "", "");
  imported.source = "md:a.md";
  ASSERT_TRUE(s.put_note(imported));
  ASSERT_TRUE(s.delete_note(imported.id));
  // The first note does have an empty source, but an empty search must not find it: the empty text
  // means a note has no source.
  EXPECT_FALSE(s.note_by_source("")->has_value());
  EXPECT_EQ((*s.note_by_source("md:a.md"))->id, imported.id);  // in any state
  EXPECT_FALSE(s.note_by_source("md:b.md")->has_value());
}

TEST_F(StoreTest, DamagedRows) {
  Note n = add("n");
  auto db = raw_db(dir);
  // Unreadable secret marks read as none.
  ASSERT_TRUE(db.exec("UPDATE notes SET secrets = '{\"yes\":5}' WHERE id = '" + n.id + "'"));
  EXPECT_EQ(get(n.id).secrets, store::SecretMarks{});
  // A column of the wrong SQL type fails the read, and the whole list.
  ASSERT_TRUE(db.exec("UPDATE notes SET title = x'00' WHERE id = '" + n.id + "'"));
  EXPECT_FALSE(s.note(n.id));
  EXPECT_FALSE(s.notes());
  // The hashtag counts read the same rows: a damaged column outside title and body fails them too.
  ASSERT_TRUE(db.exec("UPDATE notes SET title = 'n', created = 'x' WHERE id = '" + n.id + "'"));
  EXPECT_FALSE(s.notes());
  EXPECT_FALSE(s.hashtag_counts());
}

TEST_F(StoreTest, TrashIdsAreTheIdsOfTheTrash) {
  Note kept = add("kept");
  Note a = add("a"), b = add("b"), purged = add("purged");
  ASSERT_TRUE(s.delete_note(a.id));
  ASSERT_TRUE(s.delete_note(b.id));
  ASSERT_TRUE(s.delete_note(purged.id));
  ASSERT_TRUE(s.purge_note(purged.id));
  // Sorts both sides before comparing, so the test makes no demand on the order in which the ids
  // come back.
  auto ids = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  auto trash = s.trash();
  auto trash_ids = s.trash_ids();
  ASSERT_TRUE(trash);
  ASSERT_TRUE(trash_ids) << trash_ids.error().message();
  std::vector<std::string> of_trash;
  for (const auto& n : *trash) of_trash.push_back(n.id);
  EXPECT_EQ(ids(*trash_ids), ids(of_trash));
  EXPECT_EQ(ids(*trash_ids), ids({a.id, b.id}));
  // A trashed row that trash() cannot read fails the ids too; a damaged live row does not.
  auto db = raw_db(dir);
  ASSERT_TRUE(db.exec("UPDATE notes SET created = 'x' WHERE id = '" + kept.id + "'"));
  // The live row's damage lies outside the trash, so the ids can still be listed.
  EXPECT_TRUE(s.trash_ids());
  ASSERT_TRUE(db.exec("UPDATE notes SET body = x'00' WHERE id = '" + b.id + "'"));
  EXPECT_FALSE(s.trash());
  // The ids alone could be read from this row, yet the call must fail just as trash() does, so
  // that the two agree on whether the trash is readable.
  EXPECT_FALSE(s.trash_ids());
}

// ---- AI points and point marks ----

TEST_F(StoreTest, PointsPerNote) {
  using store::Point;
  EXPECT_TRUE(s.points_of("n1")->empty());
  // No fingerprint at all tells a note that never had points set from one whose set was empty, as
  // for n2 below; points_of returns an empty list for both.
  EXPECT_EQ(*s.points_fingerprint("n1"), std::nullopt);

  std::vector<Point> first = {{"Appeler Marc", "2026-03-05", "a_faire"},
                              {"Dentiste", "2026-03-06T10:00", "rendez_vous"}};
  ASSERT_TRUE(s.set_points("n1", "00000000000000aa", first));
  EXPECT_EQ(*s.points_of("n1"), first);
  std::vector<Point> second = {{"Rien", "", "a_retenir"}};
  // Setting points replaces the former list and its fingerprint together; nothing of the first
  // list is kept.
  ASSERT_TRUE(s.set_points("n1", "00000000000000bb", second));
  EXPECT_EQ(*s.points_of("n1"), second);
  EXPECT_EQ(*s.points_fingerprint("n1"), "00000000000000bb");

  ASSERT_TRUE(s.set_points("n2", "00000000000000cc", {}));
  EXPECT_TRUE(s.points_of("n2")->empty());
  EXPECT_EQ(*s.points_fingerprint("n2"), "00000000000000cc");

  auto db = raw_db(dir);
  // One row per note: the second call for n1 replaced its row instead of adding a third.
  EXPECT_EQ(query_int(db, "SELECT count(*) FROM ai_points"), 2);
  auto st = db.prepare("SELECT points FROM ai_points WHERE note_id = 'n2'");
  ASSERT_TRUE(*st->step());
  EXPECT_EQ(*st->text(0), "[]");
  // A damaged list reads as no points and not as a failure, whether it is no JSON, not a list, or
  // a list with an unfit element.
  for (const char* bad : {"not json", "{}", "[{\"texte\":\"a\",\"echeance\":\"\"}]", "[1]"}) {
    auto up = db.prepare("UPDATE ai_points SET points = ?1 WHERE note_id = 'n1'");
    up->bind(1, bad);
    ASSERT_TRUE(up->run());
    auto r = s.points_of("n1");
    ASSERT_TRUE(r) << bad;
    EXPECT_TRUE(r->empty()) << bad;
  }
}

TEST_F(StoreTest, PointMarks) {
  ASSERT_TRUE(s.set_point_mark("a|1", "fait"));
  ASSERT_TRUE(s.set_point_mark("b|2", "plus_tard:5"));
  ASSERT_TRUE(s.set_point_mark("b|2", "fait"));
  EXPECT_EQ(*s.point_marks(), (std::map<std::string, std::string>{{"a|1", "fait"}, {"b|2", "fait"}}));
  ASSERT_TRUE(s.set_point_mark("a|1", std::nullopt));
  // Removing a mark that does not exist succeeds, so callers need not check for it first.
  ASSERT_TRUE(s.set_point_mark("absent", std::nullopt));
  EXPECT_EQ(*s.point_marks(), (std::map<std::string, std::string>{{"b|2", "fait"}}));
}

TEST(RememberPoint, JsonFormAndKey) {
  using store::Point;
  Point p{"Appeler \"Marc\"", "2026-03-05", "a_faire"};
  EXPECT_EQ(p.serialize(), R"({"texte":"Appeler \"Marc\"","echeance":"2026-03-05","genre":"a_faire"})");
  EXPECT_EQ(store::serialize_points({}), "[]");
  struct Case {
    const char* json;
    const char* error;  // nullptr: reads
  };
  // Unknown fields are skipped, while a missing, repeated or wrongly typed one is an error. The
  // messages are compared word for word, so rewording one breaks this test.
  const Case cases[] = {
      {R"([{"texte":"a","echeance":"","genre":"x","extra":[1,{}]}])", nullptr},
      {R"([["a","","suivi"]])", "invalid type: sequence, expected struct Point"},
      {R"([{"texte":"a","echeance":""}])", "missing field `genre`"},
      {R"([{"texte":"a","texte":"b","echeance":"","genre":""}])", "duplicate field `texte`"},
      {R"([{"texte":1,"echeance":"","genre":""}])", "invalid type: integer `1`, expected a string"},
      {R"({"texte":"a"})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    auto r = store::read_points(c.json);
    if (!c.error) {
      EXPECT_TRUE(r) << c.json << ": " << r.error().full();
    } else {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error().message(), c.error) << c.json;
    }
  }
  std::string key = store::point_key("note-1", "Appeler Marc");
  EXPECT_EQ(key, store::point_key("note-1", "Appeler Marc"));
  EXPECT_EQ(key.substr(0, 7), "note-1|");
  // The key is the note's id, a bar and 16 characters that depend on the text, so here 7 + 16 =
  // 23. The same text gives the same key each time, which lets a stored mark be found again; a
  // changed text gives another key.
  EXPECT_EQ(key.size(), 7u + 16u);
  EXPECT_NE(key, store::point_key("note-1", "Appeler Marc demain"));
}

}  // namespace

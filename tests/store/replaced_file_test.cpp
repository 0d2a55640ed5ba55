// Another notes file moved onto the store's path while connections to the old one are open: they
// write nothing more, reopen the store at its path, and the new file stays whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testenv.hpp"

namespace {

namespace fs = std::filesystem;

std::string integrity(const fs::path& dir) {
  auto db = testenv::raw_db(dir);
  auto st = db.prepare("PRAGMA integrity_check");
  EXPECT_TRUE(st && st->step().value_or(false));
  return st ? st->text(0).value_or("?") : "?";
}

std::vector<std::string> titles(store::Store& store) {
  std::vector<std::string> out;
  const auto notes = store.notes();  // kept: a range-for over `notes().value()` would outlive it
  for (const store::Note& n : notes.value()) out.push_back(n.title);
  std::sort(out.begin(), out.end());
  return out;
}

// A store in its own folder holding `count` notes titled "{prefix}{i}", closed.
fs::path made_store(const testenv::TempDir& parent, const std::string& name, const std::string& prefix, int count) {
  const fs::path dir = parent / name;
  auto store = testenv::open_store(dir);
  for (int i = 0; i < count; ++i) {
    auto note = store::Note::create(prefix + std::to_string(i), std::string(300, 'x'), "");
    EXPECT_TRUE(store.save_note(note));
  }
  return dir;
}

class ReplacedFile : public ::testing::Test {
 protected:
  // The store in `dir` with pages of its own still in its write-ahead log, as a running window
  // leaves it, and a closed store elsewhere whose file is moved onto its path.
  void SetUp() override {
    window.emplace(testenv::open_store(dir));
    for (int i = 0; i < 40; ++i) {
      auto note = store::Note::create("old " + std::to_string(i), std::string(500, 'y'), "");
      ASSERT_TRUE(window->save_note(note));
    }
    mcp.emplace(testenv::open_store(dir));
    other_dir = made_store(tmp, "other", "moved in ", 3);
  }
  void move_in() { fs::rename(other_dir / "moravel.db", dir / "moravel.db"); }

  testenv::TempDir tmp;
  fs::path dir = tmp / "data";
  fs::path other_dir;
  std::optional<store::Store> window, mcp;
};

TEST_F(ReplacedFile, OldConnectionsWriteNothingThenReopenOnTheNewFile) {
  EXPECT_FALSE(window->replaced());
  EXPECT_EQ(window->reopen_if_replaced(), false);
  move_in();
  EXPECT_TRUE(window->replaced());
  EXPECT_TRUE(mcp->replaced());

  // Every kind of write fails: a note, a setting written outside any transaction, a batch.
  auto note = store::Note::create("typed after the move", "", "");
  auto saved = window->save_note(note);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "the notes file was replaced on disk");
  EXPECT_FALSE(window->set_meta("k", "v"));
  EXPECT_FALSE(mcp->batch_writes([&]() -> Status { return mcp->set_meta("k", "v"); }));

  // The first to notice empties the old file's log and opens the new file; what it writes there
  // stays when the second one reopens after it.
  ASSERT_EQ(mcp->reopen_if_replaced(), true);
  EXPECT_FALSE(mcp->replaced());
  auto from_mcp = store::Note::create("written by mcp", "", "");
  ASSERT_TRUE(mcp->save_note(from_mcp));
  ASSERT_EQ(window->reopen_if_replaced(), true);
  const std::vector<std::string> expected = {"moved in 0", "moved in 1", "moved in 2", "written by mcp"};
  EXPECT_EQ(titles(*window), expected);
  ASSERT_TRUE(window->save_note(note));
  EXPECT_EQ(window->reopen_if_replaced(), false);

  window.reset();
  mcp.reset();
  EXPECT_EQ(integrity(dir), "ok");
  auto fresh = testenv::open_store(dir);
  EXPECT_EQ(titles(fresh).size(), 5u);
  EXPECT_EQ(fresh.note(note.id).value()->title, "typed after the move");
}

TEST_F(ReplacedFile, ANewFileThatIsNoStoreIsNotOpenedUntilAStoreIsThere) {
  mcp.reset();
  testenv::write_file(tmp / "junk.db", "not a database at all, only some text");
  fs::rename(tmp / "junk.db", dir / "moravel.db");
  auto reopened = window->reopen_if_replaced();
  ASSERT_FALSE(reopened);
  EXPECT_EQ(reopened.error().message(), "the notes file was replaced on disk: the new file is not a notes file");
  // The old connection stays, reading the old file and writing nothing.
  EXPECT_EQ(titles(*window).size(), 40u);
  auto note = store::Note::create("x", "", "");
  EXPECT_FALSE(window->save_note(note));

  move_in();
  ASSERT_EQ(window->reopen_if_replaced(), true);
  EXPECT_EQ(titles(*window), (std::vector<std::string>{"moved in 0", "moved in 1", "moved in 2"}));
  window.reset();
  EXPECT_EQ(integrity(dir), "ok");
}

TEST_F(ReplacedFile, ARemovedFileIsReopenedAsANewEmptyStore) {
  mcp.reset();
  fs::remove(dir / "moravel.db");
  EXPECT_TRUE(window->replaced());
  ASSERT_EQ(window->reopen_if_replaced(), true);
  // The old file's log is not read into the new one.
  EXPECT_TRUE(titles(*window).empty());
  window.reset();
  EXPECT_EQ(integrity(dir), "ok");
}

}  // namespace

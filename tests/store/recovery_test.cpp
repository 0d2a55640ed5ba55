// Edits kept in a recovery file when the window could not save them, and put back at the next
// start: into their note, or beside it when it changed meanwhile.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "store/recovery.hpp"
#include "store/store.hpp"
#include "testenv.hpp"

namespace {

namespace fs = std::filesystem;

TEST(Recovery, EditsGoBackIntoTheirNoteOrBesideItWhenItChanged) {
  struct Case {
    const char* name;
    // What the store holds of the note at the next start: as the edits stood on it, changed by
    // another writer, gone, or already holding the edits.
    enum { Unchanged, ChangedElsewhere, Gone, SavedAfterAll } then;
    const char* note_title;  // the note's title afterwards
    const char* note_body;
    bool copy;  // a conflict copy holds the edits
  } cases[] = {
      {"unchanged", Case::Unchanged, "Plan tapé", "ligne tapée", false},
      {"changed elsewhere", Case::ChangedElsewhere, "Plan", "ligne d'ailleurs", true},
      {"gone", Case::Gone, "Plan tapé", "ligne tapée", false},
      {"saved after all", Case::SavedAfterAll, "Plan tapé", "ligne tapée", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testenv::Sandbox sandbox;
    auto st = testenv::open_store(sandbox.data());
    auto note = store::Note::create("Plan", "ligne", "");
    if (c.then != Case::Gone) ASSERT_TRUE(st.save_note(note));
    auto kept = store::keep_recovery(sandbox.data(), {note.id, "Plan tapé", "ligne tapée", "Plan", "ligne"});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->parent_path(), sandbox.data());
    struct stat sb {};
    ASSERT_EQ(::stat(kept->c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    if (c.then == Case::ChangedElsewhere)
      ASSERT_TRUE(st.change_note(note.id, [](store::Note& n) -> Result<bool> {
        n.body = "ligne d'ailleurs";
        return true;
      }));
    if (c.then == Case::SavedAfterAll)
      ASSERT_TRUE(st.change_note(note.id, [](store::Note& n) -> Result<bool> {
        n.title = "Plan tapé";
        n.body = "ligne tapée";
        return true;
      }));

    auto restored = store::restore_recoveries(st);
    ASSERT_TRUE(restored) << restored.error().message();
    ASSERT_EQ(restored->size(), 1u);
    EXPECT_EQ((*restored)[0].conflict_copy, c.copy);
    EXPECT_FALSE(fs::exists(*kept));
    auto stored = st.note(note.id).value().value();
    EXPECT_EQ(stored.title, c.note_title);
    EXPECT_EQ(stored.body, c.note_body);
    auto notes = st.notes().value();
    EXPECT_EQ(notes.size(), c.copy ? 2u : 1u);
    if (c.copy) {
      auto copy = st.note((*restored)[0].note_id).value().value();
      EXPECT_EQ(copy.title, store::conflict_copy_title("Plan tapé"));
      EXPECT_EQ(copy.body, "ligne tapée");
    }
    // Put back once only.
    EXPECT_TRUE(store::restore_recoveries(st).value().empty());
  }
}

// A data folder that takes no file: the edits go to the state folder, naming the data folder, and
// only that data folder's store takes them back.
TEST(Recovery, AFolderThatTakesNoFileKeepsThemInTheStateFolderForItsOwnStore) {
  testenv::Sandbox sandbox;
  const fs::path gone = sandbox.root() / "gone";
  auto kept = store::keep_recovery(gone, {"0b0f4c57-5c4e-4a8f-9d55-2b3c4d5e6f70", "T", "typed", "", ""});
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->parent_path(), store::recovery_fallback_dir());
  EXPECT_TRUE(kept->string().starts_with((sandbox.root() / "xdg-state" / "moravel").string()));
  {
    auto other = testenv::open_store(sandbox.root() / "another");
    EXPECT_TRUE(store::restore_recoveries(other).value().empty());
    EXPECT_TRUE(fs::exists(*kept));
  }
  auto st = testenv::open_store(gone);
  ASSERT_EQ(store::restore_recoveries(st).value().size(), 1u);
  EXPECT_EQ(st.note("0b0f4c57-5c4e-4a8f-9d55-2b3c4d5e6f70").value().value().body, "typed");
  EXPECT_FALSE(fs::exists(*kept));
}

}  // namespace

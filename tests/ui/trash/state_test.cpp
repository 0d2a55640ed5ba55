// The Trash's state object on its own, over a real store: a stand-in for the view records what
// the state asks of it and in which order, since the open note's edits must be saved before its
// note leaves the trash and told of a restore or purge only once the mirror has followed.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/testenv.hpp"
#include "ui/ground/notes_mirror.hpp"
#include "ui/ground/session_parts.hpp"
#include "ui/trash/state.hpp"

namespace {

class RecordingView final : public ui::ground::SessionHost, public ui::trash::TrashState::Host {
 public:
  explicit RecordingView(ui::ground::NotesMirror& mirror) : mirror_(mirror) {}
  std::vector<std::string> events;

  void reload() override {
    mirror_.reload();
    events.push_back("reload");
  }
  void wrote() override { events.push_back("wrote"); }
  void toast(std::string) override { events.push_back("toast"); }
  void notify(ui::ground::Changes) override { events.push_back("notify"); }
  void save_if_open_in_trash(const std::string& id) override { events.push_back("save " + id); }
  void restored_from_trash(const std::string& id) override {
    // Told after the reload: the mirror already holds the note live again.
    events.push_back(mirror_.find_note(id) ? "restored " + id : "restored before reload");
  }
  void purged_from_trash(const std::optional<std::string>& id) override {
    events.push_back("purged " + id.value_or("(looked up)"));
  }

 private:
  ui::ground::NotesMirror& mirror_;
};

class TrashStateTest : public ::testing::Test {
 protected:
  TrashStateTest() {
    auto opened = store::Store::open(sandbox.data());
    EXPECT_TRUE(opened);
    db.emplace(std::move(*opened));
    mirror.emplace(*db, work);
  }
  std::string trashed(const std::string& title) {
    auto note = store::Note::create(title, "body of " + title, "");
    EXPECT_TRUE(db->save_note(note));
    EXPECT_TRUE(db->delete_note(note.id));
    return note.id;
  }
  bool in_trash(const std::string& id) {
    auto row = db->note(id);
    return row && *row && (*row)->deleted && !(*row)->purged;
  }
  ui::trash::TrashState make_state() {
    mirror->reload();
    view.emplace(*mirror);
    return ui::trash::TrashState(ui::ground::SessionParts{*db, *mirror, work, *view}, *view);
  }

  testenv::Sandbox sandbox;
  std::optional<store::Store> db;
  ui::ground::WorkCounts work;
  std::optional<ui::ground::NotesMirror> mirror;
  std::optional<RecordingView> view;
};

TEST_F(TrashStateTest, RestoreSavesTheOpenNoteFirstAndTellsItAfterTheReload) {
  const std::string id = trashed("back");
  auto state = make_state();
  state.restore_from_trash(id);
  EXPECT_FALSE(in_trash(id));
  EXPECT_EQ(view->events,
            (std::vector<std::string>{"save " + id, "reload", "restored " + id, "wrote", "toast", "notify"}));
}

TEST_F(TrashStateTest, PurgesTouchOnlyWhatTheQuestionWasAbout) {
  const std::string asked = trashed("asked");
  const std::string other = trashed("other");
  auto state = make_state();

  // A yes for a note whose question is not open purges nothing and tells the open note nothing.
  state.ask_purge(asked);
  view->events.clear();
  state.purge_from_trash(other);
  EXPECT_TRUE(in_trash(other));
  EXPECT_EQ(view->events, std::vector<std::string>{"notify"});

  view->events.clear();
  state.purge_from_trash(asked);
  EXPECT_FALSE(in_trash(asked));
  // A purge that worked says nothing in the toast.
  EXPECT_EQ(view->events, (std::vector<std::string>{"reload", "purged " + asked, "wrote", "notify"}));

  // Emptying purges the notes the question was asked about, not one trashed after it; the open
  // note is looked up in the store since no one id was purged.
  state.ask_empty_trash();
  const std::string later = trashed("later");
  view->events.clear();
  state.empty_trash();
  EXPECT_FALSE(in_trash(other));
  EXPECT_TRUE(in_trash(later));
  EXPECT_EQ(view->events, (std::vector<std::string>{"reload", "purged (looked up)", "wrote", "toast", "notify"}));
}

}  // namespace

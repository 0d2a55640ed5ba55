// The trash screen as a person uses it, in the real window on a real store under the offscreen
// platform: rows with masked previews, restore, delete forever and empty trash with their
// questions, failures of the store reported, and the scroll position kept across redraws.
// Setting MORAVEL_SHOT_DIR saves a screenshot of the screen there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <sqlite3.h>

#include "store/secrets.hpp"
#include "support/window.hpp"
#include "ui/trash/screen.hpp"
#include "ui/trash/state.hpp"

namespace {

using ui::ground::View;

// Runs SQL on a connection of its own to the sandbox's database.
void exec_sql(const std::filesystem::path& db, const std::string& sql) {
  sqlite3* c = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &c), SQLITE_OK);
  sqlite3_busy_timeout(c, 5000);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(c, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(c);
}

class Trash : public WindowTest {
 protected:
  // A note moved to the trash before the view starts.
  store::Note trashed(const std::string& title, const std::string& body, bool confirm_secret = false) {
    auto note = store::Note::create(title, body, "");
    if (confirm_secret)
      for (const auto& c : secrets::detect(body))
        if (c.kind == secrets::CredentialKind::Secret) note.secrets.yes.push_back(secrets::fingerprint(c.value));
    EXPECT_TRUE(other->save_note(note));
    EXPECT_TRUE(other->delete_note(note.id));
    return note;
  }
  // The window on the trash, with one live note beside the trashed ones.
  void start() {
    (void)other->set_meta("lang", "en");
    add_note("Live", "still here");
    open_window(1100, 760);
    app->show_trash();
    settle();
  }
  ui::trash::TrashScreen* screen() { return window->findChild<ui::trash::TrashScreen*>(); }
  template <class T = QPushButton>
  T* find(const QString& id) {
    return WindowTest::find<T>(id);
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (auto* row : screen()->rows())
      if (row->isVisible()) out.push_back(row->row().title);
    return out;
  }
  std::size_t in_trash() { return app->store.trash()->size(); }
};

TEST_F(Trash, RowsShowTitlePreviewAndTimeWithConfirmedPasswordsMasked) {
  trashed("Bank", "account 4411\npassword: Hx7!kq92Lm\nend", /*confirm_secret=*/true);
  trashed("", "A title from the body\nsecond line");
  start();
  EXPECT_EQ(titles(), (std::vector<std::string>{"A title from the body", "Bank"}));
  const auto& bank = screen()->rows()[1]->row();
  EXPECT_EQ(bank.preview.find("Hx7!kq92Lm"), std::string::npos) << bank.preview;
  EXPECT_NE(bank.preview.find("••••••••"), std::string::npos) << bank.preview;
  EXPECT_TRUE(bank.deleted.starts_with("deleted 20")) << bank.deleted;
  EXPECT_EQ(find<QLabel>("corbeille-compte")->text(), "2 note(s)");
  EXPECT_TRUE(find("vider")->isVisible());
  EXPECT_EQ(find("vider")->text(), "Empty trash");
  EXPECT_EQ(find("restaurer-1")->text(), "Restore");
  if (const char* dir = std::getenv("MORAVEL_SHOT_DIR")) window->grab().save(QString("%1/trash.png").arg(dir));
}

TEST_F(Trash, RestoreBringsTheNoteBackAndTheEmptyStateShows) {
  auto note = trashed("Only one", "body");
  start();
  click("restaurer-0");
  EXPECT_EQ(toast(), "Note restored");
  EXPECT_FALSE(app->store.note(note.id).value()->deleted);
  EXPECT_EQ(app->mirror.notes().size(), 2u);  // reloaded
  EXPECT_TRUE(titles().empty());
  EXPECT_TRUE(find<QWidget>("corbeille-vide")->isVisible());
  EXPECT_FALSE(find("vider")->isVisible());
  EXPECT_EQ(find<QLabel>("corbeille-compte")->text(), "0 note(s)");
}

TEST_F(Trash, PurgeAsksInItsRowAndTheQuestionMovesWithTheLastClick) {
  auto older = trashed("Older", "a");
  trashed("Newer", "b");
  start();
  click("purger-0");
  EXPECT_TRUE(find("purger-oui-0")->isVisible());
  EXPECT_FALSE(find("restaurer-0")->isVisible());
  click("purger-1");  // a second row: the question moves there
  EXPECT_FALSE(find("purger-oui-0")->isVisible());
  EXPECT_TRUE(find("purger-oui-1")->isVisible());
  click("purger-non-1");
  EXPECT_FALSE(app->trash().trash_confirm());
  EXPECT_EQ(in_trash(), 2u);

  click("purger-1");
  click("purger-oui-1");
  EXPECT_FALSE(app->trash().trash_confirm());
  EXPECT_TRUE(app->store.note(older.id).value()->purged);
  EXPECT_EQ(titles(), std::vector<std::string>{"Newer"});
  EXPECT_FALSE(app->toast.shown());  // a purge that worked shows no toast
}

TEST_F(Trash, EmptyTrashAsksFirstAndCountsWhatItPurged) {
  for (const char* t : {"one", "two", "three"}) trashed(t, t);
  start();
  click("vider");
  EXPECT_EQ(find<QLabel>("vider-question")->text(), "Delete 3 note(s) forever?");
  click("vider-non");
  EXPECT_EQ(in_trash(), 3u);
  click("vider");
  click("vider-oui");
  EXPECT_EQ(toast(), "3 note(s) deleted");
  EXPECT_FALSE(app->trash().confirm_empty_trash());
  EXPECT_EQ(in_trash(), 0u);
  EXPECT_TRUE(find<QWidget>("corbeille-vide")->isVisible());
}

TEST_F(Trash, StoreFailuresAreReportedWithWhatWasDone) {
  auto a = trashed("first", "1");
  auto b = trashed("second", "2");
  auto c = trashed("third", "3");
  start();
  const auto db = sandbox.data() / "moravel.db";
  // The store refuses to bring any note back, and to purge the second note.
  exec_sql(db,
           "CREATE TRIGGER no_restore BEFORE UPDATE ON notes WHEN NEW.deleted = 0 "
           "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  exec_sql(db, "CREATE TRIGGER no_purge BEFORE UPDATE ON notes WHEN NEW.deleted = 2 AND OLD.id = '" + b.id +
                   "' BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  click("restaurer-0");
  EXPECT_TRUE(toast().starts_with("Note not restored: ")) << toast();
  EXPECT_EQ(in_trash(), 3u);

  click("vider");
  click("vider-oui");
  // Most recently trashed first: the third is purged, then the second fails.
  EXPECT_TRUE(toast().starts_with("1 note(s) deleted, then failed: ")) << toast();
  EXPECT_TRUE(app->store.note(c.id).value()->purged);
  EXPECT_FALSE(app->store.note(b.id).value()->purged);
  EXPECT_FALSE(app->store.note(a.id).value()->purged);
  EXPECT_EQ(titles(), (std::vector<std::string>{"second", "first"}));

  click("purger-0");
  click("purger-oui-0");
  EXPECT_TRUE(toast().starts_with("Note not deleted: ")) << toast();
}

TEST_F(Trash, ANoteTrashedByAnotherConnectionShowsAtTheNextRedraw) {
  trashed("here first", "a");
  start();
  auto other = std::move(*store::Store::open(sandbox.data()));
  auto note = store::Note::create("from the server", "b", "");
  ASSERT_TRUE(other.save_note(note));
  ASSERT_TRUE(other.delete_note(note.id));
  app->notify();  // a redraw, without the reload of a tick
  settle();
  EXPECT_EQ(titles(), (std::vector<std::string>{"from the server", "here first"}));
}

TEST_F(Trash, ScrollPositionSurvivesTheRefreshTick) {
  for (int i = 0; i < 40; ++i) trashed("note " + std::to_string(i), "body of the note");
  start();
  QScrollBar* bar = screen()->list()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 200);
  bar->setValue(200);
  app->refresh_tick();
  settle();
  EXPECT_EQ(bar->value(), 200);
  EXPECT_EQ(titles().size(), 40u);
}

}  // namespace

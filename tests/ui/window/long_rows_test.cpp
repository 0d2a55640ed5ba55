// Long notes another program writes are read on a worker while the window goes on answering: the
// note appears with its facts once read, a save of the open note made meanwhile is never
// overwritten by what the worker read before it, and the window closes cleanly during a read.
#include <gtest/gtest.h>

#include <QTest>
#include <QTextCursor>

#include <latch>
#include <string>

#include "support/fake_clock.hpp"
#include "support/window.hpp"
#include "ui/notes/body_fill.hpp"
#include "ui/notes/editing.hpp"
#include "ui/notes/list.hpp"
#include "ui/notes/row.hpp"
#include "ui/window/nav_rail.hpp"

namespace {

using namespace std::chrono_literals;

using ui::ground::NotesMirror;

class LongRowReads : public WindowTest {
 protected:
  LongRowReads() : WindowTest(Theme::Plain) {}
  void SetUp() override {
    open_view();
    app->screen = ui::ground::View::Notes;
    open_window(1320, 840);
  }

  // A body past the length the window reads on a worker, with two tasks and a hashtag.
  static std::string long_body(const std::string& word) {
    std::string body = "- [ ] poser le carrelage\n- [x] commander les dalles\n";
    for (int i = 0; body.size() < NotesMirror::kLongRowBytes + 4096; ++i)
      body += "ligne " + std::to_string(i) + " du " + word + (i % 100 == 0 ? " #chantier" : "") + "\n";
    return body;
  }
  // Holds the lane of long reads until the gate opens: the reads asked meanwhile wait behind.
  void hold_long_reads() {
    app->long_reads.run([this] { gate.wait(); });
  }
  store::Note stored(const std::string& id) { return other->note(id).value().value(); }
  ui::notes::NoteRow* row_of(const std::string& id) {
    for (ui::notes::NoteRow* r : find<ui::notes::NoteList>("liste")->rows())
      if (r->texts().id == id && r->isVisible()) return r;
    return nullptr;
  }
  std::optional<uint64_t> rail_count(const QString& tag) {
    for (ui::window::RailItem* item : top()->findChildren<ui::window::RailItem*>())
      if (item->label() == tag) return item->count();
    return std::nullopt;
  }
  bool filling() {
    const ui::notes::BodyFill* fill = ui::notes::BodyFill::of(*app->editing().body_input);
    return fill && fill->running();
  }
  // Opens the note with a click on its row, as a person would, and waits until it is all in.
  void open_by_row(const std::string& id) {
    ASSERT_TRUE(settle([&] { return row_of(id) != nullptr; }));
    click(row_of(id));
    ASSERT_TRUE(settle([&] { return app->current() == id && !filling(); }, 20s));
  }

  std::latch gate{1};
};

TEST_F(LongRowReads, AnotherWritersLongNoteAppearsWithItsFactsOnceReadWhileTheWindowAnswers) {
  const store::Note small = add_note("Courses", "#chantier acheter du plâtre");
  app->reload();
  const uint64_t tasks = app->counter.tasks_total, done = app->counter.tasks_done;
  hold_long_reads();
  const std::string body = long_body("journal");
  const store::Note big = add_note("Journal", body, "Maison");
  app->refresh_tick();
  settle();
  EXPECT_EQ(app->mirror.find_note(big.id), nullptr);

  // The window answers meanwhile: a note opens with a click and takes keys.
  open_by_row(small.id);
  app->editing().body_input->moveCursor(QTextCursor::End);
  QTest::keyClicks(app->editing().body_input, " vite");
  EXPECT_EQ(app->editing().body_text(), "#chantier acheter du plâtre vite");
  EXPECT_EQ(app->mirror.find_note(big.id), nullptr);

  gate.count_down();
  ASSERT_TRUE(settle([&] { return row_of(big.id) != nullptr; }, 10s));
  EXPECT_EQ(app->mirror.find_note(big.id)->body, body);
  EXPECT_EQ(row_of(big.id)->texts().tasks, (ui::notes::TaskCount{1, 2}));
  EXPECT_EQ(rail_count("chantier"), 2u);
  EXPECT_EQ(app->counter.tasks_total, tasks + 2);
  EXPECT_EQ(app->counter.tasks_done, done + 1);
  // The keys typed meanwhile are still the open note's.
  EXPECT_EQ(app->current(), small.id);
  EXPECT_EQ(app->editing().body_text(), "#chantier acheter du plâtre vite");
}

// The open long note is written by another program, its row goes to the worker and is read
// there; before that reading is taken, the window saves the note (merging both changes). The
// reading, older than the save, is dropped: the editor, the mirror and the store hold the merged
// text, each change once.
TEST_F(LongRowReads, ASaveOfTheOpenNoteMadeWhileItsRowIsReadOnTheWorkerKeepsTheNewerText) {
  FakeClock clock;
  const struct {
    const char* name;
    std::function<void()> save;
  } cases[] = {
      {"saved at once", [&] { app->editing().save_current(); }},
      {"autosaved on the worker",
       [&] {
         clock.advance(ui::notes::kAutosaveDelay);
         app->editing().finish_saves();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = long_body(c.name);
    const store::Note note = add_note("Journal", body);
    app->reload();
    app->editing().autosave_delay = clock.delay();
    open_by_row(note.id);

    store::Note theirs = stored(note.id);
    theirs.body = "de l'autre\n" + body;
    ASSERT_TRUE(other->save_note(theirs));
    app->refresh_tick();
    // Read on the worker: its answer waits, posted, until the loop runs again.
    app->long_reads.wait();
    app->editing().body_input->moveCursor(QTextCursor::End);
    QTest::keyClicks(app->editing().body_input, "xyz");
    ASSERT_EQ(app->mirror.find_note(note.id)->body, body);
    c.save();
    ASSERT_TRUE(settle([&] { return app->long_reads.idle() && !filling(); }, 20s));
    app->refresh_tick();
    ASSERT_TRUE(settle([&] { return app->long_reads.idle() && !filling(); }, 20s));

    const std::string merged = "de l'autre\n" + body + "xyz";
    EXPECT_TRUE(stored(note.id).body == merged);
    EXPECT_TRUE(app->mirror.find_note(note.id)->body == merged);
    EXPECT_TRUE(app->editing().body_text() == merged);
    EXPECT_FALSE(app->editing().dirty);
    EXPECT_EQ(app->mirror.seen_data_version(), app->store.data_version());
  }
}

TEST_F(LongRowReads, TheWindowClosesDuringALongReadAndTheNoteIsThereNextTime) {
  hold_long_reads();
  const std::string body = long_body("journal");
  const store::Note big = add_note("Journal", body);
  app->refresh_tick();
  gate.count_down();
  // The read runs or still waits as the view goes: it ends or is dropped, and its answer finds
  // no view.
  TearDown();
  settle();
  open_view();
  ASSERT_NE(app->mirror.find_note(big.id), nullptr);
  EXPECT_EQ(app->mirror.find_note(big.id)->body, body);
  EXPECT_EQ(app->mirror.facts().at(*app->mirror.facts().index_of(big.id)).tasks_total, 2u);
}

}  // namespace

// The window on a store of 10,000 notes, checked by counting the work it does rather than by
// timing it: an idle refresh tick reads nothing per note and rebuilds no row, a write by another
// connection makes the view analyse only the note that changed and read the AI points in one
// query, and the values kept between reloads equal what the store computes from scratch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "base/timeutil.hpp"
#include "remember/remember.hpp"
#include "support/window.hpp"
#include "ui/notes/logic.hpp"

namespace {

using ui::ground::WorkCounts;

constexpr int kNotes = 10000;

std::string body_of(int i) {
  std::string body = "Notes du jour " + std::to_string(i) + " #tag" + std::to_string(i % 40) + "\n";
  body += "- [ ] appeler " + std::to_string(i % 13) + (i % 3 == 0 ? " 2026-03-04" : "") + "\n- [x] fait\n";
  while (body.size() < 900) body += "quelques mots de plus pour remplir la note ";
  return body + "\n";
}

class WindowLoad : public WindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(other->batch_writes([&]() -> Status {
      for (int i = 0; i < kNotes; ++i) {
        auto note = store::Note::create("Note " + std::to_string(i), body_of(i), i % 4 == 0 ? "Travail" : "");
        if (auto r = other->save_note(note); !r) return r;
        ids.push_back(note.id);
        if (i % 5 == 0)
          if (auto r = other->set_points(note.id, "fp", {{"rappel " + std::to_string(i), "2026-03-05", "a_faire"}}); !r)
            return r;
      }
      return {};
    }));
    {
      testenv::ScopedEnv notes("MORAVEL_VIEW", "notes");
      open_view();
    }
    open_window(1320, 840);
    app->editing().open_note(ids[5]);
    settle();
  }

  std::vector<std::string> ids;
};

TEST_F(WindowLoad, IdleTicksDoNoPerNoteWork) {
  ASSERT_EQ(app->mirror.notes().size(), static_cast<std::size_t>(kNotes));
  ASSERT_EQ(app->screen, ui::ground::View::Notes);
  const WorkCounts before = app->work;
  const uint64_t statements = app->store.statements();
  const uint64_t analysed = app->mirror.facts().analysed();

  // The real 1 s refresh loop, three ticks or more.
  ASSERT_TRUE(settle([&] { return app->work.ticks >= before.ticks + 3; }));

  const WorkCounts& after = app->work;
  const uint64_t ticks = after.ticks - before.ticks;
  ASSERT_GE(ticks, 3u);
  EXPECT_GE(after.redraws - before.redraws, ticks);  // every tick redraws the screen
  EXPECT_EQ(after.reloads, before.reloads);
  EXPECT_EQ(app->mirror.facts().analysed(), analysed);
  EXPECT_EQ(after.due_rebuilds, before.due_rebuilds);
  EXPECT_EQ(after.list_filters, before.list_filters);
  EXPECT_EQ(after.row_layouts, before.row_layouts);
  EXPECT_EQ(after.rows_built, before.rows_built);
  // The data version and the vault check: a few statements a tick, none per note.
  EXPECT_LE(app->store.statements() - statements, 4 * ticks);
}

TEST_F(WindowLoad, AWriteElsewhereReloadsWithOneAnalysisAndOnePointsQuery) {
  app->search_input->setText("mots");  // a query the whole list passes, so it is searched
  settle();
  const WorkCounts before = app->work;
  const uint64_t statements = app->store.statements();
  const uint64_t analysed = app->mirror.facts().analysed();

  auto note = other->note(ids[7]).value().value();
  note.body += "- [ ] rappeler demain\n";
  ASSERT_TRUE(other->save_note(note));
  app->refresh_tick();
  settle();

  EXPECT_EQ(app->work.reloads, before.reloads + 1);
  EXPECT_EQ(app->work.change_reads, before.change_reads + 1);  // only the rows written since
  EXPECT_EQ(app->work.due_updates, before.due_updates + 1);    // only that note's due rows
  EXPECT_EQ(app->mirror.facts().analysed(), analysed + 1);     // only the note that changed
  EXPECT_EQ(app->work.list_filters, before.list_filters + 1);  // only it is searched again
  EXPECT_LE(app->work.rows_built - before.rows_built, 40u);    // rows in view at most
  EXPECT_LE(app->store.statements() - statements, 12u);        // no query per note
  ASSERT_NE(app->mirror.find_note(ids[7]), nullptr);
  EXPECT_EQ(app->mirror.find_note(ids[7])->body, note.body);
  EXPECT_EQ(app->mirror.notes().front().id, ids[7]);  // newest first
}

// What the view keeps between reloads equals what is computed from scratch: the due rows and
// badge, the hashtag counts, the word and task totals.
TEST_F(WindowLoad, KeptValuesEqualTheStoresOwn) {
  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const auto today = timeutil::today_local();
    const auto due = remember::due_items(app->store, app->mirror.notes(), today);
    EXPECT_EQ(app->mirror.due_count(), ui::ground::due_count(due, today));
    EXPECT_TRUE(app->mirror.due_items() == due);
    EXPECT_EQ(*app->mirror.known_tags(), app->store.hashtag_counts().value());
    const auto totals = ui::ground::count_totals(app->mirror.notes());
    EXPECT_EQ(app->counter.words_target, totals.words);
    EXPECT_EQ(app->counter.tasks_total, totals.tasks_total);
    EXPECT_EQ(app->counter.tasks_done, totals.tasks_done);
    std::size_t points = 0;
    for (const auto& [id, list] : app->mirror.points_cache()) {
      EXPECT_NE(app->mirror.find_note(id), nullptr);   // live notes only
      EXPECT_FALSE(list.empty());                      // and only those with points
      points += list.size();
    }
    EXPECT_EQ(points, static_cast<std::size_t>(kNotes / 5));
  };
  check("at start");

  // Another connection: a new tag, points put off and done, a note trashed.
  auto a = other->note(ids[10]).value().value();
  a.body = "#nouveau et #tag1\n- [ ] demain 9h\n";
  ASSERT_TRUE(other->save_note(a));
  ASSERT_TRUE(other->set_points(ids[15], "fp2", {{"plus tard", "2026-01-01", "suivi"}, {"fini", "", "a_faire"}}));
  ASSERT_TRUE(other->set_point_mark(store::point_key(ids[15], "plus tard"),
                                    "plus_tard:" + std::to_string(timeutil::now_ms() + 3'600'000)));
  ASSERT_TRUE(other->set_point_mark(store::point_key(ids[15], "fini"), "fait"));
  ASSERT_TRUE(other->delete_note(ids[20]));
  app->refresh_tick();
  check("after writes elsewhere");

  // The view's own save of the open note.
  app->editing().body_input->setPlainText("#autre\n- [x] tout fait\n- [ ] 2026-02-01 relire");
  app->editing().save_current();
  check("after a save");
}

}  // namespace

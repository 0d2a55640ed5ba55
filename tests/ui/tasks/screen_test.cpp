// The Tasks screen in the real window: filters, group ids, ticking (also in the note open in the
// editor while it has unsaved typing) and "Mark all done".
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>

#include "support/window.hpp"

namespace {

using ui::ground::TaskFilter;

class Tasks : public WindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(other->set_meta("lang", "fr"));
    b = add("Bravo", "- [ ] one\n- [x] two\n- [ ] three", 1000);
    a = add("Alpha", "no tasks here", 2000);  // newer: first in the list
    open_window(1320, 840);
    app->show_tasks_view();
    settle();
  }
  // A note written with that modified time.
  store::Note add(std::string title, std::string body, int64_t modified) {
    auto n = store::Note::create(std::move(title), std::move(body), "");
    n.modified = modified;
    EXPECT_TRUE(other->put_note(n));
    return n;
  }
  std::string stored_body(const std::string& id) { return other->note(id).value()->body; }

  store::Note a, b;
};

TEST_F(Tasks, GroupIdsFollowTheNoteListAndChipsFilter) {
  ASSERT_TRUE(find("groupe-1"));
  EXPECT_FALSE(find("groupe-0"));
  EXPECT_TRUE(find("t-" + b.id + "-0")->isVisible());
  EXPECT_FALSE(find("t-" + b.id + "-1") && find("t-" + b.id + "-1")->isVisible());
  EXPECT_TRUE(find("tout-" + b.id)->isVisible());
  click(find("f-faites"));
  settle();
  EXPECT_EQ(app->task_filter, TaskFilter::Done);
  EXPECT_TRUE(find("t-" + b.id + "-1")->isVisible());
  EXPECT_TRUE(find("tout-" + b.id)->isVisible());  // two open tasks, whatever the filter
  click(find("f-toutes"));
  settle();
  EXPECT_EQ(app->task_filter, TaskFilter::All);
}

TEST_F(Tasks, ClickTogglesAndMarkAllDoneToasts) {
  click(find("t-" + b.id + "-0"));
  EXPECT_EQ(stored_body(b.id), "- [x] one\n- [x] two\n- [ ] three");
  settle();
  click(find("f-toutes"));
  settle();
  // Another program adds two open tasks the screen has not shown yet: the toast counts the lines
  // the write ticked, those included.
  auto stored = other->note(b.id).value().value();
  stored.body += "\n- [ ] four\n- [ ] five";
  ASSERT_TRUE(other->save_note(stored));
  app->editing().mark_all_done(b.id);
  EXPECT_EQ(stored_body(b.id), "- [x] one\n- [x] two\n- [x] three\n- [x] four\n- [x] five");
  ASSERT_TRUE(app->toast.shown());
  EXPECT_EQ(app->toast.shown()->text, "3 tâches faites");
  app->editing().mark_all_done(b.id);
  EXPECT_EQ(app->toast.shown()->text, "Les tâches de cette note étaient déjà faites");
  settle();
  click(find("f-afaire"));
  settle();
  EXPECT_TRUE(find("taches-vide")->isVisible());
}

TEST_F(Tasks, TogglingTheOpenNoteWhileTypingKeepsTheTyping) {
  app->editing().open_note(b.id);
  QTextCursor c = app->editing().body_input->textCursor();
  c.movePosition(QTextCursor::End);
  c.insertText(" and more");  // unsaved: the autosave has not run
  app->editing().body_input->setTextCursor(c);
  ASSERT_TRUE(app->editing().dirty);
  app->show_tasks_view();  // leaving the Notes screen saves the typing
  settle();
  click(find("t-" + b.id + "-0"));
  EXPECT_EQ(stored_body(b.id), "- [x] one\n- [x] two\n- [ ] three and more");
}

TEST_F(Tasks, ALineThatMovedSinceTheDrawIsNotToggled) {
  // Another device adds a line before the click reaches a note drawn from the last reload.
  auto moved = *other->note(b.id).value();
  moved.body = "- [ ] other\n" + moved.body;
  ASSERT_TRUE(other->save_note(moved));
  app->editing().toggle_task(b.id, 0);  // line 0 of the drawn body was "- [ ] one"
  EXPECT_EQ(stored_body(b.id), moved.body);

  // The user adds a line at the top of the open note; the rows were drawn from the stored body.
  app->editing().open_note(b.id);
  QTextCursor c = app->editing().body_input->textCursor();
  c.movePosition(QTextCursor::Start);
  c.insertText("new first line\n");
  app->editing().body_input->setTextCursor(c);
  app->editing().toggle_task(b.id, 1);  // drawn: "- [ ] one" on line 1; the editor has "- [ ] other" there
  EXPECT_EQ(stored_body(b.id), "new first line\n" + moved.body);  // the typing is saved, no box flipped
}

TEST_F(Tasks, Screenshots) {
  add("Courses", "- [ ] pain demain\n- [ ] lait\n- [x] oeufs", 3000);
  app->reload();
  app->notify();
  settle();
  shot("tasks");
}

}  // namespace

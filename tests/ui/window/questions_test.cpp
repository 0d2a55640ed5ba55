// A question belongs to what it was asked about. In the real window, clicked as a person does:
// the editor's "move to trash?" asked about one note closes when the user opens another note,
// makes a new one or goes to another screen, so its "yes" can never act on what shows next; the
// Trash screen's questions close when the screen is left.
#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "store/i18n.hpp"
#include "support/window.hpp"
#include "ui/notes/list.hpp"
#include "ui/notes/row.hpp"
#include "ui/trash/state.hpp"

namespace {

class Questions : public WindowTest {
 protected:
  void SetUp() override {
    i18n::set_language("fr");
    open_window(1320, 840);
  }

 public:  // for the case table
  QWidget* row_of(const std::string& id) {
    auto* list = find<ui::notes::NoteList>("liste");
    if (!list) return nullptr;
    for (auto* row : list->rows())
      if (row->texts().id == id) return row;
    return nullptr;
  }
  bool live(const std::string& id) {
    auto note = other->note(id);
    return note && *note && !(*note)->deleted;
  }
};

TEST_F(Questions, TheTrashQuestionClosesWhenItsNoteIsLeft) {
  struct Case {
    const char* name;
    std::function<void(Questions&, const std::string& other_note)> leave;
  };
  const std::vector<Case> cases = {
      {"another note opened from the list", [](Questions& t, const std::string& a) { t.click(t.row_of(a)); }},
      {"a new note", [](Questions& t, const std::string&) { t.click("nouvelle"); }},
      {"another screen and back",
       [](Questions& t, const std::string&) {
         t.click("nav-taches");
         t.click("nav-notes");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = add_note(std::string("A ") + c.name, "première");
    auto b = add_note(std::string("B ") + c.name, "seconde");
    app->reload();
    click("nav-notes");
    click(row_of(b.id));
    ASSERT_EQ(app->current(), b.id);
    click("supprimer");
    ASSERT_TRUE(shown("question-corbeille"));

    c.leave(*this, a.id);
    redraw();
    EXPECT_FALSE(shown("question-corbeille"));
    // Had it stayed open, its yes would now trash whatever note the editor shows.
    if (shown("supprimer-oui")) click("supprimer-oui");
    EXPECT_TRUE(live(a.id));
    EXPECT_TRUE(live(b.id));
  }
}

TEST_F(Questions, TheTrashScreensQuestionsCloseWhenTheScreenIsLeft) {
  auto kept = add_note("Gardée", "reste");
  auto gone = add_note("Jetée", "corbeille");
  ASSERT_TRUE(other->delete_note(gone.id));
  app->reload();
  click("nav-corbeille");
  click("vider");
  ASSERT_TRUE(shown("vider-question"));
  click("purger-0");
  ASSERT_TRUE(app->trash().trash_confirm());
  // The search field's shortcut leaves the screen without the rail.
  app->focus_search();
  redraw();
  EXPECT_FALSE(app->trash().confirm_empty_trash());
  EXPECT_FALSE(app->trash().trash_confirm());
  // A yes reached after the question closed does nothing.
  app->trash().purge_from_trash(gone.id);
  app->trash().empty_trash();
  ASSERT_TRUE(other->note(gone.id).value().has_value());
  EXPECT_FALSE((*other->note(gone.id))->purged);
  EXPECT_TRUE(live(kept.id));
}

// "Empty the trash?" is about the notes it counted: another program trashing one more closes it
// (its count would be wrong), and a yes that comes before the screen redrew purges only those.
TEST_F(Questions, TheEmptyTrashQuestionIsAboutTheNotesItCounted) {
  auto trashed = [&](const char* title) {
    auto note = add_note(title, "corps");
    EXPECT_TRUE(other->delete_note(note.id));
    return note;
  };
  auto first = trashed("Première");
  app->reload();
  click("nav-corbeille");
  click("vider");
  ASSERT_TRUE(shown("vider-question"));
  auto second = trashed("Deuxième");
  app->refresh_tick();
  redraw();
  EXPECT_FALSE(shown("vider-question"));

  click("vider");
  ASSERT_TRUE(shown("vider-question"));
  auto third = trashed("Troisième");
  app->trash().empty_trash();
  auto purged = [&](const std::string& id) {
    auto row = other->note(id).value();
    return !row || row->purged;
  };
  EXPECT_TRUE(purged(first.id));
  EXPECT_TRUE(purged(second.id));
  EXPECT_FALSE(purged(third.id));
  EXPECT_TRUE((*other->note(third.id))->deleted);
}

}  // namespace

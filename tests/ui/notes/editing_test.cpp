// The body editor in the whole window while the program edits it: after a banner answer or a
// task click the keys land in the body at the caret; ticking, converting and splitting keep the
// caret, the scroll position and undo; a task typed just now ticks at once; the task section
// grows with its rows; the hashtag menu follows the caret.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <functional>

#include "store/i18n.hpp"
#include "support/fake_clock.hpp"
#include "support/window.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/tag_popup.hpp"

namespace {

const std::string PASSWORD = "Tr0ub4dour&3";

std::string numbered_lines(int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) out += "ligne " + std::to_string(i) + "\n";
  return out;
}

class Editing : public WindowTest {
 public:  // the verbs are used by the cases' lambdas
  Editing() { i18n::set_language("fr"); }

  std::optional<store::Note> stored(const std::string& id) {
    auto n = other->note(id);
    return n && *n ? std::optional<store::Note>(**n) : std::nullopt;
  }
  int64_t top_revision() {
    auto r = other->top_revisions();
    return r ? r->first : -1;
  }
  std::size_t live_notes() {
    auto all = other->notes();
    return all ? all->size() : 0;
  }
  FakeClock clock;  // for the tests that set it as the autosave's delay

  // The whole window, active, with the note open and the keyboard in its body.
  void start(const std::string& open_id, int width = 1320, int height = 840) {
    open_view();
    i18n::set_language("fr");
    open_window(width, height);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    app->editing().open_note(open_id);
    settle();
    body()->setFocus(Qt::MouseFocusReason);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), body());
  }
  // The split banner and dividers wait three minutes on the view's clock.
  void three_minutes_later() {
    const auto t = app->editing().opened_at;
    app->clock = [t] { return t + std::chrono::seconds(200); };
    app->refresh_tick();
    settle();
  }

  ui::notes::BodyEditor* body() { return dynamic_cast<ui::notes::BodyEditor*>(app->editing().body_input.data()); }
  // Types into whatever holds the keyboard focus, as a person would ("\n" is the Return key).
  void type(const QString& keys) {
    const QStringList lines = keys.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
      QWidget* focused = QApplication::focusWidget();
      ASSERT_NE(focused, nullptr);
      if (i > 0) QTest::keyClick(focused, Qt::Key_Return);
      if (!lines[i].isEmpty()) QTest::keyClicks(focused, lines[i]);
    }
    settle();
  }
  void undo() {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, Qt::Key_Z, Qt::ControlModifier);
    settle();
  }
  // The caret as (line, column) of the editor's text.
  std::pair<int, int> caret() {
    const QTextCursor c = body()->textCursor();
    return {c.blockNumber(), c.positionInBlock()};
  }
  void put_caret(int line, int column) {
    QTextCursor c(body()->document()->findBlockByNumber(line));
    c.setPosition(c.position() + column);
    body()->setTextCursor(c);
  }
  int scroll() { return body()->verticalScrollBar()->value(); }
};

// ---- The keyboard after a banner answer

struct BannerCase {
  const char* name;
  std::string body;   // stored before the note opens
  const char* typed;  // typed by the user before answering
  const char* button;
  std::string expected;    // the body after answering and typing "abc"
  bool pasted = false;     // the pasted-picture banner is up
  bool split_due = false;  // three minutes have passed
};

TEST_F(Editing, AfterEveryBannerAnswerTheKeysGoToTheBodyAtTheCaret) {
  const std::string mixed = "# Réunion #travail\nordre du jour\n\n# Courses #courses\npain";
  const std::vector<BannerCase> cases = {
      {"convert", "", "- lait\n- pain\n- oeufs", "b-puces-oui", "- [ ] lait\n- [ ] pain\n- [ ] oeufsabc"},
      {"keep bullets", "", "- lait\n- pain\n- oeufs", "b-puces-non", "- lait\n- pain\n- oeufsabc"},
      {"hide password", "mot de passe : " + PASSWORD, "\nwifi", "b-mdp-oui",
       "mot de passe : " + PASSWORD + "\nwifiabc"},
      {"not a password", "mot de passe : " + PASSWORD, "\nwifi", "b-mdp-non",
       "mot de passe : " + PASSWORD + "\nwifiabc"},
      {"no scribble", "photo", " du jour", "b-image-non", "photo du jourabc", /*pasted=*/true},
      {"split later", mixed, " frais", "b-sujets-non", mixed + " fraisabc", false, /*split_due=*/true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = add_note("Note", c.body);
    start(n.id);
    body()->moveCursor(QTextCursor::End);
    type(QString::fromStdString(c.typed));
    if (c.pasted) app->editing().pasted_image = "ab12";
    app->notify();
    if (c.split_due) three_minutes_later();
    settle();
    const std::size_t notes_before = live_notes();
    click(c.button);
    EXPECT_EQ(QApplication::focusWidget(), body());
    type("abc");
    type(" ");
    EXPECT_EQ(app->editing().body_text(), c.expected + " ");
    EXPECT_EQ(live_notes(), notes_before);  // no key reached the new-note button
    TearDown();
  }
}

TEST_F(Editing, AfterASplitTheKeysGoToTheKeptSectionAtTheCaret) {
  auto n = add_note("Mélange", "# Réunion #travail\nordre du jour\n\n# Courses #courses\npain");
  add_note("Liste", "#courses du mois", "Maison");
  start(n.id);
  three_minutes_later();
  put_caret(1, 5);  // "ordre| du jour"
  click("b-sujets-oui");
  EXPECT_EQ(QApplication::focusWidget(), body());
  type("abc");
  EXPECT_EQ(app->editing().body_text(), "# Réunion #travail\nordreabc du jour");
}

// ---- The keyboard after a task click

struct TaskClickCase {
  const char* name;
  std::function<void(Editing&, const store::Note&)> tick;
  std::string expected;  // the body after the tick and typing "abc"
};

TEST_F(Editing, AfterATaskClickTheKeysGoToTheBodyAtTheCaret) {
  const std::string text = "courses\n- [ ] pain demain\n- [ ] lait demain\nfin";
  const std::vector<TaskClickCase> cases = {
      {"task row", [](Editing& t, const store::Note&) { t.click("tache-note-1"); },
       "courses\n- [x] pain demain\n- [ ] lait demain\nfiabcn"},
      {"mark all done", [](Editing& t, const store::Note&) { t.click("tout-cocher-note"); },
       "courses\n- [x] pain demain\n- [x] lait demain\nfiabcn"},
      {"due view",
       [](Editing& t, const store::Note&) {
         t.click("onglet-echeances");
         t.click("echeance-case-0");
       },
       "courses\n- [x] pain demain\n- [ ] lait demain\nfiabcn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = add_note("Note", text);
    start(n.id);
    put_caret(3, 2);
    c.tick(*this, n);
    EXPECT_EQ(QApplication::focusWidget(), body());
    type("abc");
    EXPECT_EQ(app->editing().body_text(), c.expected);
    TearDown();
  }
}

TEST_F(Editing, ATickOnTheTasksScreenKeepsTheOpenNotesCaret) {
  auto n = add_note("Note", "courses\n- [ ] pain\nfin");
  start(n.id);
  put_caret(2, 2);
  app->show_tasks_view();
  settle();
  click(QString::fromStdString("t-" + n.id + "-1"));
  EXPECT_EQ(stored(n.id)->body, "courses\n- [x] pain\nfin");
  EXPECT_NE(QApplication::focusWidget(), body());  // hidden: the keys never reach it
  EXPECT_EQ(caret(), std::make_pair(2, 2));
  EXPECT_TRUE(body()->document()->isUndoAvailable());
}

// ---- Caret, scroll and undo after an edit the program makes

struct EditCase {
  const char* name;
  std::string body;
  int caret_line, caret_column;
  int scroll_lines;
  std::function<void(Editing&)> act;
  std::string after;  // what is stored after the edit
  std::pair<int, int> caret_after;
  int64_t writes = 1;    // rows written: the note, and the notes a split makes
  bool undoable = true;  // Ctrl+Z takes the edit back (a split's sections live elsewhere)
};

TEST_F(Editing, TickConvertAndSplitKeepCaretScrollAndUndo) {
  const std::string tail = numbered_lines(4, 60);
  const std::vector<EditCase> cases = {
      {"tick",
       "titre\n- [ ] un\n- [ ] deux\n" + tail + "fin",
       40,
       3,
       20,
       [](Editing& t) { t.click("tache-note-2"); },
       "titre\n- [ ] un\n- [x] deux\n" + tail + "fin",
       {40, 3}},
      {"convert",
       "titre\n- a\n- b\n- c\n" + tail + "fin",
       40,
       3,
       20,
       [](Editing& t) { t.click("b-puces-oui"); },
       "titre\n- [ ] a\n- [ ] b\n- [ ] c\n" + tail + "fin",
       {40, 3}},
      // The caret on a converted line moves with the text inserted before it.
      {"convert, caret on the run",
       "titre\n- a\n- b\n- c\n" + tail + "fin",
       2,
       3,
       0,
       [](Editing& t) { t.click("b-puces-oui"); },
       "titre\n- [ ] a\n- [ ] b\n- [ ] c\n" + tail + "fin",
       {2, 7}},
      {"split",
       "# Un #travail\n" + numbered_lines(1, 60) + "\n# Deux #courses\nla suite\n",
       30,
       4,
       10,
       [](Editing& t) {
         t.three_minutes_later();
         t.click("b-sujets-oui");
       },
       "# Un #travail\n" + numbered_lines(1, 60).substr(0, numbered_lines(1, 60).size() - 1),
       {30, 4},
       2,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    add_note("Liste", "#courses du mois", "Maison");
    auto n = add_note("Note", c.body);
    start(n.id, 1320, 700);
    app->editing().autosave_delay = clock.delay();
    put_caret(c.caret_line, c.caret_column);
    body()->verticalScrollBar()->setValue(c.scroll_lines);
    settle();
    const int scrolled = scroll();
    ASSERT_EQ(scrolled, c.scroll_lines);
    const int64_t rev = top_revision();

    c.act(*this);
    EXPECT_EQ(stored(n.id)->body, c.after);
    EXPECT_EQ(caret(), c.caret_after);
    EXPECT_EQ(scroll(), scrolled);
    EXPECT_FALSE(app->editing().dirty);
    // Saved once, at once; the autosave that follows finds nothing to do, and a reload (another
    // note written elsewhere) leaves the text, its caret and its undo alone.
    EXPECT_EQ(top_revision(), rev + c.writes);
    clock.advance(ui::notes::kAutosaveDelay);
    settle();
    EXPECT_EQ(top_revision(), rev + c.writes);
    add_note("Ailleurs", "autre");
    const uint64_t reloads = app->work.reloads;
    app->refresh_tick();
    settle();
    EXPECT_GT(app->work.reloads, reloads);
    EXPECT_EQ(stored(n.id)->body, c.after);
    EXPECT_EQ(caret(), c.caret_after);
    EXPECT_EQ(body()->document()->isUndoAvailable(), c.undoable);
    if (!c.undoable) {
      TearDown();
      continue;
    }

    // One Ctrl+Z takes the whole edit back, and that is saved like any edit.
    ASSERT_EQ(QApplication::focusWidget(), body());
    undo();
    EXPECT_EQ(app->editing().body_text(), c.body);
    EXPECT_TRUE(app->editing().dirty);
    clock.advance(ui::notes::kAutosaveDelay);
    ASSERT_TRUE(settle([&] { return !app->editing().dirty; }));  // the autosave
    EXPECT_EQ(stored(n.id)->body, c.body);
    TearDown();
  }
}

// After a split, Ctrl+Z never brings back into the note the sections that now are notes of their
// own; what was typed before stays typed.
TEST_F(Editing, UndoAfterASplitLeavesTheSectionsInTheirOwnNotes) {
  add_note("Liste", "#courses du mois", "Maison");
  auto n = add_note("Mélange",
                    "# Réunion #travail\nordre du jour\n\n# Courses #courses\npain\n\n# Voyage #vacances\nbillets");
  start(n.id);
  put_caret(1, 13);
  type(" demain");
  three_minutes_later();
  click("b-sujets-oui");
  const std::string kept = "# Réunion #travail\nordre du jour demain";
  ASSERT_EQ(stored(n.id)->body, kept);
  ASSERT_EQ(live_notes(), 4u);
  undo();
  undo();
  ASSERT_TRUE(settle([&] { return !app->editing().dirty; }));  // saved, had anything changed
  EXPECT_EQ(app->editing().body_text(), kept);
  EXPECT_EQ(stored(n.id)->body, kept);
  auto all = other->notes();
  ASSERT_TRUE(all);
  for (const char* moved : {"pain", "billets"}) {
    const auto holding = std::count_if(
        all->begin(), all->end(), [&](const store::Note& note) { return note.body.find(moved) != std::string::npos; });
    EXPECT_EQ(holding, 1) << moved;
  }
}

// ---- A change made by another process to the open, idle note

TEST_F(Editing, AnOutsideChangeToTheIdleOpenNoteKeepsCaretScrollAndUndo) {
  auto n = add_note("Note", "titre\n" + numbered_lines(1, 80) + "fin");
  start(n.id, 1320, 700);
  put_caret(40, 3);
  type("X");  // "ligXne 40"
  app->editing().save_current();
  body()->verticalScrollBar()->setValue(20);
  settle();
  const int scrolled = scroll();
  const QString first_in_view = body()->first_visible_block().text();

  // Another process puts a line above, a task at the end and a new title.
  auto changed = *stored(n.id);
  changed.title = "Note du jour";
  changed.body = "en tête\n" + changed.body + "\n- [ ] tâche";
  ASSERT_TRUE(other->save_note(changed));
  app->refresh_tick();
  settle();

  EXPECT_EQ(app->editing().body_text(), changed.body);
  EXPECT_EQ(app->editing().title_input->text(), "Note du jour");
  EXPECT_FALSE(app->editing().dirty);
  EXPECT_EQ(caret(), std::make_pair(41, 4));
  EXPECT_EQ(body()->first_visible_block().text(), first_in_view);
  EXPECT_EQ(scroll(), scrolled + 1);
  EXPECT_TRUE(body()->document()->isUndoAvailable());
  EXPECT_EQ(QApplication::focusWidget(), body());
  type("Y");
  EXPECT_EQ(body()->document()->findBlockByNumber(41).text(), "ligXYne 40");
}

// ---- A task typed just now

TEST_F(Editing, ATaskTypedJustNowTicksAtTheFirstClick) {
  auto n = add_note("Note", "à faire");
  start(n.id);
  body()->moveCursor(QTextCursor::End);
  type("\n- [ ] urgente");
  ASSERT_TRUE(app->editing().dirty);  // not saved yet: the click comes within half a second
  click("tache-note-1");
  EXPECT_EQ(stored(n.id)->body, "à faire\n- [x] urgente");
  EXPECT_EQ(app->editing().body_text(), "à faire\n- [x] urgente");
  EXPECT_EQ(QApplication::focusWidget(), body());
}

// ---- The task section's height

TEST_F(Editing, TheTaskSectionPlacesItsRowsAnewWhenTheirKindsChangeAtTheSameCount) {
  // Three tasks, one pending: the count and three rows. Two pending: the count, two rows and the
  // mark-all row, as many rows of other kinds.
  auto n = add_note("Note", "- [x] a\n- [x] b\n- [ ] c");
  start(n.id);
  settle();
  body()->selectAll();
  type("- [ ] a\n- [ ] b");
  settle();
  auto* all = find("tout-cocher-note");
  ASSERT_NE(all, nullptr);
  ASSERT_TRUE(all->isVisible());
  EXPECT_EQ(all->height(), all->sizeHint().height());
  auto* last = find("tache-note-1");
  ASSERT_NE(last, nullptr);
  EXPECT_GE(all->y(), last->y() + last->height());
}

TEST_F(Editing, TheTaskSectionGrowsWithItsRowsUpTo180) {
  struct Case {
    const char* name;
    std::function<void(Editing&)> add_tasks;
    bool capped;
  };
  const std::vector<Case> cases = {
      {"typed", [](Editing& t) { t.type("\n- [ ] deux\n- [ ] trois"); }, false},
      {"converted",
       [](Editing& t) {
         t.type("\n- a\n- b\n- c");
         t.click("b-puces-oui");
       },
       false},
      {"many typed",
       [](Editing& t) {
         for (int i = 0; i < 12; ++i) t.type(QString("\n- [ ] tache %1").arg(i));
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = add_note("Note", "- [ ] un");
    start(n.id);
    auto* section = find<QScrollArea>("place-taches");
    ASSERT_NE(section, nullptr);
    const int first = section->height();
    body()->moveCursor(QTextCursor::End);
    c.add_tasks(*this);
    settle();
    auto* all = find("tout-cocher-note");
    ASSERT_NE(all, nullptr);
    ASSERT_TRUE(all->isVisible());
    if (c.capped) {
      EXPECT_EQ(section->height(), 180);
    } else {
      EXPECT_GT(section->height(), first);
      EXPECT_LE(section->height(), 180);
      EXPECT_EQ(section->verticalScrollBar()->maximum(), 0);  // every row in view, no scroll bar
      const QRect shown = QRect(all->mapTo(section->viewport(), QPoint(0, 0)), all->size());
      EXPECT_TRUE(section->viewport()->rect().contains(shown));
    }
    TearDown();
  }
}

// ---- The hashtag menu and the caret

TEST_F(Editing, TheHashtagMenuClosesWhenAClickMovesTheCaretAway) {
  add_note("Un", "#projet");
  auto n = add_note("Brouillon", "début\nsuite");
  start(n.id);
  body()->moveCursor(QTextCursor::End);
  type(" #pro");
  auto* completer = body()->completer();
  ASSERT_TRUE(settle([&] { return completer->is_open(); }));
  // A click at the start of the first line.
  const QRect first_line = body()->cursorRect(QTextCursor(body()->document()->firstBlock()));
  click(body()->viewport(), first_line.center() + QPoint(1, 0));
  settle();
  EXPECT_FALSE(completer->is_open());
  EXPECT_EQ(caret().first, 0);
  QTest::keyClick(body(), Qt::Key_Return);
  settle();
  EXPECT_EQ(app->editing().body_text(), "\ndébut\nsuite #pro");
}

TEST_F(Editing, AClickBeforeTheMenuOpensDropsIt) {
  add_note("Un", "#projet");
  auto n = add_note("Brouillon", "#projet ici\nsuite");
  start(n.id);
  body()->moveCursor(QTextCursor::End);
  type(" #pr");
  // Within the wait, a click inside another hashtag ("#proj|et").
  QTextCursor inside(body()->document()->firstBlock());
  inside.setPosition(5);
  click(body()->viewport(), body()->cursorRect(inside).center());
  // The wait before the menu opens is over: the click dropped it, or the menu opened.
  auto* wait = body()->completer()->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(wait, nullptr);
  ASSERT_TRUE(settle([&] { return !wait->isActive(); }));
  EXPECT_FALSE(body()->completer()->is_open());
}

}  // namespace

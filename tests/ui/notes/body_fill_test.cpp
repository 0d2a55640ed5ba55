// A long text comes into the body editor in slices between events (a note opened, a paste,
// another writer's rewrite): what is typed and clicked meanwhile is kept where it was typed, no
// save takes the part already in for the note's text, leaving the note or another writer's
// change meanwhile does the right thing, and a paste or a rewrite is one undo step.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <cstring>
#include <functional>
#include <string>

#include "store/i18n.hpp"
#include "support/pointer.hpp"
#include "support/window.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/body_fill.hpp"
#include "ui/notes/list.hpp"
#include "ui/notes/row.hpp"

namespace {

using namespace std::chrono_literals;

// Two long texts the same, or where they part and how long each is.
::testing::AssertionResult same(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t from = at < 30 ? 0 : at - 30;
  return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size() << " were expected, parting at "
                                       << at << ": \"" << got.substr(from, 60) << "\" for \"" << want.substr(from, 60)
                                       << "\"";
}

class SlicedText : public WindowTest {
 public:  // the verbs are used by the cases' lambdas
  SlicedText() : WindowTest(Theme::Plain) { i18n::set_language("fr"); }

  // Lines of a long note, a hashtag now and then: several slices long.
  static std::string long_text(int lines = 20000, const std::string& word = "journal") {
    std::string out;
    for (int i = 0; i < lines; ++i) {
      out += "ligne " + std::to_string(100000 + i) + " du " + word + (i % 40 == 3 ? " #suivi" : "");
      if (i + 1 < lines) out += '\n';
    }
    return out;
  }

  void start() {
    open_view();
    app->screen = ui::ground::View::Notes;
    open_window(1320, 840);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  store::Note stored(const std::string& id) { return other->note(id).value().value(); }
  ui::notes::BodyEditor* body() { return dynamic_cast<ui::notes::BodyEditor*>(app->editing().body_input.data()); }
  ui::notes::BodyFill* fill() { return ui::notes::BodyFill::of(*app->editing().body_input); }
  bool filling() { return fill() && fill()->running(); }
  std::string shown() { return ui::notes::editor_utf8(*app->editing().body_input); }

  // What is posted now (the redraw, layouts) without the timers the slices come by.
  static void posted_only() {
    for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents();
  }
  // Clicks the note's row in the list, as a person would, and lets the window draw the editor;
  // the note is still coming in.
  void click_row(const std::string& id) {
    ui::notes::NoteRow* row = nullptr;
    ASSERT_TRUE(settle([&] {
      for (ui::notes::NoteRow* r : find<ui::notes::NoteList>("liste")->rows())
        if (r->texts().id == id && r->isVisible()) row = r;
      return row != nullptr;
    }));
    ASSERT_TRUE(pointer::click(row));
    posted_only();
  }
  // A note added while the window runs, shown in the list and opened with a click on its row.
  store::Note open_new(const std::string& title, const std::string& body) {
    const store::Note note = add_note(title, body);
    app->reload();
    app->notify();
    click_row(note.id);
    return note;
  }
  // Clicks at the end of a line of the body (its right end, past the line's last letter).
  void click_line_end(int line) {
    const QTextBlock block = body()->document()->findBlockByNumber(line);
    ASSERT_TRUE(block.isValid());
    const QRectF r = body()->block_rect(block);
    ASSERT_TRUE(pointer::click(body()->viewport(), QPoint(body()->viewport()->width() - 8, int(r.center().y()))));
  }
  void keys(const QString& text) { QTest::keyClicks(app->editing().body_input, text); }
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(app->editing().body_input, k, m); }
  // Waits until the last slice is in and the note is stored as expected (the test then says how
  // it differs when it is not).
  void all_in(const std::string& id, const std::string& expected) {
    (void)settle(
        [&] { return !filling() && !app->editing().dirty && stored(id).body == expected && shown() == expected; }, 20s);
  }
  std::string line_end_typed(const std::string& text, int line, const std::string& typed) {
    std::size_t at = 0;
    for (int i = 0; i <= line; ++i) at = text.find('\n', at + (i ? 1 : 0));
    return text.substr(0, at) + typed + text.substr(at);
  }
};

// A long note opened with a click comes in while the person already works in it: a click and
// keys in the part shown, Ctrl+End, or keys at once; the text is whole and in the right order at
// the end, the stored note gets every key and never a part of the note.
TEST_F(SlicedText, KeysAndClicksWhileALongNoteOpensLandWhereTheyWereMadeAndAreStored) {
  const std::string text = long_text();
  struct Case {
    const char* name;
    std::function<void(SlicedText&)> act;
    std::string expected;
    std::size_t caret;  // bytes of the expected text before the caret
  };
  const Case cases[] = {
      {"a click at the end of line 3, then keys",
       [](SlicedText& t) {
         t.click_line_end(2);
         t.keys("abc");
       },
       line_end_typed(text, 2, "abc"), line_end_typed(text, 2, "abc").find("abc") + 3},
      {"keys at once, at the start", [](SlicedText& t) { t.keys("abc"); }, "abc" + text, 3},
      {"Ctrl+End goes to the end of the whole note",
       [](SlicedText& t) {
         t.key(Qt::Key_End, Qt::ControlModifier);
         t.keys("fin");
       },
       text + "fin", text.size() + 3},
  };
  add_note("Petite", "une petite note");
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const store::Note note = open_new(c.name, text);
    ASSERT_EQ(app->current(), note.id);
    ASSERT_TRUE(filling());
    c.act(*this);
    // What the note's text is, whole, while its end is still to come.
    EXPECT_TRUE(same(app->editing().body_text(), c.expected));
    all_in(note.id, c.expected);
    EXPECT_TRUE(same(shown(), c.expected));
    EXPECT_TRUE(same(stored(note.id).body, c.expected));
    EXPECT_EQ(body()->cursor_byte(), c.caret);
    // Undo may take the keys back, never a part of the note.
    for (int i = 0; i < 10 && body()->document()->isUndoAvailable(); ++i) key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(shown() == c.expected || shown() == text);
  }
}

// What is typed while a long note comes in is not read whole at each key: the task section and
// the suggestions read it once the note is in, and then hold what was typed.
TEST_F(SlicedText, WhatIsTypedWhileALongNoteComesInReachesTheTasksAndSuggestionsOnceItIsIn) {
  const std::string text = long_text();
  add_note("Petite", "une petite note");
  start();
  const store::Note note = open_new("Longue", text);
  ASSERT_TRUE(filling());
  keys("- [ ] appeler le garage");
  key(Qt::Key_Return);
  ASSERT_TRUE(filling());
  const std::string expected = "- [ ] appeler le garage\n" + text;
  all_in(note.id, expected);
  EXPECT_TRUE(same(stored(note.id).body, expected));
  auto* count = find<QLabel>("taches-note-compte");
  ASSERT_NE(count, nullptr);
  EXPECT_TRUE(settle([&] { return count->isVisible() && count->text().endsWith(QString::fromUtf8("· 0/1")); }))
      << count->isVisible() << " " << count->text().toStdString();
  EXPECT_TRUE(settle([&] { return app->suggestions().body() == expected; }, 20s));
}

// Another writer shortens the open long note to a few lines: the editor holds the short text, the
// caret stays where it was in the lines kept, and keys typed there are stored with them.
TEST_F(SlicedText, AnotherWriterShorteningALongNoteKeepsTheCaretInTheLinesLeft) {
  const std::string text = long_text(60000);
  ASSERT_GT(text.size(), std::size_t{1} << 20);
  add_note("Petite", "une petite note");
  start();
  const store::Note note = open_new("Longue", text);
  all_in(note.id, text);
  ASSERT_FALSE(filling());
  click_line_end(1);
  const std::string kept = text.substr(0, text.find('\n', text.find('\n') + 1));
  store::Note changed = stored(note.id);
  changed.body = kept + "\nla fin";
  ASSERT_TRUE(other->save_note(changed));
  app->refresh_tick();
  ASSERT_TRUE(settle([&] { return shown() == changed.body; }));
  keys("XY");
  const std::string expected = kept + "XY\nla fin";
  all_in(note.id, expected);
  EXPECT_TRUE(same(shown(), expected));
  EXPECT_TRUE(same(stored(note.id).body, expected));
}

// Another note opened, or the window closed, while a long note comes in: the long note stays as
// stored, or gets what was typed into it; nothing of it reaches the other note.
TEST_F(SlicedText, LeavingALongNoteWhileItOpensKeepsItAsStoredOrAsTyped) {
  const std::string text = long_text();
  for (const bool typed : {false, true}) {
    for (const bool closing : {false, true}) {
      SCOPED_TRACE(std::string(typed ? "typed, " : "nothing typed, ") + (closing ? "window closed" : "note left"));
      const store::Note small = add_note("Petite", "une petite note");
      const store::Note note = add_note("Longue", text);
      start();
      click_row(note.id);
      ASSERT_TRUE(filling());
      if (typed) keys("abc");
      if (closing) {
        window->close();
      } else {
        click_row(small.id);
        ASSERT_EQ(app->current(), small.id);
        settle();
        EXPECT_FALSE(filling());
        EXPECT_EQ(shown(), "une petite note");
      }
      EXPECT_TRUE(same(stored(note.id).body, typed ? "abc" + text : text));
      EXPECT_EQ(stored(small.id).body, "une petite note");
      TearDown();
    }
  }
}

// Another writer changes a long note while it comes in: with nothing typed the window follows the
// new text; with keys typed, the two are merged once the note is whole.
TEST_F(SlicedText, AnotherWritersChangeWhileALongNoteOpensIsFollowedOrMerged) {
  const std::string text = long_text();
  const std::string theirs = long_text(20000, "registre");
  std::string theirs_at_end = text;
  theirs_at_end.replace(theirs_at_end.rfind('\n') + 1, std::string::npos, "dernière ligne changée");
  start();
  struct Case {
    const char* name;
    const char* typed;
    std::string written;
    std::string expected;
  };
  const Case cases[] = {
      {"nothing typed: the new text", "", theirs, theirs},
      {"keys at the start, their change at the end: both", "abc", theirs_at_end, "abc" + theirs_at_end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const store::Note note = open_new(c.name, text);
    ASSERT_TRUE(filling());
    keys(c.typed);
    store::Note changed = stored(note.id);
    changed.body = c.written;
    ASSERT_TRUE(other->save_note(changed));
    app->refresh_tick();
    all_in(note.id, c.expected);
    EXPECT_TRUE(same(shown(), c.expected));
    EXPECT_TRUE(same(stored(note.id).body, c.expected));
  }
}

// A long paste goes in where the caret stood, the keys typed while it comes in after it; a paste
// and another writer's long rewrite of the open note are each one undo step.
TEST_F(SlicedText, ALongPasteOrRewriteComesInAsOneUndoStepBeforeTheKeysTypedMeanwhile) {
  const std::string text = long_text();
  const std::string small = "une petite note";
  start();
  struct Case {
    const char* name;
    bool paste;  // else another writer's rewrite of the whole body
    const char* typed;
    std::string expected;
  };
  const Case cases[] = {
      {"paste", true, "", small + text},
      {"paste, then keys", true, "xyz", small + text + "xyz"},
      {"rewrite", false, "", text},
      {"rewrite, then keys", false, "xyz", text + "xyz"},
      {"rewrite before the note's line", false, "", text + "\n" + small},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const store::Note note = open_new(c.name, small);
    settle();
    click_line_end(0);
    settle();
    if (c.paste) {
      QGuiApplication::clipboard()->setText(QString::fromStdString(text));
      key(Qt::Key_V, Qt::ControlModifier);
    } else {
      // What the other writer stores: the expected text but for the keys typed meanwhile.
      store::Note changed = stored(note.id);
      changed.body = c.expected.substr(0, c.expected.size() - std::strlen(c.typed));
      ASSERT_TRUE(other->save_note(changed));
      app->refresh_tick();
      // The long row is read on a worker, whose answer is posted to the interface thread.
      app->long_reads.wait();
      posted_only();
    }
    ASSERT_TRUE(filling());
    keys(c.typed);
    EXPECT_TRUE(same(app->editing().body_text(), c.expected));
    all_in(note.id, c.expected);
    EXPECT_TRUE(same(shown(), c.expected));
    EXPECT_TRUE(same(stored(note.id).body, c.expected));
    EXPECT_EQ(body()->cursor_byte(), c.expected.size());
    // A paste's end is in view, the caret having gone along with it.
    if (c.paste) {
      EXPECT_TRUE(body()->viewport()->rect().contains(body()->cursorRect().center()));
    }
    if (*c.typed) continue;
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(same(shown(), small));
  }
}

// Ctrl+End while a long note still comes in (opened, or rewritten by another writer): nothing
// is put in at once; the window turns while the rest comes, the caret at the document's end each
// time with the keys typed meanwhile before it, and at the end those keys are the note's end,
// stored so, the caret after them and in view.
TEST_F(SlicedText, CtrlEndWhileALongNoteComesInFollowsItsEnd) {
  const std::string text = long_text(100000);
  const std::string small = "une petite note";
  start();
  for (const bool rewrite : {false, true}) {
    SCOPED_TRACE(rewrite ? "rewritten by another writer" : "opened");
    const store::Note note = open_new(rewrite ? "Réécrite" : "Ouverte", rewrite ? small : text);
    if (rewrite) {
      settle();
      click_line_end(0);
      store::Note changed = stored(note.id);
      changed.body = text;
      ASSERT_TRUE(other->save_note(changed));
      app->refresh_tick();
      // The long row is read on a worker, whose answer is posted to the interface thread.
      app->long_reads.wait();
      posted_only();
    }
    ASSERT_TRUE(filling());
    key(Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(filling());
    // A key at each turn while the rest comes, the first three turns.
    std::string typed;
    int turns = 0, off_end = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      if (!filling()) return;
      ++turns;
      if (body()->textCursor().position() != body()->document()->characterCount() - 1 || !shown().ends_with(typed))
        ++off_end;
      if (typed.size() < 3) {
        typed += static_cast<char>('x' + typed.size());
        keys(QString(typed.back()));
      }
    });
    ticker.start();
    const std::string expected = text + "xyz";
    all_in(note.id, expected);
    ticker.stop();
    EXPECT_EQ(typed, "xyz");
    EXPECT_GT(turns, 3);
    EXPECT_EQ(off_end, 0);
    EXPECT_TRUE(same(shown(), expected));
    EXPECT_TRUE(same(stored(note.id).body, expected));
    EXPECT_EQ(body()->cursor_byte(), expected.size());
    EXPECT_TRUE(body()->viewport()->rect().contains(body()->cursorRect().center()));
  }
}

}  // namespace

// Faults of the window, on the real widgets under the offscreen platform: the cursor kept when
// another connection writes while the open note holds text the editor cannot hold exactly, the
// window narrowing to the rail and the list, body lines 25 px apart with the spacer lines counted
// for them, the toast drawn as a centred chip, and the banners readable at every wide width.
// Setting MORAVEL_SHOT_DIR saves screenshots of the banners there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include "support/window.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/inlines.hpp"
#include "ui/notes/logic.hpp"

namespace {

class WindowFaults : public WindowTest {
 protected:
  // The window on the Notes screen.
  void start(int width = 1320, int height = 840) {
    {
      testenv::ScopedEnv notes("MORAVEL_VIEW", "notes");
      open_view();
    }
    open_window(width, height);
  }
};

TEST_F(WindowFaults, CursorStaysWhenAnotherConnectionWritesAndTheBodyHoldsWhatTheEditorCannot) {
  const std::vector<std::string> bodies = {
      "ligne\r\nsuite\r\nfin", "ligne\rsuite", "mot\u200Bcollé et suite", "a\u2029b et c", "fin en CR\r",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    auto open = add_note("Ouverte", body);
    auto elsewhere = add_note("Ailleurs", "texte");
    start();
    app->editing().open_note(open.id);
    settle();
    QTextCursor cursor = app->editing().body_input->textCursor();
    cursor.setPosition(3);
    app->editing().body_input->setTextCursor(cursor);
    const QString shown = app->editing().body_input->toPlainText();

    // A write to another note: the open note's inputs are left alone.
    elsewhere.body = "changé";
    ASSERT_TRUE(other->save_note(elsewhere));
    app->refresh_tick();
    settle();
    EXPECT_EQ(app->editing().body_input->textCursor().position(), 3);
    EXPECT_EQ(app->editing().body_input->toPlainText(), shown);
    EXPECT_FALSE(app->editing().dirty);

    // A write to the open note itself still reaches the editor.
    open.body = body + "\r\najout";
    ASSERT_TRUE(other->save_note(open));
    app->refresh_tick();
    settle();
    EXPECT_EQ(app->editing().body_text(), ui::notes::strip_spacers(ui::notes::plain_text_round_trip(open.body)));

    // An edit of the user is kept through a write elsewhere and saved as typed.
    app->editing().body_input->moveCursor(QTextCursor::End);
    QTest::keyClicks(app->editing().body_input, "!");
    ASSERT_TRUE(app->editing().dirty);
    elsewhere.body = "encore";
    ASSERT_TRUE(other->save_note(elsewhere));
    app->refresh_tick();
    EXPECT_TRUE(app->editing().body_text().ends_with("ajout!"));
    app->editing().save_current();
    EXPECT_EQ(other->note(open.id).value()->body, app->editing().body_text());
    TearDown();
  }
}

TEST_F(WindowFaults, WindowNarrowsToTheRailAndTheListAndBelow) {
  auto note = add_note("Une note au titre assez long pour remplir la largeur de l'éditeur", "corps\n- [ ] tâche");
  start();
  app->editing().open_note(note.id);
  settle();
  // Nothing of the wide layout asks for more than the rail (230 px) and the list (330 px) with
  // the card's 8 px margin.
  EXPECT_LE(window->minimumSizeHint().width(), 230 + 330 + 8);
  EXPECT_LE(window->minimumWidth(), 230 + 330 + 8);

  const auto [w, h] = ui::ground::window_pixels(*ui::ground::parse_size("960x800"));
  window->resize(w, h);
  settle();
  EXPECT_EQ(window->width(), 960);
  EXPECT_FALSE(app->narrow);

  window->resize(600, 800);
  settle();
  EXPECT_EQ(window->width(), 600);
  EXPECT_TRUE(app->narrow);
}

TEST_F(WindowFaults, BodyLinesAre25PxApartAndSpacersAreCountedForThem) {
  auto note = add_note("Lignes", "une\ndeux\ntrois");
  start();
  auto picture = other->add_image(note.id, png_bytes(800, 600));
  ASSERT_TRUE(picture);
  app->editing().open_note(note.id);
  settle();
  auto* body = app->editing().body_input.data();
  auto top_of_line = [&](int block) {
    QTextCursor c(body->document()->findBlockByNumber(block));
    return body->cursorRect(c).top();
  };
  EXPECT_EQ(top_of_line(1) - top_of_line(0), ui::notes::look::kBodyLineHeight);
  EXPECT_EQ(top_of_line(2) - top_of_line(1), 25);
  // A wrapped line takes 25 px a line too.
  QString long_line;
  for (int i = 0; i < 80; ++i) long_line += "mmmmmmmm ";
  body->setPlainText(long_line + "\nsuite");
  settle();
  const QTextBlock first = body->document()->firstBlock();
  ASSERT_GT(first.layout()->lineCount(), 1);
  EXPECT_EQ(top_of_line(1) - top_of_line(0), 25 * first.layout()->lineCount());
  // A key typed inside it has Qt lay the whole line out again: every line of it still stands
  // 25 px below the one before, the first and the last as the ones between.
  QTextCursor inside(first);
  inside.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, 300);
  body->setTextCursor(inside);
  QTest::keyClicks(body, "x");
  settle();
  const QTextBlock typed = body->document()->firstBlock();
  (void)body->cursorRect();
  ASSERT_GT(typed.layout()->lineCount(), 2);
  for (int i = 1; i < typed.layout()->lineCount(); ++i)
    EXPECT_EQ(typed.layout()->lineAt(i).y() - typed.layout()->lineAt(i - 1).y(), 25) << "line " << i;

  // 800 x 600 drawn 520 px wide is 390 px high: (390 + 10) / 25 = 16 lines, 15 of them spacers.
  app->editor_bounds.reset();
  EXPECT_EQ(app->editing().spacer_count(picture->id), 15u);
}

TEST_F(WindowFaults, ToastIsACentredChipWith2PxAboveAndBelowItsText) {
  start();
  app->show_toast("Note mise à la corbeille");
  app->notify();
  settle();
  auto* bar = window->findChild<QWidget*>("barre");
  auto* chip = window->findChild<QFrame*>("toast");
  auto* text = window->findChild<QLabel*>("toast-texte");
  ASSERT_TRUE(bar && chip && text);
  ASSERT_TRUE(chip->isVisible());
  EXPECT_LT(chip->height(), bar->height() - 8);
  EXPECT_EQ(text->geometry().top(), 2);
  EXPECT_EQ(chip->height() - text->geometry().bottom() - 1, 2);
  // Centred below the bar's 1 px top border.
  const int above = chip->geometry().top() - 1;
  const int below = bar->height() - chip->geometry().bottom() - 1;
  EXPECT_LE(std::abs(above - below), 1);
}

TEST_F(WindowFaults, BannersKeepTheirMessageAndButtonsReadableAtEveryWideWidth) {
  ASSERT_TRUE(other->set_meta("lang", "fr"));
  auto note = add_note("Wifi", "mot de passe : Tr0ub4dour&3\n- pain\n- lait\n- œufs");
  start();
  app->editing().open_note(note.id);
  settle();
  for (int width : {700, 760, 900, 1000, 1320}) {
    SCOPED_TRACE(width);
    window->resize(width, 840);
    settle();
    ASSERT_EQ(window->width(), width);
    for (const char* id : {"b-mdp", "b-puces"}) {
      SCOPED_TRACE(id);
      auto* box = window->findChild<QWidget*>(id);
      ASSERT_TRUE(box && box->isVisible());
      auto* message = box->findChild<QLabel*>(QString(id) + "-texte");
      ASSERT_NE(message, nullptr);
      const QRect inside = box->rect();
      // The whole message is drawn, inside its box, and no button lies over it.
      EXPECT_TRUE(inside.contains(message->geometry()));
      EXPECT_GE(message->height(), message->heightForWidth(message->width()));
      QString drawn = drawn_texts(*message).join("");
      EXPECT_EQ(drawn.remove(' '), message->text().remove(' '));
      for (auto* button : box->findChildren<QPushButton*>()) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_TRUE(inside.contains(button->geometry()));
        EXPECT_FALSE(button->geometry().intersects(message->geometry()));
        // Its label is not cut: the button is as wide as its label asks.
        EXPECT_GE(button->width(), button->sizeHint().width());
      }
      const auto buttons = box->findChildren<QPushButton*>();
      ASSERT_EQ(buttons.size(), 2);
      EXPECT_FALSE(buttons[0]->geometry().intersects(buttons[1]->geometry()));
    }
    if (const char* dir = std::getenv("MORAVEL_SHOT_DIR"))
      window->grab().save(QString("%1/banners-%2.png").arg(dir).arg(width));
  }
}

}  // namespace

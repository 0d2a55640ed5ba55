// Escape in the real window closes what lies topmost over the screen, one at a time: the scribble
// editor (as its Close button does), the photo viewer, the remembering panel, the narrow layout's
// drawer; an open hashtag completion keeps its own Escape.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "remember/remember.hpp"
#include "ui/photos/state.hpp"
#include "support/window.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/tag_popup.hpp"
#include "ui/scribble/scribble.hpp"

namespace {

using namespace std::chrono_literals;

class Escape : public WindowTest {
 protected:
  void SetUp() override { open_window(1320, 840); }
  void escape() {
    // Where a person's key goes: the focused widget, else the window.
    QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(to, Qt::Key_Escape);
    redraw();
  }
};

TEST_F(Escape, ClosesTheTopmostOverlayOneAtATime) {
  auto note = add_note("Rendez-vous", "dentiste jeudi #sante");
  ASSERT_TRUE(other->set_points(note.id, "fp", {store::Point{"Appeler le dentiste", "", "a_faire"}}));
  auto picture = *other->add_image(note.id, png_bytes(400, 300));
  app->reload();
  redraw();
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  app->editing().open_note(note.id);
  redraw();
  click("contexte-bouton");
  ASSERT_TRUE(app->ai().panel_open);
  ASSERT_TRUE(shown("contexte-boite"));
  // Nothing has the focus now (the panel's button took it away): Escape reaches the window.
  escape();
  EXPECT_FALSE(app->ai().panel_open);
  EXPECT_FALSE(shown("contexte-boite"));

  click("contexte-bouton");
  app->photos().open_photo(picture.id);
  redraw();
  ASSERT_TRUE(shown("visionneuse"));
  click("photo-gribouiller");
  ASSERT_TRUE(app->scribble().editor() && app->scribble().editor()->isVisible());
  app->scribble().editor()->drawing_zone()->setFocus();

  escape();  // the scribble editor, its drawing dropped as Close does
  EXPECT_FALSE(app->scribble().editor());
  EXPECT_TRUE(shown("visionneuse"));
  app->photos().photo_word->setFocus();
  escape();  // the viewer, from its word field
  EXPECT_FALSE(app->photos().selected_photo());
  EXPECT_FALSE(shown("visionneuse"));
  EXPECT_TRUE(app->ai().panel_open);
  escape();  // the panel
  EXPECT_FALSE(app->ai().panel_open);
  escape();  // nothing left: nothing changes
  EXPECT_EQ(app->current(), std::optional<std::string>(note.id));
  EXPECT_EQ(app->screen, ui::ground::View::Notes);
}

TEST_F(Escape, ClosesTheDrawerAndLeavesAnOpenCompletionItsOwnEscape) {
  add_note("Projet", "#projet en cours");
  auto note = add_note("Brouillon", "début");
  ASSERT_TRUE(other->set_points(note.id, "fp", {store::Point{"Relire", "", "a_faire"}}));
  app->reload();
  redraw();
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  app->editing().open_note(note.id);
  redraw();
  click("contexte-bouton");
  ASSERT_TRUE(app->ai().panel_open);

  // The completion menu over the body closes first; the panel stays.
  auto* body = dynamic_cast<ui::notes::BodyEditor*>(app->editing().body_input.data());
  ASSERT_NE(body, nullptr);
  body->setFocus();
  body->moveCursor(QTextCursor::End);
  QTest::keyClicks(body, " #pro");
  ASSERT_TRUE(settle([&] { return body->completer()->is_open(); }, 3s));
  escape();
  EXPECT_FALSE(body->completer()->is_open());
  EXPECT_TRUE(app->ai().panel_open);
  escape();
  EXPECT_FALSE(app->ai().panel_open);

  resize(520, 760);
  ASSERT_TRUE(app->narrow);
  app->narrow_back();
  redraw();
  click("menu");
  ASSERT_TRUE(app->drawer_open());
  escape();
  EXPECT_FALSE(app->drawer_open());
  EXPECT_FALSE(shown("tiroir"));
}

}  // namespace

// Escape in the real window closes what lies topmost over the screen, one at a time: the scribble
// editor (as its Close button does), the photo viewer, the remembering panel, the narrow layout's
// drawer; an open hashtag completion keeps its own Escape.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "photos/support.hpp"
#include "remember/remember.hpp"
#include "ui/notes/body_editor.hpp"
#include "ui/notes/tag_popup.hpp"
#include "ui/scribble/scribble.hpp"

namespace {

class Escape : public phototest::Window {
 protected:
  void settle() {
    for (int i = 0; i < 4; ++i) {
      view->notify();
      QApplication::processEvents();
      view->flush();
    }
  }
  void click(const char* id) {
    auto* w = find(id);
    ASSERT_TRUE(w && w->isVisible()) << id;
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
  }
  void escape() {
    // Where a person's key goes: the focused widget, else the window.
    QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(to, Qt::Key_Escape);
    settle();
  }
  bool shown(const char* id) {
    auto* w = find(id);
    return w && w->isVisible();
  }
};

TEST_F(Escape, ClosesTheTopmostOverlayOneAtATime) {
  auto note = add_note("Rendez-vous", "dentiste jeudi #sante");
  ASSERT_TRUE(other->set_points(note.id, "fp", {remember::Point{"Appeler le dentiste", "", "a_faire"}}));
  auto picture = add_picture(note);
  redraw();
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  view->open_note(note.id);
  settle();
  click("contexte-bouton");
  ASSERT_TRUE(view->ai_panel_open);
  ASSERT_TRUE(shown("contexte-boite"));
  // Nothing has the focus now (the panel's button took it away): Escape reaches the window.
  escape();
  EXPECT_FALSE(view->ai_panel_open);
  EXPECT_FALSE(shown("contexte-boite"));

  click("contexte-bouton");
  view->open_photo(picture.id);
  settle();
  ASSERT_TRUE(shown("visionneuse"));
  click("photo-gribouiller");
  ASSERT_TRUE(view->scribble && view->scribble->isVisible());
  view->scribble->drawing_zone()->setFocus();

  escape();  // the scribble editor, its drawing dropped as Close does
  EXPECT_FALSE(view->scribble);
  EXPECT_TRUE(shown("visionneuse"));
  view->photo_word->setFocus();
  escape();  // the viewer, from its word field
  EXPECT_FALSE(view->selected_photo);
  EXPECT_FALSE(shown("visionneuse"));
  EXPECT_TRUE(view->ai_panel_open);
  escape();  // the panel
  EXPECT_FALSE(view->ai_panel_open);
  escape();  // nothing left: nothing changes
  EXPECT_EQ(view->current, std::optional<std::string>(note.id));
  EXPECT_EQ(view->view, ui::app::View::Notes);
}

TEST_F(Escape, ClosesTheDrawerAndLeavesAnOpenCompletionItsOwnEscape) {
  add_note("Projet", "#projet en cours");
  auto note = add_note("Brouillon", "début");
  ASSERT_TRUE(other->set_points(note.id, "fp", {remember::Point{"Relire", "", "a_faire"}}));
  redraw();
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  view->open_note(note.id);
  settle();
  click("contexte-bouton");
  ASSERT_TRUE(view->ai_panel_open);

  // The completion menu over the body closes first; the panel stays.
  auto* body = dynamic_cast<ui::BodyEditor*>(view->body_input.data());
  ASSERT_NE(body, nullptr);
  body->setFocus();
  body->moveCursor(QTextCursor::End);
  QTest::keyClicks(body, " #pro");
  ASSERT_TRUE(QTest::qWaitFor([&] { return body->completer()->is_open(); }, 3000));
  escape();
  EXPECT_FALSE(body->completer()->is_open());
  EXPECT_TRUE(view->ai_panel_open);
  escape();
  EXPECT_FALSE(view->ai_panel_open);

  for (int i = 0; i < 5 && window->width() != 520; ++i) {
    window->resize(520, 760);
    settle();
  }
  ASSERT_TRUE(view->narrow);
  view->narrow_back();
  settle();
  click("menu");
  ASSERT_TRUE(view->drawer_open);
  escape();
  EXPECT_FALSE(view->drawer_open);
  EXPECT_FALSE(shown("tiroir"));
}

}  // namespace

// A password hidden from its banner is masked at once wherever the window draws the note: the
// note's row in the list and its rows in the due view, without waiting for another reload.
#include <gtest/gtest.h>

#include "support/qt_app.hpp"
#include "support/window.hpp"
#include "ui/notes/screen.hpp"

namespace {

const std::string kPassword = "Tr0ub4dour&3";

class PasswordAnswer : public WindowTest {
 protected:
  // Any part of the password drawn: the due rows elide the note's title.
  bool shows_password(const char* id) {
    QWidget* w = find(id);
    EXPECT_NE(w, nullptr) << id;
    return w && drawn_texts(*w).join("\n").contains(QString::fromStdString(kPassword.substr(0, 5)));
  }
};

TEST_F(PasswordAnswer, HiddenPasswordLeavesTheRowsAtOnce) {
  // No title: the row's title is the body's first line, which holds the password.
  auto note = add_note("", "mot de passe : " + kPassword + "\n- [ ] changer le code demain");
  open_screen(
      [](ui::window::Moravel& s, QWidget* p) {
        return ui::notes::make_notes_screen({s, s.editing(), s.suggestions(), s.ai(), s.photos(), s.scribble()}, p);
      },
      1100, 760);
  app->editing().open_note(note.id);
  redraw();
  ASSERT_TRUE(shows_password("liste-notes"));
  click("b-mdp-oui");
  EXPECT_FALSE(shows_password("liste-notes"));
  click("onglet-echeances");
  EXPECT_FALSE(shows_password("vue-echeances"));
}

}  // namespace

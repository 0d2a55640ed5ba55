// A password hidden from its banner is masked at once wherever the window draws the note: the
// note's row in the list and its rows in the due view, without waiting for another reload.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "store/i18n.hpp"
#include "store/secrets.hpp"
#include "store/store.hpp"
#include "support/qt_app.hpp"
#include "testenv.hpp"
#include "ui/notes/screen.hpp"
#include "ui/shell/app.hpp"

namespace {

using ui::app::Moravel;

const std::string kPassword = "Tr0ub4dour&3";

class PasswordAnswer : public ::testing::Test {
 protected:
  void SetUp() override {
    qt();
    i18n::set_language("fr");
    auto st = std::move(*store::Store::open(sandbox_.data()));
    // No title: the row's title is the body's first line, which holds the password.
    note_ = store::Note::create("", "mot de passe : " + kPassword + "\n- [ ] changer le code demain", "");
    ASSERT_TRUE(st.save_note(note_));
    view_ = std::make_unique<Moravel>(std::move(st), false);
    window_ = std::make_unique<QWidget>();
    ui::make_notes_screen(*view_, window_.get())->resize(1100, 760);
    window_->resize(1100, 760);
    window_->show();
    view_->open_note(note_.id);
    settle();
  }
  void settle() {
    for (int i = 0; i < 5; ++i) {
      QApplication::processEvents();
      view_->flush();
    }
  }
  QWidget* find(const char* name) { return window_->findChild<QWidget*>(name); }
  void click(const char* name) {
    QWidget* w = find(name);
    ASSERT_NE(w, nullptr) << name;
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settle();
  }
  // Any part of the password drawn: the due rows elide the note's title.
  bool shows_password(const char* name) {
    QWidget* w = find(name);
    EXPECT_NE(w, nullptr) << name;
    return w && drawn_texts(*w).join("\n").contains(QString::fromStdString(kPassword.substr(0, 5)));
  }

  testenv::Sandbox sandbox_;
  store::Note note_;
  std::unique_ptr<Moravel> view_;
  std::unique_ptr<QWidget> window_;
};

TEST_F(PasswordAnswer, HiddenPasswordLeavesTheRowsAtOnce) {
  ASSERT_TRUE(shows_password("liste-notes"));
  click("b-mdp-oui");
  EXPECT_FALSE(shows_password("liste-notes"));
  click("onglet-echeances");
  EXPECT_FALSE(shows_password("vue-echeances"));
}

}  // namespace

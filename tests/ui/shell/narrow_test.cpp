// The narrow window (below 700 px) as a person uses it: the header's menu and back buttons, the
// floating new-note button, the drawer over its backdrop, and the keys on a screen where nothing
// takes the focus. Setting MORAVEL_SHOT_DIR saves screenshots there: the drawer open and the
// floating button.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "store/store.hpp"
#include "support/qt_app.hpp"
#include "testenv.hpp"
#include "ui/shell/app.hpp"
#include "ui/shell/narrow.hpp"
#include "ui/shell/nav_rail.hpp"
#include "ui/shell/run.hpp"

namespace {

using ui::app::ListFilter;
using ui::app::Moravel;
using ui::app::View;

class Narrow : public ::testing::Test {
 protected:
  void SetUp() override {
    qt(/*themed=*/true);
    auto st = std::move(*store::Store::open(sandbox.data()));
    (void)st.set_meta("lang", "en");
    for (auto [title, body] : std::initializer_list<std::pair<const char*, const char*>>{
             {"Groceries", "bread, milk #home"}, {"Roadmap", "Q3 goals #work"}, {"Trip", "Lisbon #travel"}}) {
      auto note = store::Note::create(title, body, "");
      (void)st.save_note(note);
    }
    view = std::make_unique<Moravel>(std::move(st), false);
    window = std::make_unique<ui::MainWindow>(*view);
    window->show();
    resize(520);
  }
  void TearDown() override {
    window.reset();
    view.reset();
  }
  // The wide layout's minimum width may hold the first resize above the asked width.
  void resize(int width) {
    for (int i = 0; i < 5 && window->width() != width; ++i) {
      window->resize(width, 760);
      settle();
    }
    ASSERT_EQ(window->width(), width);
    settle();
  }
  void settle() {
    for (int i = 0; i < 4; ++i) {
      QApplication::processEvents();
      view->flush();
    }
  }
  template <class T = QWidget>
  T* find(const char* id) {
    return window->findChild<T*>(id);
  }
  bool shown(const char* id) {
    auto* w = find(id);
    return w && w->isVisible();
  }
  void click(QWidget* w, QPoint at = {-1, -1}) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
    QTest::mouseClick(w, Qt::LeftButton, {}, at.x() < 0 ? w->rect().center() : at);
    settle();
  }
  void click(const char* id) { click(find(id)); }
  QString title() { return find<ui::app::NarrowHeader>("entete")->title(); }

  testenv::Sandbox sandbox;
  std::unique_ptr<Moravel> view;
  std::unique_ptr<ui::MainWindow> window;
};

TEST_F(Narrow, TheLayoutSwitchesAt700WithTheHeaderAndTheFloatingButton) {
  EXPECT_TRUE(view->narrow);
  EXPECT_TRUE(shown("entete"));
  EXPECT_TRUE(shown("menu"));
  EXPECT_FALSE(shown("retour"));
  EXPECT_TRUE(shown("nouvelle-verre"));
  EXPECT_FALSE(shown("rail"));
  EXPECT_EQ(title(), "Timeline");
  EXPECT_EQ(find("entete")->height(), 52);

  resize(700);
  EXPECT_FALSE(view->narrow);
  EXPECT_FALSE(shown("entete"));
  EXPECT_FALSE(shown("nouvelle-verre"));
  EXPECT_TRUE(shown("rail"));
  resize(699);
  EXPECT_TRUE(view->narrow);
  EXPECT_TRUE(shown("entete"));
  EXPECT_FALSE(shown("rail"));
}

TEST_F(Narrow, TheFloatingButtonGlowsWhiteAllRoundAboveItsDropShadow) {
  click("menu");
  click("nav-corbeille");  // an empty screen: a plain dark background under the button
  QWidget* button = find("nouvelle-verre");
  ASSERT_TRUE(button && button->isVisible());
  const QImage shot = window->grab().toImage();
  if (const char* dir = std::getenv("MORAVEL_SHOT_DIR")) shot.save(QString("%1/narrow-button.png").arg(dir));
  const QPoint at = button->mapTo(window.get(), QPoint(0, 0));
  const int mid_x = at.x() + button->width() / 2, mid_y = at.y() + button->height() / 2;
  auto brightness = [&](int x, int y) { return qGray(shot.pixel(x, y)); };
  // Just outside each edge the white glow lights the background, also above the button where the
  // black shadow (4 px lower) hardly reaches; 40 px away the background is untouched.
  const struct {
    const char* edge;
    QPoint near, far;
  } edges[] = {
      {"top", {mid_x, at.y() - 1}, {mid_x, at.y() - 40}},
      {"left", {at.x() - 1, mid_y}, {at.x() - 40, mid_y}},
  };
  for (const auto& e : edges) {
    SCOPED_TRACE(e.edge);
    EXPECT_GE(brightness(e.near.x(), e.near.y()), brightness(e.far.x(), e.far.y()) + 8);
  }
}

TEST_F(Narrow, DrawerOpensFromTheMenuAndAReleaseOverItNavigatesAndClosesIt) {
  click("menu");
  EXPECT_TRUE(view->drawer_open);
  EXPECT_TRUE(shown("tiroir"));
  EXPECT_TRUE(shown("tiroir-fond"));
  EXPECT_TRUE(find("tiroir")->isAncestorOf(find("rail")));
  if (const char* dir = std::getenv("MORAVEL_SHOT_DIR")) window->grab().save(QString("%1/narrow-drawer.png").arg(dir));

  click("nav-corbeille");  // the rail row's own handler runs, and the drawer closes
  EXPECT_EQ(view->view, View::Trash);
  EXPECT_FALSE(view->drawer_open);
  EXPECT_FALSE(shown("tiroir"));
  EXPECT_EQ(title(), "Trash");

  click("menu");
  click("menu");  // twice: closed again
  EXPECT_FALSE(view->drawer_open);

  click("menu");
  auto* backdrop = find("tiroir-fond");
  click(backdrop, QPoint(backdrop->width() - 10, backdrop->height() / 2));  // right of the panel
  EXPECT_FALSE(view->drawer_open);

  view->show_all_notes();
  settle();
  click("menu");  // over the note list: the drawer shows the rows' soft shapes
  if (const char* dir = std::getenv("MORAVEL_SHOT_DIR"))
    window->grab().save(QString("%1/narrow-drawer-notes.png").arg(dir));
  resize(1000);  // widening closes the drawer and puts the rail beside the screen
  EXPECT_FALSE(view->drawer_open);
  EXPECT_TRUE(shown("rail"));
  EXPECT_FALSE(find("tiroir")->isAncestorOf(find("rail")));
}

TEST_F(Narrow, BackSavesTheEditAndShowsTheListAgain) {
  view->filter = ListFilter::hashtag("work");
  view->open_note(view->mirror.notes()[0].id);
  settle();
  EXPECT_TRUE(shown("retour"));
  EXPECT_FALSE(shown("menu"));
  EXPECT_FALSE(shown("nouvelle-verre"));
  EXPECT_EQ(title(), "Notes");
  QTest::keyClicks(view->title_input, " edited");
  ASSERT_TRUE(view->dirty);
  const std::string id = *view->current;

  click("retour");
  EXPECT_FALSE(view->dirty);
  EXPECT_TRUE(view->store.note(id).value()->title.ends_with(" edited"));
  EXPECT_FALSE(view->narrow_editor);
  EXPECT_TRUE(shown("menu"));
  EXPECT_TRUE(shown("nouvelle-verre"));
  EXPECT_EQ(title(), "#work");
}

TEST_F(Narrow, FloatingButtonAndKeysWorkOnAScreenWithoutFocus) {
  const std::size_t before = view->mirror.notes().size();
  click("nouvelle-verre");
  EXPECT_EQ(view->mirror.notes().size(), before + 1);
  EXPECT_TRUE(shown("retour"));  // the new note is open in the editor

  click("retour");
  view->show_timeline();
  settle();
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  settle();
  EXPECT_EQ(view->view, View::Notes);
  EXPECT_TRUE(view->search_input->hasFocus());
  view->show_timeline();
  settle();
  if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
  QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
  settle();
  EXPECT_EQ(view->mirror.notes().size(), before + 2);

  // Over the open note's editor the key brings back the list with its search field.
  ASSERT_TRUE(shown("retour"));
  const auto open = view->current;
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  settle();
  EXPECT_TRUE(view->search_input->isVisible());
  EXPECT_TRUE(view->search_input->hasFocus());
  EXPECT_TRUE(shown("menu"));
  EXPECT_EQ(view->current, open);
}

}  // namespace

// The narrow window (below the wide layout's least width) as a person uses it: the header's menu
// and back buttons, the floating new-note button, the drawer over its backdrop, and the keys on a
// screen where nothing takes the focus. Setting MORAVEL_SHOT_DIR saves screenshots there: the
// drawer open and the floating button.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "support/window.hpp"
#include "ui/window/narrow.hpp"
#include "ui/window/nav_rail.hpp"
#include "ui/window/root_layout.hpp"

namespace {

using ui::ground::ListFilter;
using ui::ground::View;

class Narrow : public WindowTest {
 protected:
  void SetUp() override {
    (void)other->set_meta("lang", "en");
    for (auto [title, body] : std::initializer_list<std::pair<const char*, const char*>>{
             {"Groceries", "bread, milk #home"}, {"Roadmap", "Q3 goals #work"}, {"Trip", "Lisbon #travel"}})
      add_note(title, body);
    open_window(520, 760);
    resize(520, 760);
  }
  QString title() { return find<ui::window::NarrowHeader>("entete")->title(); }
};

TEST_F(Narrow, TheLayoutSwitchesAtTheWideLayoutsLeastWithTheHeaderAndTheFloatingButton) {
  EXPECT_TRUE(app->narrow);
  EXPECT_TRUE(shown("entete"));
  EXPECT_TRUE(shown("menu"));
  EXPECT_FALSE(shown("retour"));
  EXPECT_TRUE(shown("nouvelle-verre"));
  EXPECT_FALSE(shown("rail"));
  EXPECT_EQ(title(), "Timeline");
  EXPECT_EQ(find("entete")->height(), 52);

  const int least = static_cast<int>(ui::window::kWideLeast);
  resize(least, 760);
  EXPECT_FALSE(app->narrow);
  EXPECT_FALSE(shown("entete"));
  EXPECT_FALSE(shown("nouvelle-verre"));
  EXPECT_TRUE(shown("rail"));
  resize(least - 1, 760);
  EXPECT_TRUE(app->narrow);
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
  EXPECT_TRUE(app->drawer_open());
  EXPECT_TRUE(shown("tiroir"));
  EXPECT_TRUE(shown("tiroir-fond"));
  EXPECT_TRUE(find("tiroir")->isAncestorOf(find("rail")));
  if (const char* dir = std::getenv("MORAVEL_SHOT_DIR")) window->grab().save(QString("%1/narrow-drawer.png").arg(dir));

  click("nav-corbeille");  // the rail row's own handler runs, and the drawer closes
  EXPECT_EQ(app->screen, View::Trash);
  EXPECT_FALSE(app->drawer_open());
  EXPECT_FALSE(shown("tiroir"));
  EXPECT_EQ(title(), "Trash");

  click("menu");
  click("menu");  // twice: closed again
  EXPECT_FALSE(app->drawer_open());

  click("menu");
  auto* backdrop = find("tiroir-fond");
  click(backdrop, QPoint(backdrop->width() - 10, backdrop->height() / 2));  // right of the panel
  EXPECT_FALSE(app->drawer_open());

  app->show_all_notes();
  settle();
  click("menu");  // over the note list: the drawer shows the rows' soft shapes
  if (const char* dir = std::getenv("MORAVEL_SHOT_DIR"))
    window->grab().save(QString("%1/narrow-drawer-notes.png").arg(dir));
  resize(1000, 760);  // widening closes the drawer and puts the rail beside the screen
  EXPECT_FALSE(app->drawer_open());
  EXPECT_TRUE(shown("rail"));
  EXPECT_FALSE(find("tiroir")->isAncestorOf(find("rail")));
}

TEST_F(Narrow, BackSavesTheEditAndShowsTheListAgain) {
  app->filter = ListFilter::hashtag("work");
  app->editing().open_note(app->mirror.notes()[0].id);
  settle();
  EXPECT_TRUE(shown("retour"));
  EXPECT_FALSE(shown("menu"));
  EXPECT_FALSE(shown("nouvelle-verre"));
  EXPECT_EQ(title(), "Notes");
  QTest::keyClicks(app->editing().title_input, " edited");
  ASSERT_TRUE(app->editing().dirty);
  const std::string id = *app->current();

  click("retour");
  EXPECT_FALSE(app->editing().dirty);
  EXPECT_TRUE(app->store.note(id).value()->title.ends_with(" edited"));
  EXPECT_FALSE(app->narrow_editor);
  EXPECT_TRUE(shown("menu"));
  EXPECT_TRUE(shown("nouvelle-verre"));
  EXPECT_EQ(title(), "#work");
}

TEST_F(Narrow, FloatingButtonAndKeysWorkOnAScreenWithoutFocus) {
  const std::size_t before = app->mirror.notes().size();
  click("nouvelle-verre");
  EXPECT_EQ(app->mirror.notes().size(), before + 1);
  EXPECT_TRUE(shown("retour"));  // the new note is open in the editor

  click("retour");
  app->show_timeline();
  settle();
  window->activateWindow();
  QApplication::setActiveWindow(window.get());
  if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  settle();
  EXPECT_EQ(app->screen, View::Notes);
  EXPECT_TRUE(app->search_input->hasFocus());
  app->show_timeline();
  settle();
  if (QWidget* f = QApplication::focusWidget()) f->clearFocus();
  QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
  settle();
  EXPECT_EQ(app->mirror.notes().size(), before + 2);

  // Over the open note's editor the key brings back the list with its search field.
  ASSERT_TRUE(shown("retour"));
  const auto open = app->current();
  QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
  settle();
  EXPECT_TRUE(app->search_input->isVisible());
  EXPECT_TRUE(app->search_input->hasFocus());
  EXPECT_TRUE(shown("menu"));
  EXPECT_EQ(app->current(), open);
}

}  // namespace

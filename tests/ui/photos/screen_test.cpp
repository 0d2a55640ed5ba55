// The Photos screen and the photo viewer on a real store: which thumbnails stand where, the
// search, the picture cache, opening the viewer, and editing a picture's words.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <filesystem>

#include "photos/support.hpp"
#include "ui/photos/state.hpp"

namespace {

using namespace std::chrono_literals;

using phototest::Window;

constexpr int64_t kDay = 86400000LL;

class Photos : public Window {
 protected:
  void show_photos() {
    app->show_photos();
    redraw();
  }
  QString count() { return find<QLabel>("photos-compte")->text(); }
  QWidget* tile(int i) {
    auto* t = find(QString("vignette-%1").arg(i));
    return t && t->isVisible() ? t : nullptr;
  }
};

TEST_F(Photos, WallShowsLivePicturesNewestFirstWithIdsTiedToTheRows) {
  auto beach = add_note("Plage", "Vacances au bord de la mer");
  auto receipt = add_note("", "Reçu du garage\nfacture 42");
  auto trashed = add_note("Vieux", "dans la corbeille");
  auto p_old = add_picture(beach, 400, 300, {"sable"}, kDay);
  auto p_new = add_picture(receipt, 300, 600, {}, 3 * kDay);
  auto p_mid = add_picture(beach, 1920, 1080, {}, 2 * kDay);
  add_picture(trashed, 200, 200, {"sable"}, 4 * kDay);
  ASSERT_TRUE(other->delete_note(trashed.id));
  // The middle picture's displayed file is gone: counted, but drawn nowhere.
  std::filesystem::remove(other->image_path(p_mid.id));

  show_photos();
  EXPECT_EQ(count(), "3 photo(s)");
  ASSERT_TRUE(tile(0));
  EXPECT_FALSE(tile(1));
  ASSERT_TRUE(tile(2));
  EXPECT_FALSE(tile(3));                        // the trashed note's picture
  EXPECT_EQ(tile(0)->size(), QSize(110, 190));  // 300 x 600 is raised to 110 px
  EXPECT_EQ(tile(2)->size(), QSize(253, 190));  // 400 x 300
  // Three days, three headings: the newest picture's day first.
  EXPECT_LT(tile(0)->geometry().y(), tile(2)->geometry().y());

  // The search: a word, a body, nothing.
  app->photos().photo_search->setText("  #SABLE ");
  redraw();
  EXPECT_EQ(count(), "1 photo(s)");
  ASSERT_TRUE(tile(0));
  app->photos().photo_search->setText("facture");
  redraw();
  EXPECT_EQ(count(), "1 photo(s)");
  app->photos().photo_search->setText("introuvable");
  redraw();
  EXPECT_EQ(count(), "0 photo(s)");
  EXPECT_FALSE(tile(0));
  EXPECT_TRUE(find("photos-vide")->isVisible());

  // Restoring the note brings its picture back.
  app->photos().photo_search->clear();
  ASSERT_TRUE(other->restore_note(trashed.id));
  redraw();
  EXPECT_EQ(count(), "4 photo(s)");
  (void)p_old;
  (void)p_new;
}

TEST_F(Photos, TheScrollStaysAcrossTheTick) {
  auto note = add_note("Album", "beaucoup de photos");
  for (int i = 0; i < 24; ++i) add_picture(note, 400, 300, {}, 1000 + i * 86400000LL);
  show_photos();
  ASSERT_TRUE(tile(0));
  auto* scroll = find<QScrollArea>("photos");
  ASSERT_TRUE(scroll);
  scroll->verticalScrollBar()->setValue(600);
  const int at = scroll->verticalScrollBar()->value();
  EXPECT_GT(at, 0);
  app->refresh_tick();
  settle();
  EXPECT_EQ(scroll->verticalScrollBar()->value(), at);
}

// The viewer's picture is decoded on a worker: until it is there the small copy stands in (or
// the backdrop alone); then the picture, and a word added afterwards decodes nothing.
TEST_F(Photos, TheViewerShowsThePictureOnceDecodedAndAWordDecodesNothing) {
  auto note = add_note("Plage", "mer");
  auto pic = add_picture(note, 400, 300);
  show_photos();
  const QColor picture(40, 120, 200);
  phototest::LaneHold hold(app->pictures().whole_lane());
  app->photos().open_photo(pic.id);
  app->flush();
  auto* viewer = find("visionneuse");
  auto* area = find("photo-image");
  ASSERT_TRUE(viewer && area);
  ASSERT_TRUE(viewer->isVisible());
  const QPoint centre = area->mapTo(viewer, area->rect().center());
  auto shown = [&] { return viewer->grab().toImage().pixelColor(centre); };
  hold.release();
  ASSERT_TRUE(settle([&] { return shown() == picture; }));
  const int decodes = app->pictures().decodes();
  app->photos().photo_word->setText("sable");
  QTest::keyClick(app->photos().photo_word, Qt::Key_Return);
  app->flush();
  EXPECT_EQ(stored(pic.id).words, (std::vector<std::string>{"sable"}));
  EXPECT_EQ(shown(), picture);
  EXPECT_EQ(app->pictures().decodes(), decodes);

  // New pixels (strokes burnt in elsewhere): the older picture stays drawn until the new one is
  // decoded (held until then), and the new one stays.
  {
    phototest::LaneHold decoding(app->pictures().whole_lane());
    ASSERT_TRUE(other->save_strokes(pic.id, {store::Stroke{0xFF0000FF, 400, false, {{0, 150}, {400, 150}}}}));
    redraw();
    EXPECT_EQ(shown(), picture);
  }
  const QColor red(255, 0, 0);
  ASSERT_TRUE(settle([&] { return shown() == red; }));
  // Once no copy is left to make, what came back last is the new picture's.
  ASSERT_TRUE(settle([&] { return app->pictures().whole_lane().idle(); }));
  settle();
  EXPECT_EQ(shown(), red);
}

TEST_F(Photos, ThumbnailClickOpensTheViewerOverEveryScreen) {
  auto note = add_note("Plage", "mer");
  auto pic = add_picture(note, 400, 300, {"mer"});
  show_photos();
  app->photos().photo_word->setText("reste");
  ASSERT_TRUE(tile(0));
  click(tile(0));
  settle();
  EXPECT_EQ(app->photos().selected_photo(), pic.id);
  auto* viewer = find("visionneuse");
  ASSERT_TRUE(viewer);
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(viewer->geometry(), window->centralWidget()->rect());
  EXPECT_TRUE(app->photos().photo_word->text().isEmpty());
  ASSERT_TRUE(settle([&] { return app->photos().photo_word->hasFocus(); }, 5s));

  // The viewer stays above another screen; the note row opens the note and closes the viewer.
  app->show_timeline();
  redraw();
  EXPECT_TRUE(viewer->isVisible());
  click(find("photo-note"));
  redraw();
  EXPECT_FALSE(app->photos().selected_photo());
  EXPECT_FALSE(viewer->isVisible());
  EXPECT_EQ(app->current(), note.id);
  EXPECT_EQ(app->screen, ui::ground::View::Notes);
}

// Closing the viewer gives the keys back to what held them under it: Page Down scrolls the wall
// again without a click.
TEST_F(Photos, AfterTheViewerClosesTheKeysGoBackToTheWall) {
  auto note = add_note("Album", "beaucoup de photos");
  for (int i = 0; i < 24; ++i) add_picture(note, 400, 300, {}, 1000 + i * kDay);
  show_photos();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  auto* scroll = find<QScrollArea>("photos");
  ASSERT_TRUE(scroll);
  ASSERT_TRUE(tile(0));
  click(tile(0));
  ASSERT_TRUE(app->photos().selected_photo());
  ASSERT_TRUE(settle([&] { return app->photos().photo_word->hasFocus(); }, 5s));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  ASSERT_FALSE(app->photos().selected_photo());
  EXPECT_TRUE(scroll->hasFocus());
  const int before = scroll->verticalScrollBar()->value();
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
  settle();
  EXPECT_GT(scroll->verticalScrollBar()->value(), before);
}

TEST_F(Photos, ViewerWithoutItsNoteHidesTheNoteRowAndCloses) {
  auto note = add_note("Plage", "mer");
  auto pic = add_picture(note);
  ASSERT_TRUE(other->delete_note(note.id));
  redraw();
  app->photos().open_photo(pic.id);
  redraw();
  EXPECT_TRUE(find("visionneuse")->isVisible());
  EXPECT_FALSE(find("photo-note")->isVisible());
  click(find("photo-fermer"));
  redraw();
  EXPECT_FALSE(find("visionneuse")->isVisible());
}

TEST_F(Photos, TypedWordsAreStoredNormalisedAndTheCrossRemovesEveryCopy) {
  auto note = add_note("Plage", "mer");
  auto pic = add_picture(note, 400, 300, {"mer"});
  redraw();
  app->photos().open_photo(pic.id);
  redraw();
  const int64_t before = revision();
  app->photos().photo_word->setText("Chat, #Rue  plage");
  QTest::keyClick(app->photos().photo_word, Qt::Key_Return);
  redraw();
  EXPECT_EQ(stored(pic.id).words, (std::vector<std::string>{"mer", "chat", "rue", "plage"}));
  EXPECT_TRUE(app->photos().photo_word->text().isEmpty());
  EXPECT_GT(revision(), before);

  // Enter with the modifier adds too; "mer" after other words is kept twice.
  app->photos().photo_word->setText("mer");
  QTest::keyClick(app->photos().photo_word, Qt::Key_Enter, Qt::ControlModifier);
  redraw();
  EXPECT_EQ(stored(pic.id).words, (std::vector<std::string>{"mer", "chat", "rue", "plage", "mer"}));
  ASSERT_TRUE(find("mot-x-4"));

  // The cross of either chip removes both.
  click(find("mot-x-4"));
  redraw();
  EXPECT_EQ(stored(pic.id).words, (std::vector<std::string>{"chat", "rue", "plage"}));
  EXPECT_FALSE(find("mot-x-3"));

  // Enter on an empty input writes the picture again, words unchanged.
  const int64_t modified = stored(pic.id).modified;
  QTest::keyClick(app->photos().photo_word, Qt::Key_Return);
  EXPECT_EQ(stored(pic.id).words, (std::vector<std::string>{"chat", "rue", "plage"}));
  EXPECT_GT(stored(pic.id).modified, modified);
}

}  // namespace

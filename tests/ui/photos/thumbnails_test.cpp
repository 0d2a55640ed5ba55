// The pictures' small copies in the real window: made on a worker while the wall, the timeline
// cards and the viewer show placeholders, kept in the user's cache folder under a name made from
// the picture file's identity, read back after a restart, made anew for new pixels, made at once
// for a picture the window stores, and never queued ahead of the viewer.
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>

#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "photos/support.hpp"
#include "ui/photos/state.hpp"
#include "ui/ground/copy_cache.hpp"

namespace {

namespace fs = std::filesystem;
using phototest::alike;
using phototest::LaneHold;
using phototest::Window;

const QColor kBlue(40, 120, 200);
const QColor kTile(0x2C, 0x2C, 0x2E);  // a tile's placeholder

class Thumbnails : public Window {
 protected:
  fs::path folder() const { return sandbox.root() / "xdg-cache" / "moravel" / "thumbnails"; }
  // The names of the small copies kept in the cache folder.
  std::set<std::string> kept() const {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder(), ec), end; !ec && it != end; it.increment(ec))
      names.insert(it->path().filename().string());
    return names;
  }
  // The name the small copy of the picture's displayed file has now.
  std::string copy_name(const std::string& id) {
    return ui::ground::small_copy_name(id, *ui::ground::file_identity(other->image_path(id))).value();
  }
  void show_photos() {
    app->show_photos();
    redraw();
  }
  QWidget* tile(int i) {
    auto* t = find(QString("vignette-%1").arg(i));
    return t && t->isVisible() ? t : nullptr;
  }
  QColor centre(QWidget* w) { return w->grab().toImage().pixelColor(w->rect().center()); }
  // The window closed and opened again on the same store and cache folder.
  void restart() {
    TearDown();
    open_window(1320, 840);
  }
};

TEST_F(Thumbnails, TheWallShowsPlaceholdersUntilCopiesAreMadeThenReadsThemBackAfterARestart) {
  auto note = add_note("Album", "trois photos");
  std::vector<store::ImageInfo> pictures;
  for (int i = 0; i < 3; ++i) pictures.push_back(add_picture(note, 400, 300, {}, 1000 + i * 86400000LL));
  {
    LaneHold hold(app->pictures().small_lane());
    show_photos();
    ASSERT_TRUE(tile(0));
    EXPECT_EQ(centre(tile(0)), kTile);  // drawn at once, without its picture
    EXPECT_EQ(app->pictures().decodes(), 0);
  }
  ASSERT_TRUE(settle([&] { return alike(centre(tile(0)), kBlue); }));
  for (int i : {1, 2}) ASSERT_TRUE(settle([&] { return alike(centre(tile(i)), kBlue); }));
  EXPECT_EQ(app->pictures().decodes(), 3);

  // One copy a picture, named after its file, of a few hundred pixels.
  std::set<std::string> names;
  for (const auto& p : pictures) names.insert(copy_name(p.id));
  ASSERT_TRUE(settle([&] { return kept() == names; }));
  EXPECT_EQ(QImageReader(QString::fromStdString((folder() / copy_name(pictures[0].id)).string())).size(),
            QSize(341, 256));
  // Nothing of them in the data folder that sync and the export carry.
  for (const auto& entry : fs::recursive_directory_iterator(sandbox.data()))
    EXPECT_FALSE(entry.path().string().ends_with(".thumb")) << entry.path();

  // Redraws and the tick decode nothing again.
  for (int i = 0; i < 3; ++i) redraw();
  app->refresh_tick();
  window->grab();
  EXPECT_EQ(app->pictures().decodes(), 3);

  restart();
  show_photos();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(settle([&] { return tile(i) && alike(centre(tile(i)), kBlue); }));
  EXPECT_EQ(app->pictures().decodes(), 0);  // read back from the cache folder
  EXPECT_EQ(kept(), names);
}

TEST_F(Thumbnails, NewPixelsGetANewCopyAndNewWordsKeepIt) {
  auto note = add_note("Plage", "mer");
  auto pic = add_picture(note, 400, 300);
  show_photos();
  ASSERT_TRUE(settle([&] { return tile(0) && alike(centre(tile(0)), kBlue); }));
  const std::string first = copy_name(pic.id);
  ASSERT_TRUE(settle([&] { return kept() == std::set<std::string>{first}; }));
  const int decodes = app->pictures().decodes();

  // New words move the modified time; the file stays, and so does its copy.
  ASSERT_TRUE(other->set_image_words(pic.id, {"sable"}));
  redraw();
  window->grab();
  EXPECT_EQ(app->pictures().decodes(), decodes);
  EXPECT_TRUE(alike(centre(tile(0)), kBlue));

  // Strokes burnt in elsewhere write another file: a new copy, and the old one goes.
  ASSERT_TRUE(other->save_strokes(pic.id, {store::Stroke{0xFF0000FF, 400, false, {{0, 150}, {400, 150}}}}));
  redraw();
  ASSERT_TRUE(settle([&] { return alike(centre(tile(0)), QColor(255, 0, 0)); }));
  const std::string second = copy_name(pic.id);
  EXPECT_NE(second, first);
  ASSERT_TRUE(settle([&] { return kept() == std::set<std::string>{second}; }));
}

// Strokes burnt in elsewhere while the copies of the older file still wait for a worker: the
// wall and the viewer get the new file's copies once the lanes move.
TEST_F(Thumbnails, APictureRewrittenWhileItsCopiesWaitGetsCopiesOfTheNewFile) {
  auto note = add_note("Plage", "mer");
  auto pic = add_picture(note, 400, 300);
  auto strokes = [&](uint32_t rgba) {
    ASSERT_TRUE(other->save_strokes(pic.id, {store::Stroke{rgba, 400, false, {{0, 150}, {400, 150}}}}));
  };
  {
    LaneHold hold(app->pictures().small_lane());
    show_photos();
    ASSERT_TRUE(tile(0));
    strokes(0xFF0000FF);
    redraw();
  }
  ASSERT_TRUE(settle([&] { return tile(0) && alike(centre(tile(0)), QColor(255, 0, 0)); }));
  ASSERT_TRUE(settle([&] { return kept() == std::set<std::string>{copy_name(pic.id)}; }));

  {
    LaneHold hold(app->pictures().whole_lane());
    app->photos().open_photo(pic.id);
    app->flush();
    strokes(0x00FF00FF);
    redraw();
  }
  auto* area = find("photo-image");
  ASSERT_TRUE(area && area->isVisible());
  ASSERT_TRUE(settle([&] { return alike(centre(area), QColor(0, 255, 0)); }));
  app->photos().close_photo();
  app->flush();
  ASSERT_TRUE(settle([&] { return tile(0) && alike(centre(tile(0)), QColor(0, 255, 0)); }));
}

// A kept copy damaged while the window was closed (cut short, zeros written into it) is made
// again at the next showing, not drawn half grey or blotched for good.
TEST_F(Thumbnails, ADamagedKeptCopyIsMadeAgain) {
  auto note = add_note("Plage", "mer");
  auto pic = add_picture(note, 400, 300);
  show_photos();
  ASSERT_TRUE(settle([&] { return tile(0) && alike(centre(tile(0)), kBlue); }));
  const fs::path copy = folder() / copy_name(pic.id);
  ASSERT_TRUE(settle([&] { return fs::exists(copy); }));
  const std::string whole = testenv::read_file(copy);

  const struct {
    const char* name;
    std::function<std::string(std::string)> damage;
  } damages[] = {
      {"cut to half", [](std::string b) { return b.substr(0, b.size() / 2); }},
      {"zeros written into it",
       [](std::string b) {
         std::fill(b.begin() + static_cast<std::ptrdiff_t>(b.size() / 3),
                   b.begin() + static_cast<std::ptrdiff_t>(b.size() / 3 + 64), '\0');
         return b;
       }},
  };
  for (const auto& d : damages) {
    TearDown();
    testenv::write_file(copy, d.damage(whole));
    open_window(1320, 840);
    show_photos();
    ASSERT_TRUE(settle([&] { return fs::exists(copy) && testenv::read_file(copy) == whole; })) << d.name;
    EXPECT_EQ(app->pictures().decodes(), 1) << d.name;
    EXPECT_TRUE(alike(centre(tile(0)), kBlue)) << d.name;
  }
}

TEST_F(Thumbnails, TheViewerIsNeverQueuedBehindTheWall) {
  auto note = add_note("Album", "photos");
  std::vector<store::ImageInfo> pictures;
  for (int i = 0; i < 12; ++i) pictures.push_back(add_picture(note, 400, 300, {}, 1000 + i * 3600000LL));
  LaneHold hold(app->pictures().small_lane());
  show_photos();
  ASSERT_TRUE(tile(0));
  // The oldest picture: the last tile (the whole picture's decoding gives its small copy too).
  app->photos().open_photo(pictures.front().id);
  app->flush();
  auto* area = find("photo-image");
  ASSERT_TRUE(area && area->isVisible());
  ASSERT_TRUE(settle([&] { return centre(area) == kBlue; }));
  // The wall's copies still wait behind the busy lane.
  app->photos().close_photo();
  app->flush();
  EXPECT_EQ(centre(tile(0)), kTile);
}

TEST_F(Thumbnails, APictureTheWindowStoresGetsItsCopyBeforeAnyShowing) {
  auto note = add_note("Captures", "avant");
  app->editing().open_note(note.id);
  redraw();
  // The picture in the note's text decodes on the other lane: held, so only the stored
  // picture's own ask makes the copy.
  LaneHold whole(app->pictures().whole_lane());
  auto* data = new QMimeData;
  data->setData("image/png", QByteArray::fromStdString(phototest::png(400, 300)));
  QGuiApplication::clipboard()->setMimeData(data);
  ASSERT_TRUE(app->editing().paste_image());
  ASSERT_TRUE(settle([&] { return app->editing().pasted_image.has_value(); }));
  const std::string id = *app->editing().pasted_image;
  ASSERT_TRUE(settle([&] { return kept() == std::set<std::string>{copy_name(id)}; }));

  // The same ask from another thread (a worker that stored a picture) is carried to the window.
  auto later = add_picture(note, 300, 200);
  std::thread([&] { app->pictures().make_small(later.id); }).join();
  ASSERT_TRUE(settle([&] { return kept() == std::set<std::string>{copy_name(id), copy_name(later.id)}; }));
}

TEST_F(Thumbnails, ATimelineCardShowsAPlaceholderUntilItsCopyIsMade) {
  auto note = add_note("Vacances", "la plage");
  add_picture(note, 400, 300);
  app->show_timeline();
  LaneHold hold(app->pictures().small_lane());
  redraw();
  auto* card = find("carte-1");
  ASSERT_TRUE(card && card->isVisible());
  // The first thumbnail's box: 84 x 64 at 14 px from the card's right and top edges.
  const QPoint inside(card->width() - 14 - 42, 14 + 32);
  auto at = [&] { return card->grab().toImage().pixelColor(inside); };
  EXPECT_EQ(at(), QColor(0x3A, 0x3A, 0x3C));
  hold.release();
  ASSERT_TRUE(settle([&] { return alike(at(), kBlue); }));
}

}  // namespace

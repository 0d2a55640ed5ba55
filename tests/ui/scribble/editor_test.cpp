// The scribble editor: its geometry, strokes drawn with the mouse recorded in picture pixels,
// and the scribble state's Done and Close on a real store.
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <filesystem>

#include "photos/support.hpp"
#include "support/pointer.hpp"
#include "store/scribble.hpp"
#include "testenv.hpp"
#include "ui/scribble/logic.hpp"
#include "ui/scribble/scribble.hpp"

namespace {

using namespace ui::scribble;

TEST(ScribbleGeometry, PictureFittedAtMostOneAndAHalfTimesAndCentred) {
  const struct {
    Rect zone;
    float cw, ch;
    float scale;
    Rect picture;
  } cases[] = {
      {{0, 0, 1000, 800}, 400, 200, 1.5f, {200, 250, 600, 300}},       // small: 1.5x, centred
      {{10, 20, 1000, 500}, 4000, 1000, 0.25f, {10, 145, 1000, 250}},  // wide: fitted to the width
      {{0, 0, 0, 0}, 800, 600, 1.0f / 800, {0, 0.125f, 1, 0.75f}},     // before the first layout
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(display_scale(c.zone, c.cw, c.ch), c.scale);
    EXPECT_EQ(picture_rect(c.zone, c.cw, c.ch), c.picture);
  }
  const Rect zone{0, 0, 1000, 800};
  EXPECT_EQ(to_canvas(zone, 400, 200, 500, 400), (std::pair<float, float>{200, 100}));
  EXPECT_EQ(to_canvas(zone, 400, 200, 0, 0), (std::pair<float, float>{0, 0}));          // left of and above
  EXPECT_EQ(to_canvas(zone, 400, 200, 999, 799), (std::pair<float, float>{400, 200}));  // right of and below
  // The highlighter "moyen" at scale 0.5 records 36 px; the pen at 2x records half its width.
  EXPECT_FLOAT_EQ(stroke_width(6, true, 0.5f), 36);
  EXPECT_FLOAT_EQ(stroke_width(6, false, 2), 3);
  EXPECT_FLOAT_EQ(stroke_width(3, false, 0), 300);
  EXPECT_FLOAT_EQ(screen_width(0.1f, 1), 1);
  EXPECT_FLOAT_EQ(screen_alpha(0xFF453AFF, true), 0.4f);
  EXPECT_EQ(active_thickness(3), 0);
  EXPECT_EQ(active_thickness(6), 1);
  EXPECT_EQ(active_thickness(12), 2);
}

TEST(ScribbleDrawing, UndoClearAndDone) {
  Drawing d;
  d.strokes = {store::Stroke{0x000000FF, 2, false, {{1, 1}}}};
  d.begin({5, 5}, 1);
  EXPECT_TRUE(d.extend({6, 6}));
  EXPECT_EQ(d.visible_strokes().size(), 2u);
  d.clear();
  d.undo();  // nothing left to undo: clear records no step
  EXPECT_TRUE(d.strokes.empty());
  ASSERT_TRUE(d.current);  // the stroke being drawn is untouched
  EXPECT_TRUE(d.end());
  EXPECT_FALSE(d.end());
  EXPECT_FALSE(d.extend({1, 1}));
  auto taken = d.take();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].points, (std::vector<std::pair<float, float>>{{5, 5}, {6, 6}}));
  EXPECT_TRUE(d.strokes.empty());
}

class Editor : public phototest::Window {
 protected:
  // Opens the editor on a fresh 400 x 200 picture of a note.
  void open() {
    note = add_note("Plan", "le plan");
    pic = add_picture(note, 400, 200);
    redraw();
    app->scribble().start(pic.id);
    redraw();
    editor = app->scribble().editor();
    ASSERT_TRUE(editor);
    zone = editor->drawing_zone();
    ASSERT_TRUE(zone->isVisible());
  }
  // A zone-local point for a picture point.
  QPoint at(float x, float y) {
    const Rect p = picture_rect(editor->zone, editor->canvas_w, editor->canvas_h);
    return QPoint(qRound(p.x - editor->zone.x + x * editor->scale()),
                  qRound(p.y - editor->zone.y + y * editor->scale()));
  }
  void drag(std::initializer_list<QPoint> points) {
    auto it = points.begin();
    pointer::press(zone, *it);
    for (++it; it != points.end(); ++it) move(*it, Qt::LeftButton);
    pointer::release(zone, *(points.end() - 1));
  }
  // A move with those buttons held (none: the release went to another program).
  void move(QPoint p, Qt::MouseButtons buttons) { pointer::move(zone, p, buttons); }
  void click(const char* id) { WindowTest::click(editor->findChild<QPushButton*>(id)); }

  store::Note note;
  store::ImageInfo pic;
  ui::scribble::Scribble* editor = nullptr;
  QWidget* zone = nullptr;
};

// The editor opens from the picture's header alone; its pixels are decoded on a worker and drawn
// once they are there.
TEST_F(Editor, OpensAtOnceAndDrawsThePictureOnceAWorkerDecodedIt) {
  note = add_note("Plan", "le plan");
  pic = add_picture(note, 400, 200);
  redraw();
  phototest::LaneHold hold(app->pictures().whole_lane());
  app->scribble().start(pic.id);
  redraw();
  editor = app->scribble().editor();
  ASSERT_TRUE(editor);
  zone = editor->drawing_zone();
  EXPECT_EQ(editor->canvas_w, 400);
  EXPECT_EQ(editor->canvas_h, 200);
  EXPECT_EQ(app->pictures().decodes(), 0);
  auto centre = [&] { return zone->grab().toImage().pixelColor(at(300, 150)); };
  const QColor picture(40, 120, 200);
  EXPECT_FALSE(phototest::alike(centre(), picture));
  hold.release();
  ASSERT_TRUE(settle([&] { return phototest::alike(centre(), picture); }));
}

TEST_F(Editor, StrokesAreRecordedInPicturePixelsClampedToThePicture) {
  open();
  EXPECT_EQ(editor->geometry(), window->centralWidget()->rect());
  const float s = editor->scale();
  EXPECT_GT(s, 0);
  EXPECT_LE(s, 1.5f);

  drag({at(10, 20), at(100, 50), at(-30, 500)});
  ASSERT_EQ(editor->drawing.strokes.size(), 1u);
  const auto& pen = editor->drawing.strokes[0];
  ASSERT_EQ(pen.points.size(), 3u);
  EXPECT_NEAR(pen.points[0].first, 10, 1);
  EXPECT_NEAR(pen.points[0].second, 20, 1);
  EXPECT_NEAR(pen.points[1].first, 100, 1);
  EXPECT_EQ(pen.points[2], (std::pair<float, float>{0, 200}));  // past the edges: clamped
  EXPECT_FLOAT_EQ(pen.width, 6 / s);
  EXPECT_EQ(pen.color, 0xFF453AFFu);
  EXPECT_FALSE(pen.highlighter);

  // Highlighter, thick, yellow: three times the width, divided by the scale.
  click("surligneur");
  click("epais");
  click("couleur-1");
  drag({at(200, 100), at(210, 100)});
  ASSERT_EQ(editor->drawing.strokes.size(), 2u);
  EXPECT_TRUE(editor->drawing.strokes[1].highlighter);
  EXPECT_FLOAT_EQ(editor->drawing.strokes[1].width, 36 / s);
  EXPECT_EQ(editor->drawing.strokes[1].color, 0xFFD60AFFu);
  // The first stroke kept its own tool.
  EXPECT_FALSE(editor->drawing.strokes[0].highlighter);

  // A release outside the window still ends the stroke; so does a move without the button.
  pointer::press(zone, at(50, 50));
  move(at(60, 60), Qt::LeftButton);
  pointer::release(zone, QPoint(-500, -500));
  EXPECT_FALSE(editor->drawing.current);
  EXPECT_EQ(editor->drawing.strokes.size(), 3u);
  pointer::press(zone, at(70, 70));
  move(at(80, 80), Qt::NoButton);
  EXPECT_FALSE(editor->drawing.current);
  EXPECT_EQ(editor->drawing.strokes.size(), 4u);

  click("annuler-trait");
  EXPECT_EQ(editor->drawing.strokes.size(), 3u);
}

TEST_F(Editor, AMoveRepaintsWithoutDrawingTheFinishedStrokesAgain) {
  open();
  drag({at(10, 10), at(50, 50)});
  drag({at(60, 10), at(90, 50)});
  window->grab();
  auto* z = editor->drawing_zone();
  const int draws = z->layer_draws();
  pointer::press(zone, at(100, 100));
  for (int i = 0; i < 10; ++i) {
    move(at(100 + i * 5, 100), Qt::LeftButton);
    window->grab();
  }
  EXPECT_EQ(z->layer_draws(), draws);
  pointer::release(zone, at(150, 100));
  window->grab();
  EXPECT_EQ(z->layer_draws(), draws + 1);
}

TEST_F(Editor, DoneBurnsTheStrokesInAndMovesTheRevision) {
  open();
  app->editing().pasted_image = pic.id;
  const std::string before = testenv::read_file(other->image_path(pic.id));
  const std::string base = testenv::read_file(other->image_original_path(pic.id));
  const int64_t rev = revision();
  const int64_t modified = stored(pic.id).modified;
  drag({at(20, 20), at(380, 180)});
  const auto drawn = editor->drawing.strokes;
  click("termine");
  ASSERT_TRUE(settle([&] { return !app->scribble().editor(); }));
  redraw();
  EXPECT_FALSE(app->editing().pasted_image);
  EXPECT_EQ(stored(pic.id).strokes, drawn);
  EXPECT_GT(stored(pic.id).modified, modified);
  EXPECT_GT(revision(), rev);
  EXPECT_NE(testenv::read_file(other->image_path(pic.id)), before);
  // The base picture stays as it was received.
  EXPECT_EQ(testenv::read_file(other->image_original_path(pic.id)), base);

  // Opened again, the editor starts from the saved strokes.
  app->scribble().start(pic.id);
  redraw();
  ASSERT_TRUE(app->scribble().editor());
  EXPECT_EQ(app->scribble().editor()->drawing.strokes, drawn);
}

// Done runs on a worker: the editor stays open saying so, takes no second Done meanwhile (it
// would store an empty drawing), and the stored picture is the renderer's very bytes.
TEST_F(Editor, DoneSaysItIsSavingTakesNoSecondDoneAndStoresTheRenderedBytes) {
  open();
  drag({at(20, 20), at(380, 180)});
  const auto drawn = editor->drawing.strokes;
  const std::string base = testenv::read_file(other->image_original_path(pic.id));
  // The writes' lane is held, so the editor is seen while its save waits.
  phototest::LaneHold writes(app->editing().picture_writes);
  click("termine");
  ASSERT_EQ(app->scribble().editor().data(), editor);
  auto* saying = editor->findChild<QLabel*>("enregistrement");
  ASSERT_TRUE(saying);
  EXPECT_TRUE(saying->isVisible());
  EXPECT_TRUE(saying->text() == "Enregistrement…" || saying->text() == "Saving…") << saying->text().toStdString();
  EXPECT_FALSE(editor->findChild<QPushButton*>("termine")->isEnabled());
  EXPECT_FALSE(editor->findChild<QPushButton*>("fermer")->isEnabled());
  EXPECT_EQ(editor->drawing.strokes, drawn);  // still shown while it is saved
  editor->done();
  editor->close();
  writes.release();

  ASSERT_TRUE(settle([&] { return !app->scribble().editor(); }));
  EXPECT_EQ(stored(pic.id).strokes, drawn);
  auto rendered = scribble::render(base, drawn);
  ASSERT_TRUE(rendered);
  EXPECT_EQ(testenv::read_file(other->image_path(pic.id)), *rendered);
}

TEST_F(Editor, CloseStoresNothing) {
  open();
  app->editing().pasted_image = pic.id;
  const std::string before = testenv::read_file(other->image_path(pic.id));
  const int64_t rev = revision();
  drag({at(20, 20), at(380, 180)});
  click("fermer");
  redraw();
  EXPECT_FALSE(app->scribble().editor());
  EXPECT_FALSE(app->editing().pasted_image);
  EXPECT_TRUE(stored(pic.id).strokes.empty());
  EXPECT_EQ(revision(), rev);
  EXPECT_EQ(testenv::read_file(other->image_path(pic.id)), before);
}

TEST_F(Editor, AFailedSaveKeepsTheEditorWithItsStrokesAndSaysWhy) {
  open();
  drag({at(20, 20), at(380, 180)});
  const auto drawn = editor->drawing.strokes;
  // The base picture is gone by the time Done is pressed.
  std::filesystem::remove(other->image_original_path(pic.id));
  click("termine");
  ASSERT_TRUE(settle([&] { return app->toast.shown().has_value(); }));
  redraw();
  ASSERT_TRUE(app->toast.shown());
  EXPECT_FALSE(app->toast.shown()->text.empty());
  ASSERT_TRUE(app->scribble().editor());
  EXPECT_EQ(app->scribble().editor().data(), editor);
  EXPECT_EQ(editor->drawing.strokes, drawn);
  EXPECT_FALSE(editor->saving());
  EXPECT_TRUE(stored(pic.id).strokes.empty());
}

TEST_F(Editor, OpeningAMissingPictureDoesNothingAndANewOneReplacesTheOpenEditor) {
  app->scribble().start("00000000-0000-4000-8000-000000000000");
  EXPECT_FALSE(app->scribble().editor());
  open();
  auto second = add_picture(note, 100, 100);
  std::filesystem::remove(other->image_original_path(second.id));
  app->scribble().start(second.id);  // no base file: nothing
  EXPECT_EQ(app->scribble().editor().data(), editor);
  auto third = add_picture(note, 100, 100);
  app->scribble().start(third.id);
  redraw();
  ASSERT_TRUE(app->scribble().editor());
  EXPECT_EQ(app->scribble().editor()->id, third.id);
  EXPECT_FALSE(app->toast.shown());
}

}  // namespace

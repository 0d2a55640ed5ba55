// The Timeline screen in the real window: rows and cards (with four pictures, at the widths people
// use), the scroll position over ticks and edits, the month index and the narrow slider's drag.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include "base/timeutil.hpp"
#include "support/pointer.hpp"
#include "support/window.hpp"

namespace {

using namespace std::chrono_literals;

// Drives the Timeline screen in a real window while a second store connection, other, plays the
// outside writer. SetUp stores 40 dated notes before the window opens; the tests then scroll,
// click, drag or write, and read the result from app->timeline() or from widgets found by name.
// Scroll positions and the numbers in carte-N and mois-N are row indexes, and month headers take
// rows too, so the newest note sits at row 1. Outside writes reach the screen through
// refresh_tick(), and settle() lets the event loop catch up before the screen is checked.
class Timeline : public WindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(other->set_meta("lang", "fr"));
    const int64_t now = store::now_ms();
    for (int i = 0; i < 40; ++i) {
      auto n = store::Note::create("Note " + std::to_string(i), "Some text #tag\n- [ ] task", "");
      // The product needs 64 bits: for i = 39 it is 10,108,800,000 ms, or 117 days, which also
      // guarantees several month headers. put_note keeps this date, whereas save_note stamps a new
      // one.
      n.modified = now - int64_t{i} * 86'400'000 * 3;  // one every three days
      ASSERT_TRUE(other->put_note(n));
      ids.push_back(n.id);
    }
    open_window(1320, 840);
  }
  void narrow() { resize(600, 840); }

  // Newest first: ids[i] was modified 3 * i days ago, so ids[0] heads the list.
  std::vector<std::string> ids;
};

TEST_F(Timeline, StartsOnTheTimelineWithMonthHeadersAndCards) {
  ASSERT_EQ(app->screen, ui::ground::View::Timeline);
  const auto& rows = *app->timeline().rows();
  // 40 notes plus at least one month header.
  ASSERT_GT(rows.size(), 40u);
  EXPECT_EQ(rows[0].kind, ui::timeline::TimelineRow::Kind::Month);
  EXPECT_EQ(rows[1].id, ids[0]);
  ASSERT_TRUE(find("carte-1"));
  EXPECT_TRUE(find("carte-1")->isVisible());
  EXPECT_TRUE(find("mois")->isVisible());
  EXPECT_TRUE(find("mois-0"));
}

TEST_F(Timeline, ScrollIsKeptOverAnUnchangedTickAndResetAfterAnEdit) {
  app->timeline().scroll_to(12);
  settle();
  app->refresh_tick();
  settle();
  EXPECT_EQ(app->timeline().scroll_top(), 12);
  // Reads the note afresh, so the save changes only the body. It is 15 days old and starts well
  // below the top.
  auto n = *other->note(ids[5]).value();
  n.body += "\nmore";
  ASSERT_TRUE(other->save_note(n));
  app->refresh_tick();  // another connection wrote: reload, rebuild
  settle();
  EXPECT_EQ(app->timeline().scroll_top(), 0);
  // Saving gave the note a new date, so it moved to the first row under the top month header.
  EXPECT_EQ((*app->timeline().rows())[1].id, ids[5]);
}

TEST_F(Timeline, MonthLineJumpsAndCardClickClearsTheFilterAndOpens) {
  const auto marks = ui::timeline::timeline_months(*app->timeline().rows());
  // marks[1] is used below; notes spread over 117 days always cross into a second month.
  ASSERT_GE(marks.size(), 2u);
  auto* line = find(QString("mois-%1").arg(marks[1].index));
  ASSERT_TRUE(line);
  click(line);
  settle();
  EXPECT_EQ(app->timeline().scroll_top(), static_cast<int>(marks[1].index));
  app->timeline().scroll_to(0);
  settle();
  // The seeded notes carry #tag, not #other, so this filter would leave out the very note being
  // opened unless the click cleared it.
  app->filter = ui::ground::ListFilter::hashtag("other");
  click(find("carte-1"));
  EXPECT_EQ(app->filter, ui::ground::ListFilter::none());
  EXPECT_EQ(app->current(), std::optional<std::string>(ids[0]));
  EXPECT_EQ(app->screen, ui::ground::View::Notes);
}

TEST_F(Timeline, NarrowSliderDragsAndAReleaseOutsideEndsIt) {
  narrow();
  auto* slider = find("glissiere");
  ASSERT_TRUE(slider && slider->isVisible());
  EXPECT_FALSE(find("mois")->isVisible());
  ASSERT_GT(app->timeline().slider_bounds().height(), 0);
  // A press far below the track's end takes the last row.
  pointer::press(slider, QPoint(10, slider->height() - 1));
  // scrub() holds a value only during a drag: the pointer's place on the track, from 0 at the top
  // to 1 at the end.
  ASSERT_TRUE(app->timeline().scrub());
  EXPECT_FLOAT_EQ(*app->timeline().scrub(), 1.0f);
  settle();
  EXPECT_GT(app->timeline().scroll_top(), 0);
  EXPECT_TRUE(find("bulle")->isVisible());
  // Released over another widget of the window: the drag still ends.
  QWidget* elsewhere = find("barre") ? find("barre") : window->centralWidget();
  pointer::release(elsewhere, QPoint(5, 5));
  EXPECT_FALSE(app->timeline().scrub());
  // Read before the event loop turns, so a late redraw that moved the list after the release would
  // show as a difference.
  const int kept = app->timeline().scroll_top();
  settle();
  EXPECT_EQ(app->timeline().scroll_top(), kept);
}

TEST_F(Timeline, NarrowSliderDragMovesTheListOnlyWhileThePointerIsOverTheTimeline) {
  narrow();
  auto* slider = find("glissiere");
  auto* container = find("ligne-compacte");
  ASSERT_TRUE(slider && slider->isVisible() && container);
  ASSERT_GT(app->timeline().slider_bounds().height(), 0);
  pointer::press(slider, QPoint(10, slider->height() / 2));
  settle();
  ASSERT_TRUE(app->timeline().scrub());
  const int held = app->timeline().scroll_top();
  // The held position must differ from 0, or the final return to the top would prove nothing.
  ASSERT_GT(held, 0);
  // The slider keeps the pointer while the button is down: moves reach it wherever they are.
  auto move_to = [&](QPoint global) {
    // Move events carry slider coordinates, so a point above or left of the slider comes out
    // negative.
    pointer::move(slider, slider->mapFromGlobal(global));
    settle();
  };
  const QPoint top_left = container->mapToGlobal(QPoint(0, 0));
  const struct {
    const char* where;
    QPoint global;
  } outside[] = {
      {"over the header above", top_left + QPoint(container->width() - 10, -20)},
      {"right of the timeline, outside the window", top_left + QPoint(container->width() + 30, 5)},
      {"below the window", top_left + QPoint(container->width() - 10, container->height() + 30)},
  };
  for (const auto& o : outside) {
    SCOPED_TRACE(o.where);
    move_to(o.global);
    // Had the list followed these points, the one above would have pulled it towards the first row
    // and the one below towards the last.
    EXPECT_EQ(app->timeline().scroll_top(), held);
    EXPECT_TRUE(app->timeline().scrub());  // still dragging
  }
  // Back over the timeline, at the top of the track: the list follows again.
  move_to(slider->mapToGlobal(QPoint(10, 0)));
  EXPECT_EQ(app->timeline().scroll_top(), 0);
  pointer::release(slider, QPoint(10, 0));
  EXPECT_FALSE(app->timeline().scrub());
}

TEST_F(Timeline, ACardWithFourPicturesShowsItsNoteAndKeepsThemInsideAtEveryWidth) {
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(other->add_image(ids[0], png_bytes(400, 300)));
  app->refresh_tick();
  settle();
  const QColor picture(40, 120, 200);
  auto is_picture = [&](QColor c) {
    // Allows a difference of up to 7 per channel, so a red of 33 to 47 passes for 40.
    return std::abs(c.red() - picture.red()) < 8 && std::abs(c.green() - picture.green()) < 8 &&
           std::abs(c.blue() - picture.blue()) < 8;
  };
  for (int width : {420, 760, 900, 1000, 1320}) {
    SCOPED_TRACE(width);
    resize(width, 840);
    app->timeline().scroll_to(0);
    settle();
    auto* card = find("carte-1");
    ASSERT_TRUE(card && card->isVisible());
    const store::Note* note = app->mirror.find_note(ids[0]);
    ASSERT_NE(note, nullptr);
    const QStringList texts = drawn_texts(*card);
    EXPECT_TRUE(texts.contains("Note 0")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QString::fromStdString(timeutil::format_local(note->modified, "%H:%M"))));
    EXPECT_TRUE(texts.contains("Some text #tag"));
    // Every picture lies inside the card's 14 px padding: none is cut at an edge.
    QImage drawn;
    // The card is grabbed again until a picture pixel appears, since the text can be drawn before
    // the pictures. The last grab stays in drawn for the measurement below.
    ASSERT_TRUE(settle(
        [&] {
          drawn = card->grab().toImage();
          for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
              if (is_picture(drawn.pixelColor(x, y))) return true;
          return false;
        },
        5s));
    // Starting values lie outside the image, so the first matching pixel sets both. In a card 300
    // px wide, left must be at least 14 and right at most 285.
    int left = drawn.width(), right = -1;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x)
        if (is_picture(drawn.pixelColor(x, y))) {
          left = std::min(left, x);
          right = std::max(right, x);
        }
    EXPECT_GE(left, 14);
    EXPECT_LT(right, drawn.width() - 14);
    if (const char* dir = std::getenv("MORAVEL_SHOT_DIR"))
      window->grab().save(QString("%1/timeline-card-%2.png").arg(dir).arg(width));
  }
}

TEST_F(Timeline, NoNotesShowsOnlyTheEmptyText) {
  // Deleted through the other connection, so the window still lists the notes until the tick.
  for (const auto& id : ids) ASSERT_TRUE(other->delete_note(id));
  app->refresh_tick();
  settle();
  // The welcome note is made only at start; the list is empty now.
  EXPECT_TRUE(app->mirror.notes().empty());
  EXPECT_TRUE(find("temps-vide")->isVisible());
}

TEST_F(Timeline, Screenshots) {
  shot("timeline-wide");
  narrow();
  // The button stays down for the second shot, which therefore shows the drag; the release comes
  // before the third.
  pointer::press(find("glissiere"), QPoint(10, find("glissiere")->height() / 2));
  settle();
  shot("timeline-narrow-drag");
  pointer::release(find("glissiere"), QPoint(10, find("glissiere")->height() / 2));
  settle();
  shot("timeline-narrow");
}

}  // namespace

// The body of the virtualised lists: rows placed by their offsets with the spacing and gaps asked
// for, only the rows about the view built and their widgets reused while scrolling, each row in a
// widget of its kind, the empty label, and the anchored list's place kept inside its rows.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>

#include <set>
#include <vector>

#include "support/qt_app.hpp"
#include "ui/ground/list_body.hpp"
#include "ui/ground/logic.hpp"

namespace {

using ui::ground::ListBody;

// A row widget that remembers the row it shows.
struct Line : QWidget {
  using QWidget::QWidget;
  std::size_t row = SIZE_MAX;
};
struct Heading : Line {
  using Line::Line;
};

struct List {
  explicit List(ListBody::Scroll scroll, ListBody::Spacing spacing = {})
      : body("liste-essai", "liste-essai-lignes", scroll, spacing) {
    body.count = [this] { return heights.size(); };
    body.height = [this](std::size_t i) { return heights[i]; };
    body.add_kind<Line>(
        [this](QWidget* content) {
          ++made;
          return new Line(content);
        },
        [](Line& line, std::size_t i, bool, const QRect&) { line.row = i; });
  }
  // Shown once everything the body asks of its user is given.
  void show() {
    body.resize(300, 400);
    body.show();
    settle();
  }
  // The rows with a widget shown at the last layout.
  std::vector<std::size_t> shown() const {
    std::vector<std::size_t> out;
    for (Line* l : body.shown<Line>()) out.push_back(l->row);
    return out;
  }

  ListBody body;
  std::vector<int> heights;
  int made = 0;
};

TEST(ListBody, BuildsOnlyTheRowsAboutTheViewAndReusesThemWhileScrolling) {
  qt();
  List l(ListBody::Scroll::Pixels, {10, 2, 12});
  l.heights.assign(1000, 20);
  l.show();
  l.body.reset();
  settle();
  // Rows of 22 px (20 and 2 between); content as high as the rows and the 12 px below them.
  EXPECT_EQ(l.body.content()->height(), 1000 * 22 + 12);
  const auto rows = l.body.shown<Line>();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0]->row, 0u);
  EXPECT_EQ(rows[3]->geometry(), QRect(10, 66, l.body.viewport()->width() - 20, 20));
  // The band: the view and the overdraw below it, nothing further.
  const int view_h = l.body.viewport()->height();
  const auto want = ui::ground::visible_rows(l.body.tops(), 0, view_h, ui::ground::kRowOverdraw);
  EXPECT_EQ(rows.size(), want.last - want.first);
  const int made = l.made;

  l.body.verticalScrollBar()->setValue(11000);
  settle();
  const auto band = ui::ground::visible_rows(l.body.tops(), 11000, view_h, ui::ground::kRowOverdraw);
  const auto after = l.shown();
  ASSERT_EQ(after.size(), band.last - band.first);
  EXPECT_EQ(after.front(), band.first);
  EXPECT_EQ(after.back(), band.last - 1);
  // The rows that left gave their widgets to the rows that came: widgets were made only for the
  // rows of the wider band (the overdraw above it too) beyond those.
  EXPECT_GT(after.size(), static_cast<std::size_t>(made));
  EXPECT_EQ(static_cast<std::size_t>(l.made), after.size());
  for (Line* line : l.body.shown<Line>()) EXPECT_TRUE(line->isVisible());
}

TEST(ListBody, GapsKindsAndTheEmptyLabel) {
  qt();
  List l(ListBody::Scroll::Pixels, {0, 0, 20});
  l.heights = {15, 30, 30, 15, 30};
  // Rows 0 and 3 are headings, in widgets of their own, 14 px below the row before them.
  const auto heading = [](std::size_t i) { return i == 0 || i == 3; };
  l.body.gap = [&](std::size_t i) { return i > 0 && heading(i) ? 14 : 0; };
  l.body.kind = [&](std::size_t i) -> std::size_t { return heading(i) ? 1 : 0; };
  l.body.add_kind<Heading>([](QWidget* content) { return new Heading(content); },
                           [](Heading& h, std::size_t i, bool, const QRect&) { h.row = i; });
  auto* empty = new QLabel("nothing", l.body.content());
  l.body.set_empty(
      empty, [](int width) { return QRect(5, 6, width - 10, 30); }, 8);
  l.show();
  l.body.reset();
  settle();
  EXPECT_EQ(l.body.tops(), (std::vector<int>{0, 15, 45, 89, 104, 134}));
  EXPECT_EQ(l.body.content()->height(), 134 + 20);
  std::vector<std::size_t> lines, headings;
  for (Line* r : l.body.shown<Line>()) lines.push_back(r->row);
  for (Heading* h : l.body.shown<Heading>(1)) {
    headings.push_back(h->row);
    EXPECT_EQ(h->height(), 15);
  }
  EXPECT_EQ(lines, (std::vector<std::size_t>{1, 2, 4}));
  EXPECT_EQ(headings, (std::vector<std::size_t>{0, 3}));
  EXPECT_FALSE(empty->isVisible());

  const auto were_shown = l.body.shown<Line>();
  l.heights.clear();
  l.body.reset();
  settle();
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->geometry(), QRect(5, 6, l.body.viewport()->width() - 10, 30));
  EXPECT_EQ(l.body.content()->height(), 6 + 30 + 8);
  for (Line* r : were_shown) EXPECT_FALSE(r->isVisible());
  EXPECT_TRUE(l.body.shown<Line>().empty());
}

// An anchored list keeps its place in a first row and an offset that its user holds.
struct Anchored : List {
  Anchored() : List(ListBody::Scroll::Anchored) {
    body.anchor = [this] { return std::pair{top, offset}; };
    body.set_anchor = [this](std::size_t t, int o) {
      top = t;
      offset = o;
    };
    body.scroll_by = [this](int dy) { offset += dy; };
  }
  std::size_t top = 0;
  int offset = 0;
};

TEST(ListBody, AnAnchoredListKeepsItsPlaceInsideItsRowsAndMeasuresOnlyWhatItShows) {
  qt();
  Anchored l;
  l.heights.assign(10000, 100);
  std::set<std::size_t> measured;
  l.body.height = [&](std::size_t i) {
    measured.insert(i);
    return l.heights[i];
  };
  l.show();
  const int view_h = l.body.viewport()->height();
  const struct {
    const char* name;
    std::size_t top;
    int offset;
    std::size_t want_top;
    int want_offset;
  } cases[] = {
      {"inside a row", 50, 30, 50, 30},
      {"past its row: the next ones", 50, 250, 52, 50},
      {"above its row: the ones before", 50, -130, 48, 70},
      {"above the first row", 1, -500, 0, 0},
      {"past the end: the last rows fill the view", 9999, 0, static_cast<std::size_t>(10000 - (view_h + 99) / 100),
       ((view_h + 99) / 100) * 100 - view_h},
  };
  for (const auto& c : cases) {
    l.top = c.top;
    l.offset = c.offset;
    measured.clear();
    l.body.layout();
    EXPECT_EQ(l.top, c.want_top) << c.name;
    EXPECT_EQ(l.offset, c.want_offset) << c.name;
    // The rows about the place only, never the whole list.
    EXPECT_LT(measured.size(), 100u) << c.name;
    const auto rows = l.body.shown<Line>();
    ASSERT_FALSE(rows.empty()) << c.name;
    EXPECT_EQ(rows.front()->row, c.want_top) << c.name;
    EXPECT_EQ(rows.front()->y(), -c.want_offset) << c.name;
  }

  // A wheel turn moves the place by 100 px a notch, and the rows with it.
  l.top = 10;
  l.offset = 0;
  l.body.layout();
  QWheelEvent wheel(QPointF(50, 50), l.body.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -240), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(l.body.viewport(), &wheel);
  EXPECT_EQ(l.top, 12u);
  EXPECT_EQ(l.offset, 0);
  EXPECT_EQ(l.body.shown<Line>().front()->row, 12u);
  EXPECT_EQ(l.body.focusPolicy(), Qt::NoFocus);
}

}  // namespace

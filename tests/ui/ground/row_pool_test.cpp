// The row pool of the virtualised lists: rows that stay keep their widget, rows coming in take
// the widgets of rows that left before new ones are made, and the widgets left over are hidden.
#include <gtest/gtest.h>

#include <QWidget>

#include <vector>

#include "support/qt_app.hpp"
#include "ui/ground/row_pool.hpp"

namespace {

using Pool = ui::ground::RowPool<QWidget>;

struct Lists {
  QWidget parent;
  int made = 0;
  Pool pool{[this] {
    ++made;
    return new QWidget(&parent);
  }};
  // One layout as the lists make it: every row of [first, last) taken, fresh widgets shown.
  std::vector<Pool::Taken> lay_out(std::size_t first, std::size_t last) {
    std::vector<Pool::Taken> out;
    pool.begin(first, last);
    for (std::size_t i = first; i < last; ++i) {
      out.push_back(pool.take(i));
      if (out.back().fresh) out.back().row->show();
    }
    pool.end();
    return out;
  }
};

TEST(RowPool, RowsKeepTheirWidgetAndComingRowsReuseLeavingOnes) {
  qt();
  Lists l;
  const auto first = l.lay_out(0, 3);
  ASSERT_EQ(l.made, 3);
  for (const auto& t : first) EXPECT_TRUE(t.fresh);

  // Scrolled by one row: rows 1 and 2 keep theirs, row 3 takes row 0's, nothing new is made.
  const auto second = l.lay_out(1, 4);
  EXPECT_EQ(l.made, 3);
  EXPECT_FALSE(second[0].fresh);
  EXPECT_EQ(second[0].row, first[1].row);
  EXPECT_EQ(second[1].row, first[2].row);
  EXPECT_TRUE(second[2].fresh);
  EXPECT_EQ(second[2].row, first[0].row);
  EXPECT_EQ(l.pool.shown(), (std::vector<QWidget*>{first[1].row, first[2].row, first[0].row}));
  for (const auto& t : second) EXPECT_FALSE(t.row->isHidden());

  // A row of the run that is not taken (the timeline skips rows of no height) loses its widget.
  l.pool.begin(1, 4);
  EXPECT_EQ(l.pool.take(1).row, first[1].row);
  EXPECT_EQ(l.pool.take(3).row, first[0].row);
  l.pool.end();
  EXPECT_TRUE(first[2].row->isHidden());
  EXPECT_EQ(l.pool.shown(), (std::vector<QWidget*>{first[1].row, first[0].row}));

  // An empty list hides them all; a longer run then makes only what the spares do not cover.
  l.pool.hide_all();
  EXPECT_TRUE(l.pool.shown().empty());
  for (const auto& t : first) EXPECT_TRUE(t.row->isHidden());
  const auto longer = l.lay_out(10, 15);
  EXPECT_EQ(l.made, 5);
  for (const auto& t : longer) EXPECT_TRUE(t.fresh);
}

}  // namespace

// The narrow layout's decisions: when the editor replaces the list, the header's title and the
// frosted row shapes inside the drawer.
#include <gtest/gtest.h>

#include "ui/window/narrow_logic.hpp"

namespace {

using namespace ui::ground;
using namespace ui::window;

TEST(NarrowLogic, EditorIsShownOnlyOnNotesWithAnOpenNoteAndTheFlag) {
  EXPECT_TRUE(narrow_editor_shown(View::Notes, true, true));
  EXPECT_FALSE(narrow_editor_shown(View::Notes, true, false));  // the note is gone: the list
  EXPECT_FALSE(narrow_editor_shown(View::Notes, false, true));
  EXPECT_FALSE(narrow_editor_shown(View::Tasks, true, true));
}

TEST(NarrowLogic, HeaderTitles) {
  struct Case {
    View view;
    ListFilter filter;
    bool editor;
    bool english;
    std::string title;
  };
  const Case cases[] = {
      {View::Notes, ListFilter::none(), true, false, "Notes"},
      {View::Notes, ListFilter::none(), false, false, "Moravel"},
      {View::Notes, ListFilter::hashtag("travail"), false, true, "#travail"},
      {View::Notes, ListFilter::folder("Work/Clients/Acme"), false, true, "Work/Clients/Acme"},
      {View::Timeline, ListFilter::none(), false, false, "Ligne du temps"},
      {View::Tasks, ListFilter::none(), false, true, "Tasks"},
      {View::Photos, ListFilter::none(), false, false, "Photos"},
      {View::Trash, ListFilter::none(), false, false, "Corbeille"},
      {View::Settings, ListFilter::none(), false, true, "Settings"},
  };
  for (const auto& c : cases) EXPECT_EQ(narrow_title(c.view, c.filter, c.editor, c.english), c.title) << c.title;
}

TEST(NarrowLogic, RowShapesFollowTheRowsRelativeToTheDrawer) {
  const std::vector<std::pair<Box, bool>> rows = {{{20, 100, 300, 60}, false}, {{20, 170, 100, 60}, true}};
  auto shapes = drawer_row_shapes(rows, Box{10, 50, 230, 600}, true);
  ASSERT_EQ(shapes.size(), 5u);
  EXPECT_EQ(shapes[0], (BlurBox{{22, 60, 150, 14}, 14, 0xffffff, 0.45}));  // wide row: title capped at 150
  EXPECT_EQ(shapes[1], (BlurBox{{22, 84, 276, 12}, 14, 0xc7c7cc, 0.25}));
  EXPECT_EQ(shapes[2], (BlurBox{{10, 120, 100, 60}, 16, 0x3a3a3c, 0.9}));  // the selected row's background
  EXPECT_EQ(shapes[3].box, (Box{22, 130, 76, 14}));                        // 100 px row: 76 px title
  // Before the drawer was laid out, the origin is (0, 0); off the list, nothing.
  EXPECT_EQ(drawer_row_shapes(rows, std::nullopt, true)[0].box, (Box{32, 110, 150, 14}));
  EXPECT_TRUE(drawer_row_shapes(rows, Box{}, false).empty());
}

}  // namespace

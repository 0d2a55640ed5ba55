// The table of screens: one row a screen in the order of the View values, with the ids, start-up
// words and titles that tests, scripts and people rely on; the names, ids and MORAVEL_VIEW words
// are read from it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ui/window/screens.hpp"

namespace {

using namespace ui::ground;
using namespace ui::window;

// What keeps a View value from lying outside the table tells a named value from one without a
// name, of View and of an enumeration with a gap.
enum class Probe : uint8_t { A = 0, B = 7 };
static_assert(is_enumerator<View::Timeline>() && is_enumerator<View::Settings>());
static_assert(!is_enumerator<static_cast<View>(kViewCount)>() && !is_enumerator<static_cast<View>(255)>());
static_assert(is_enumerator<Probe::B>() && !is_enumerator<static_cast<Probe>(1)>());

TEST(Screens, OneRowAScreenWithItsIdWordAndTitles) {
  const struct {
    View view;
    std::string_view id, name, word, fr, en, icon;
    Screen::Rail rail;
  } want[] = {
      {View::Timeline, "temps", "Timeline", "", "Ligne du temps", "Timeline", "gallery-vertical-end",
       Screen::Rail::Top},
      {View::Notes, "notes", "Notes", "notes", "Toutes les notes", "All notes", "notebook", Screen::Rail::Top},
      {View::Tasks, "taches", "Tasks", "tasks", "Tâches", "Tasks", "list-checks", Screen::Rail::Top},
      {View::Photos, "photos", "Photos", "photos", "Photos", "Photos", "images", Screen::Rail::Top},
      {View::Trash, "corbeille", "Trash", "trash", "Corbeille", "Trash", "trash", Screen::Rail::Bottom},
      {View::Settings, "reglages", "Settings", "settings", "Réglages", "Settings", "settings", Screen::Rail::Bottom},
  };
  const auto rows = screens();
  ASSERT_EQ(rows.size(), std::size(want));
  ASSERT_EQ(rows.size(), kViewCount);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Screen& s = rows[i];
    const auto& w = want[i];
    EXPECT_EQ(s.view, w.view) << w.id;
    EXPECT_EQ(s.id, w.id);
    EXPECT_EQ(s.name, w.name);
    EXPECT_EQ(s.word, w.word) << w.id;
    EXPECT_EQ(std::string_view(s.title(false)), w.fr) << w.id;
    EXPECT_EQ(std::string_view(s.title(true)), w.en) << w.id;
    EXPECT_EQ(std::string_view(s.icon), w.icon) << w.id;
    EXPECT_EQ(s.rail, w.rail) << w.id;
    EXPECT_NE(s.make, nullptr) << w.id;
    EXPECT_EQ(&screen_of(w.view), &s);
    EXPECT_EQ(view_id(w.view), w.id);
    EXPECT_EQ(view_name(w.view), w.name);
    // Each start-up word gives its screen back; the Timeline, shown anyway, has none.
    if (!w.word.empty()) {
      EXPECT_EQ(parse_view(w.word), w.view);
    }
  }
  for (const char* word : {"", "timeline", "Notes", "temps", "notes "})
    EXPECT_EQ(parse_view(word), std::nullopt) << word;
}

}  // namespace

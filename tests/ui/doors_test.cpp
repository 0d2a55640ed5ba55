// The interface's rooms include each other through the listed doors only: the ground includes no
// screen and no window, no screen includes the window, and between screens each door runs one way.
// Read from the sources themselves, so an include that opens another door fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Door = std::pair<std::string, std::string>;

// Every (room, room it includes) under src/ui, with one file that does it.
std::map<Door, std::string> doors_in(const fs::path& ui) {
  std::map<Door, std::string> found;
  const std::regex include(R"(^\s*#\s*include\s+"ui/([a-z_]+)/)");
  for (const auto& room : fs::directory_iterator(ui)) {
    if (!room.is_directory()) continue;
    const std::string from = room.path().filename().string();
    for (const auto& file : fs::directory_iterator(room.path())) {
      std::ifstream in(file.path());
      std::string line;
      std::smatch m;
      while (std::getline(in, line))
        if (std::regex_search(line, m, include) && m[1] != from)
          found.emplace(Door{from, m[1]}, file.path().filename().string());
    }
  }
  return found;
}

TEST(Rooms, IncludesGoThroughTheListedDoorsOnly) {
  const fs::path ui = fs::path(MORAVEL_TEST_DIR) / ".." / "src" / "ui";
  ASSERT_TRUE(fs::is_directory(ui));
  const std::set<std::string> screens = {"ai", "notes", "photos", "scribble", "settings", "tasks", "timeline", "trash"};
  const std::set<Door> between_screens = {{"notes", "ai"},    {"notes", "photos"},  {"notes", "scribble"},
                                          {"tasks", "notes"}, {"tasks", "ai"},      {"timeline", "notes"},
                                          {"trash", "notes"}, {"photos", "scribble"}, {"settings", "ai"}};
  const auto found = doors_in(ui);
  ASSERT_FALSE(found.empty());
  for (const auto& [door, file] : found) {
    const auto& [from, to] = door;
    const bool allowed = to == "ground" ? from != "ground"
                         : from == "window" ? screens.contains(to)
                                            : between_screens.contains(door);
    EXPECT_TRUE(allowed) << from << "/" << file << " includes ui/" << to;
  }
}

}  // namespace

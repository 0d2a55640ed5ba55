// Edits typed while the data folder's disk is full: whatever the user does to leave the note, the
// edits stay, and they are saved once the disk has room again. The test runs again by itself in a
// mount namespace of its own whose temporary folder is a small tmpfs, so its sandbox and store
// lie on a disk it can fill.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/window.hpp"
#include "ui/notes/list.hpp"
#include "ui/notes/row.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kDiskVariable = "MORAVEL_TEST_FULL_DISK";

// Writes `path` until the file system has no room left.
void fill_disk(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string chunk(64 * 1024, 'x');
  for (std::size_t size : {chunk.size(), std::size_t{4096}, std::size_t{1}})
    while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
    }
  ::close(fd);
}

class FullDisk : public WindowTest {
 protected:
  FullDisk() : WindowTest(Theme::Plain) {}

  // Outside the namespace: runs this test again inside one and checks that it passed there.
  // True when the test runs on the full disk now.
  bool on_full_disk() {
    if (std::getenv(kDiskVariable)) return true;
    if (testenv::run({"unshare", "-rm", "true"}).status != 0) {
      ADD_FAILURE() << "unshare -rm is not allowed here";
      return false;
    }
    const fs::path mount = sandbox.root() / "disque";
    fs::create_directories(mount);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string script =
        "mount -t tmpfs -o size=4m tmpfs \"$1\" || exit 97\n"
        "TMPDIR=\"$1\" " +
        std::string(kDiskVariable) + "=\"$1\" exec \"$2\" --gtest_filter=\"$3\"\n";
    const auto r = testenv::run(
        {"unshare", "-rm", "sh", "-c", script, "sh", mount.string(), fs::read_symlink("/proc/self/exe").string(),
         std::string(info->test_suite_name()) + "." + info->name()},
        "", {}, 240);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    return false;
  }

  ui::notes::NoteRow* row_of(const std::string& id) {
    auto* list = find<ui::notes::NoteList>("liste");
    if (!list) return nullptr;
    for (auto* row : list->rows())
      if (row->texts().id == id) return row;
    return nullptr;
  }
  store::Note stored(const std::string& id) { return other->note(id).value().value(); }
  bool says_disk_full() const { return toast().find("disk is full") != std::string::npos; }
};

TEST_F(FullDisk, EditsThatCannotBeSavedStayWhereverTheUserGoesAndAreSavedOnceThereIsRoom) {
  if (!on_full_disk()) return;
  const fs::path disk = std::getenv(kDiskVariable);
  ASSERT_TRUE(sandbox.root().string().starts_with(disk.string())) << sandbox.root();
  auto a = add_note("A", "avant");
  auto b = add_note("B", "autre");
  open_window(1320, 840);
  app->editing().open_note(a.id);
  redraw();

  const fs::path filler = disk / "plein";
  fill_disk(filler);
  app->editing().body_input->setFocus();
  app->editing().body_input->moveCursor(QTextCursor::End);
  QTest::keyClicks(app->editing().body_input, " apres");
  ASSERT_TRUE(settle([&] { return says_disk_full(); }, 5s)) << toast();
  ASSERT_TRUE(app->editing().dirty);

  struct Leave {
    const char* name;
    std::function<void()> act;
  };
  const std::vector<Leave> leaves = {
      {"another note's row", [&] { click(row_of(b.id)); }},
      {"another screen and back",
       [&] {
         click("nav-temps");
         click("nav-notes");
       }},
      {"a new note", [&] { click("nouvelle"); }},
      {"the window's close, answered by staying",
       [&] {
         QString asked;
         window->confirm_quit = [&](const QString& said) {
           asked = said;
           return false;
         };
         window->close();
         // Nowhere to keep them either: the question says that quitting loses them.
         EXPECT_TRUE(asked.contains("quitting loses them")) << asked.toStdString();
       }},
      {"a refresh tick",
       [&] {
         const uint64_t ticks = app->work.ticks;
         EXPECT_TRUE(settle([&] { return app->work.ticks > ticks; }, 5s));
       }},
  };
  for (const auto& leave : leaves) {
    SCOPED_TRACE(leave.name);
    app->toast.withdraw();
    leave.act();
    settle();
    EXPECT_EQ(app->current(), a.id);
    EXPECT_EQ(app->editing().body_text(), "avant apres");
    EXPECT_TRUE(app->editing().dirty);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(shown("corps"));
    EXPECT_TRUE(says_disk_full()) << toast();
    EXPECT_EQ(stored(a.id).body, "avant");
  }
  EXPECT_EQ(other->notes().value().size(), 2u);  // no new note was made

  // Room again: the next tick saves the edits, and the note may be left.
  fs::remove(filler);
  ASSERT_TRUE(settle([&] { return !app->editing().dirty; }, 5s));
  EXPECT_EQ(stored(a.id).body, "avant apres");
  EXPECT_FALSE(says_disk_full());
  click(row_of(b.id));
  EXPECT_EQ(app->current(), b.id);
  click(row_of(a.id));
  EXPECT_EQ(app->editing().body_text(), "avant apres");
}

}  // namespace

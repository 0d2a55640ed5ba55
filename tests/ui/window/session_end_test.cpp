// What a person typed survives what ends a desktop program: the real window runs as a child
// process on an Xvfb of the test's own, keys come through the X server (xdotool), and the child
// is ended as a desktop ends it: SIGTERM, SIGHUP or SIGINT, its display going away, SIGKILL.
// Without Xvfb or xdotool the tests are skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child.hpp"
#include "testenv.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testenv::Child;
using testenv::program_on_path;

class SessionEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (program_on_path("Xvfb").empty() || program_on_path("xdotool").empty()) GTEST_SKIP() << "no Xvfb or xdotool";
    xvfb_.emplace(std::vector<std::string>{program_on_path("Xvfb"), "-screen", "0", "1400x900x24", "-nolisten", "tcp",
                                           "-displayfd", "3"},
                  std::map<std::string, std::string>{}, 3);
    auto number = xvfb_->line(20000);
    ASSERT_TRUE(number && !number->empty()) << "Xvfb did not start";
    display_ = ":" + *number;
  }

  std::map<std::string, std::string> x_env() const { return {{"DISPLAY", display_}}; }

  testenv::ProcessResult xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program_on_path("xdotool")};
    argv.insert(argv.end(), args.begin(), args.end());
    return testenv::run(argv, "", x_env(), 30);
  }

  // Starts the window and puts the caret at the end of the note it opens on (the welcome note).
  // Each start on a new data folder, so the window opens on its welcome note.
  void start_window() {
    data_ = sandbox.root() / ("data-" + std::to_string(++starts_));
    window_.emplace(std::vector<std::string>{testenv::moravel_exe()},
                    std::map<std::string, std::string>{
                        {"DISPLAY", display_}, {"QT_QPA_PLATFORM", "xcb"}, {"MORAVEL_DATA", data_.string()}});
    std::string id;
    for (int i = 0; i < 300 && id.empty(); ++i) {
      std::this_thread::sleep_for(50ms);
      auto found = xdotool({"search", "--onlyvisible", "--name", "^Moravel$"});
      if (found.status == 0) id = found.out.substr(0, found.out.find('\n'));
    }
    ASSERT_FALSE(id.empty()) << "no window";
    auto geometry = xdotool({"getwindowgeometry", "--shell", id});
    int x = 0, y = 0, w = 0, h = 0;
    for (std::size_t at = 0; at < geometry.out.size();) {
      std::size_t end = geometry.out.find('\n', at);
      if (end == std::string::npos) end = geometry.out.size();
      const std::string l = geometry.out.substr(at, end - at);
      std::sscanf(l.c_str(), "X=%d", &x);
      std::sscanf(l.c_str(), "Y=%d", &y);
      std::sscanf(l.c_str(), "WIDTH=%d", &w);
      std::sscanf(l.c_str(), "HEIGHT=%d", &h);
      at = end + 1;
    }
    // The body editor fills the right part of the window.
    xdotool({"mousemove", std::to_string(x + w * 3 / 4), std::to_string(y + h / 2), "click", "1"});
    xdotool({"key", "ctrl+End"});
  }

  // Types `keys` letters one a time at about 9 a second, as a person types steadily.
  void type_steadily(int keys) {
    for (int i = 0; i < keys; ++i) {
      xdotool({"type", std::string(1, static_cast<char>('a' + i % 8))});
      std::this_thread::sleep_for(111ms);
    }
  }

  // How many of the typed letters the store holds: the longest run of them in any note.
  std::size_t letters_stored() {
    auto db = testenv::raw_db(data_);
    auto st = db.prepare("SELECT body FROM notes");
    std::size_t best = 0;
    while (st && *st->step()) {
      const std::string body = st->text(0).value_or("");
      for (std::size_t at = body.find("abcdefgh"); at != std::string::npos; at = body.find("abcdefgh", at + 1)) {
        std::size_t end = at;
        while (end < body.size() && body[end] >= 'a' && body[end] <= 'h' && body[end] - 'a' == int((end - at) % 8))
          ++end;
        best = std::max(best, end - at);
      }
    }
    return best;
  }

  testenv::Sandbox sandbox;
  std::optional<Child> xvfb_;
  std::string display_;
  std::optional<Child> window_;
  fs::path data_;
  int starts_ = 0;
};

// Ended by the signals of logout, shutdown and a terminal's Ctrl+C, or by its display going away,
// right after the last key: the window saves what was typed and ends.
TEST_F(SessionEnd, EveryKeyTypedSteadilyIsStoredWhenTheSessionEnds) {
  struct Case {
    const char* name;
    int signo;  // 0: the display goes
  };
  for (const Case c : {Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}, Case{"SIGINT", SIGINT}, Case{"display", 0}}) {
    SCOPED_TRACE(c.name);
    start_window();
    type_steadily(20);
    if (c.signo) {
      window_->signal(c.signo);
    } else {
      xvfb_->signal(SIGKILL);
    }
    EXPECT_TRUE(window_->ends_within(10s));
    window_.reset();
    EXPECT_EQ(letters_stored(), 20u);
  }
}

// Killed while keys keep coming: at most the last second of typing is lost.
TEST_F(SessionEnd, AKillLosesAtMostTheLastSecondOfSteadyTyping) {
  start_window();
  type_steadily(30);
  window_->signal(SIGKILL);
  ASSERT_TRUE(window_->ends_within(10s));
  window_.reset();
  EXPECT_GE(letters_stored(), 30u - 9u);
}

}  // namespace

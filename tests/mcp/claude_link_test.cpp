// Claude links against a private HOME and XDG_CONFIG_HOME, with a fake `claude` script on a
// test PATH that records its argument vector.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "mcp/claude_link.hpp"
#include "store/i18n.hpp"
#include "testenv.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Logs "[arg]..." per run; "add" fails with FAKE_FAIL on standard error when set, else writes
// ~/.claude.json naming the registered command, as the real tool would.
constexpr const char* kFakeClaude = R"(#!/bin/sh
for a in "$@"; do printf '[%s]' "$a"; done >> "$FAKE_LOG"
echo >> "$FAKE_LOG"
if [ "$2" = add ]; then
  if [ -n "$FAKE_FAIL" ]; then printf '  %s \n' "$FAKE_FAIL" >&2; exit 3; fi
  printf '{"mcpServers":{"moravel":{"command":"%s","args":["mcp"]}}}' "$7" > "$HOME/.claude.json"
fi
exit 0
)";

// Starts each test with neither Claude product set up in the sandbox. A test opts in by creating
// claude_dir(), which stands for the desktop application, or by calling install_claude(), which
// puts the fake tool in a folder of its choice. Results are then read back from config(), from
// log() and from status(), whose pair holds the desktop state first and the command-line tool's
// second.
class ClaudeLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // Expected entries are built from the same function's result, so they hold wherever the test
    // program was built.
    exe_ = *mcp::claude_link::exe_path();
    fs::create_directories(bin());
    // The sandbox's bin folder comes first, so a fake tool installed there is found before one in
    // a system folder.
    path_.emplace("PATH", bin().string() + ":/usr/bin:/bin");
    log_.emplace("FAKE_LOG", (sandbox_.root() / "claude.log").string());
    // Cleared so that a value inherited from the caller's environment cannot make the fake "add"
    // fail.
    fail_.emplace("FAKE_FAIL", std::nullopt);
  }
  // The language is set for the whole process; without this reset, a test that chose "en" would
  // pass it on to the next one.
  void TearDown() override { i18n::set_language("fr"); }

  fs::path bin() const { return sandbox_.root() / "bin"; }
  fs::path claude_dir() const { return sandbox_.root() / "xdg-config" / "Claude"; }
  fs::path config() const { return claude_dir() / "claude_desktop_config.json"; }
  // The script is started as a program, so it needs the execute permission that writing the file
  // does not give.
  void install_claude(const fs::path& dir) {
    testenv::write_file(dir / "claude", kFakeClaude);
    fs::permissions(dir / "claude", fs::perms::owner_all);
  }
  // A missing log reads as "". Since the script ends each run with a newline, an empty result
  // means that the tool did not run.
  std::string log() const {
    return fs::exists(sandbox_.root() / "claude.log") ? testenv::read_file(sandbox_.root() / "claude.log") : "";
  }
  std::string entry() const { return R"({"command":")" + exe_ + R"(","args":["mcp"]})"; }
  // Json is the ordered variant, so parsing and dumping keep the members as written. Comparing a
  // file with this text therefore checks member order and the two-space indentation too; plain
  // nlohmann::json would sort the keys.
  static std::string pretty(const std::string& compact) { return Json::parse(compact).dump(2); }
  // Nothing the process could find in a system folder may answer for the missing tool.
  bool system_claude() const { return fs::exists("/usr/local/bin/claude") || fs::exists("/opt/homebrew/bin/claude"); }

  testenv::Sandbox sandbox_;
  std::string exe_;
  // Optional because their values need the sandbox's paths and are set in SetUp. Declared after
  // sandbox_, they are destroyed before it.
  std::optional<testenv::ScopedEnv> path_, log_, fail_;
};

// Runs link_desktop() on one starting file per row and compares the whole resulting file, so a
// lost or reordered neighbour fails as surely as a wrong entry. A servers member of the wrong type
// is replaced where it stands, while the members around it stay.
TEST_F(ClaudeLink, DesktopConfigurationCases) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no file
    std::string after;                  // compact JSON of the expected file, or "" for unchanged
  };
  const std::vector<Case> cases = {
      {"no file", std::nullopt, R"({"mcpServers":{"moravel":ENTRY}})"},
      {"empty file", "", R"({"mcpServers":{"moravel":ENTRY}})"},
      {"null", "null", R"({"mcpServers":{"moravel":ENTRY}})"},
      {"others kept in order",
       R"({"theme":"dark","mcpServers":{"b":{"command":"x"},"a":{"command":"y"}},"z":[1,2.5,"é"]})",
       R"({"theme":"dark","mcpServers":{"b":{"command":"x"},"a":{"command":"y"},"moravel":ENTRY},"z":[1,2.5,"é"]})"},
      {"no servers member", R"({"theme":"dark"})", R"({"theme":"dark","mcpServers":{"moravel":ENTRY}})"},
      {"servers a string", R"({"mcpServers":"x","k":1})", R"({"mcpServers":{"moravel":ENTRY},"k":1})"},
      {"servers a list", R"({"mcpServers":[1],"k":1})", R"({"mcpServers":{"moravel":ENTRY},"k":1})"},
      {"older copy replaced in place",
       R"({"mcpServers":{"a":{},"moravel":{"command":"/old/moravel","args":[],"env":{}},"c":{}}})",
       R"({"mcpServers":{"a":{},"moravel":ENTRY,"c":{}}})"},
      {"already linked, other args", R"({"mcpServers":{"moravel":{"command":"EXE","args":["x"]}}})", ""},
  };
  fs::create_directories(claude_dir());
  for (const auto& c : cases) {
    // Expands the placeholders of the table. With exe_ as /b/t, {"moravel":ENTRY} becomes
    // {"moravel":{"command":"/b/t","args":["mcp"]}}, while EXE gives the bare path, for rows that
    // spell out their own arguments.
    auto fill = [&](std::string s) {
      for (std::size_t at; (at = s.find("ENTRY")) != std::string::npos;) s.replace(at, 5, entry());
      for (std::size_t at; (at = s.find("EXE")) != std::string::npos;) s.replace(at, 3, exe_);
      return s;
    };
    // The previous row left its file here; the "no file" row needs it gone.
    fs::remove(config());
    if (c.before) testenv::write_file(config(), fill(*c.before));
    auto linked = mcp::claude_link::link_desktop();
    ASSERT_TRUE(linked) << c.name << ": " << linked.error().message();
    EXPECT_TRUE(*linked) << c.name;
    // An unchanged file is compared with its own compact bytes, not with pretty(): rewriting the
    // same content with indentation would fail. Such a row must have a starting file, as c.before
    // is dereferenced.
    const std::string want = c.after.empty() ? fill(*c.before) : pretty(fill(c.after));
    EXPECT_EQ(testenv::read_file(config()), want) << c.name;
    EXPECT_TRUE(mcp::claude_link::status().first) << c.name;
  }
  // Only the configuration file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(claude_dir()), fs::directory_iterator()), 1);
}

// The configuration folder is what marks the application as installed. Its absence is a normal
// result holding false, not an error, and linking must not create it.
TEST_F(ClaudeLink, DesktopNotInstalledWritesNothing) {
  auto linked = mcp::claude_link::link_desktop();
  ASSERT_TRUE(linked);
  EXPECT_FALSE(*linked);
  EXPECT_FALSE(fs::exists(claude_dir()));
  // A file where the folder should be is no installation either.
  testenv::write_file(claude_dir(), "x");
  EXPECT_EQ(mcp::claude_link::link_desktop(), false);
}

TEST_F(ClaudeLink, DesktopFileThatIsNoObjectIsLeftUntouched) {
  fs::create_directories(claude_dir());
  // Covers a truncated object, valid JSON of other types, and an object followed by stray bytes.
  // The last string gives its length, 7 + 1 + 4 = 12, to keep the zero byte and "junk"; without it
  // the text would stop at {"a":1}, a valid object.
  for (const std::string& bytes :
       {std::string("{\"mcpServers\": {"), std::string("[1, 2]"), std::string("\"texte\""), std::string("42"),
        std::string("true"), std::string("{\"a\":1}\xff"), std::string("{\"a\":1}\0junk", 12)}) {
    testenv::write_file(config(), bytes);
    auto linked = mcp::claude_link::link_desktop();
    ASSERT_FALSE(linked) << bytes;
    EXPECT_TRUE(linked.error().message().starts_with("claude_desktop_config.json is not")) << linked.error().message();
    EXPECT_EQ(testenv::read_file(config()), bytes);
    EXPECT_FALSE(mcp::claude_link::status().first);
  }
}

// A path that exists but can't be read is an error, unlike a missing file, which is created. The
// language changes the spacing before the colons, while the cause stays in English.
TEST_F(ClaudeLink, DesktopErrorLinesNameTheCause) {
  fs::create_directories(claude_dir());
  i18n::set_language("en");
  // A configuration path that is a folder, then a dangling link.
  fs::create_directories(config());
  auto line = mcp::claude_link::link_all()[0];
  EXPECT_EQ(line, "Claude Desktop: reading " + config().string() + ": Is a directory (os error 21)");
  fs::remove(config());
  fs::create_symlink(claude_dir() / "gone.json", config());
  i18n::set_language("fr");
  line = mcp::claude_link::link_all()[0];
  EXPECT_EQ(line, "Claude Desktop : reading " + config().string() + " : No such file or directory (os error 2)");
  // The dangling link is neither replaced by a file nor removed.
  EXPECT_TRUE(fs::is_symlink(config()));
}

TEST_F(ClaudeLink, DesktopRewriteKeepsTheFileMode) {
  fs::create_directories(claude_dir());
  testenv::write_file(config(), R"({"mcpServers":{}})");
  // Differs from the 0600 expected of a new file below, so a rewrite that fell back to the default
  // mode would show.
  ASSERT_EQ(::chmod(config().c_str(), 0640), 0);
  ASSERT_TRUE(mcp::claude_link::link_desktop());
  struct stat st {};
  ASSERT_EQ(::stat(config().c_str(), &st), 0);
  // st_mode also carries the file type; the mask leaves the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(testenv::read_file(config()), pretty(R"({"mcpServers":{"moravel":)" + entry() + "}}"));

  // A new file is private to the user.
  fs::remove(config());
  ASSERT_TRUE(mcp::claude_link::link_desktop());
  ASSERT_EQ(::stat(config().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A configuration kept in a dotfiles folder and linked into place (by an absolute link, or a
// relative one reached through a second link) is written there; the links stay links.
TEST_F(ClaudeLink, DesktopConfigurationThatIsALinkIsWrittenThroughIt) {
  fs::create_directories(claude_dir());
  const fs::path dotfiles = sandbox_.root() / "dotfiles";
  fs::create_directories(dotfiles / "claude");
  const fs::path real = dotfiles / "claude" / "desktop.json";
  for (bool chained : {false, true}) {
    SCOPED_TRACE(chained ? "relative, through a second link" : "absolute");
    // Removes the link of the previous pass, not its target; create_symlink fails on a name
    // already in use.
    fs::remove(config());
    testenv::write_file(real, R"({"theme":"dark"})");
    ASSERT_EQ(::chmod(real.c_str(), 0644), 0);
    if (chained) {
      fs::remove(dotfiles / "current.json");
      // A relative target counts from the folder holding the link, so this one means
      // dotfiles/claude/desktop.json. Resolved from the folder of config() instead, it would name
      // a file that does not exist.
      fs::create_symlink("claude/desktop.json", dotfiles / "current.json");
      fs::create_symlink(dotfiles / "current.json", config());
    } else {
      fs::create_symlink(real, config());
    }
    auto linked = mcp::claude_link::link_desktop();
    ASSERT_TRUE(linked) << linked.error().message();
    EXPECT_TRUE(fs::is_symlink(config()));
    EXPECT_EQ(testenv::read_file(real), pretty(R"({"theme":"dark","mcpServers":{"moravel":)" + entry() + "}}"));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_TRUE(mcp::claude_link::status().first);
    // The temporary file belongs beside the real file, not beside the link, and is gone after the
    // write.
    EXPECT_FALSE(fs::exists(dotfiles / "claude" / "desktop.json.moravel-tmp"));
  }
}

TEST_F(ClaudeLink, DesktopWriteGoesThroughItsSiblingTemporaryFile) {
  fs::create_directories(claude_dir());
  const fs::path tmp = claude_dir() / "claude_desktop_config.json.moravel-tmp";
  const fs::path elsewhere = sandbox_.root() / "elsewhere.txt";
  testenv::write_file(elsewhere, "garde-moi");
  // A leftover of a failed write is replaced; a link planted under that name is not followed.
  for (bool planted_link : {false, true}) {
    fs::remove(config());
    if (planted_link)
      fs::create_symlink(elsewhere, tmp);
    else
      testenv::write_file(tmp, "{\"reste\":");
    auto linked = mcp::claude_link::link_desktop();
    ASSERT_TRUE(linked) << linked.error().message();
    EXPECT_EQ(testenv::read_file(config()), pretty(R"({"mcpServers":{"moravel":)" + entry() + "}}"));
    // symlink_status looks at the name itself, so a link left behind counts whatever its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp)));
  }
  EXPECT_EQ(testenv::read_file(elsewhere), "garde-moi");
}

TEST_F(ClaudeLink, DesktopConfigPathFollowsXdg) {
  EXPECT_EQ(mcp::claude_link::desktop_config_path(), config());
  {
    // A relative value is treated as if the variable were unset: both cases expect .config under
    // the home folder. The block ends this override before the next one starts.
    testenv::ScopedEnv relative("XDG_CONFIG_HOME", "rel/config");
    EXPECT_EQ(mcp::claude_link::desktop_config_path(), sandbox_.home() / ".config/Claude/claude_desktop_config.json");
  }
  testenv::ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(mcp::claude_link::desktop_config_path(), sandbox_.home() / ".config/Claude/claude_desktop_config.json");
}

TEST_F(ClaudeLink, CodeRunsTheToolWithAnArgumentVector) {
  install_claude(bin());
  // Having the tool is not enough: the state turns true once ~/.claude.json names the server,
  // which the fake "add" writes.
  EXPECT_EQ(mcp::claude_link::status().second, false);
  auto linked = mcp::claude_link::link_code();
  ASSERT_TRUE(linked) << linked.error().message();
  // "remove" runs first, so an earlier registration is out of the way before "add". In the second
  // run the program path is the seventh argument, the "$7" that the script stores as the command.
  EXPECT_EQ(log(),
            "[mcp][remove][--scope][user][moravel]\n[mcp][add][--scope][user][moravel][--][" + exe_ + "][mcp]\n");
  EXPECT_TRUE(mcp::claude_link::status().second);

  // Linked in ~/.claude.json: nothing runs.
  fs::remove(sandbox_.root() / "claude.log");
  ASSERT_TRUE(mcp::claude_link::link_code());
  EXPECT_EQ(log(), "");
}

TEST_F(ClaudeLink, CodeFailures) {
  if (system_claude()) GTEST_SKIP() << "a claude tool is installed in a system folder";
  // Not found: none on PATH, a relative PATH entry is not searched.
  testenv::TempDir cwd;
  install_claude(cwd.path() / "relbin");
  fs::path old = fs::current_path();
  // Makes "relbin" lead to a working script, so a search that accepted relative entries would find
  // and run it. The working folder is shared by the whole process and is put back below.
  fs::current_path(cwd.path());
  {
    testenv::ScopedEnv path("PATH", "relbin:" + bin().string());
    auto r = mcp::claude_link::link_code();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "claude CLI not found");
  }
  fs::current_path(old);
  EXPECT_EQ(log(), "");

  // The tool's error output, trimmed, is the error.
  install_claude(bin());
  // The script prints this value with two spaces before it and a space and newline after it, then
  // exits with 3. "remove" still succeeds, so the message comes from "add", and no ~/.claude.json
  // is written.
  testenv::ScopedEnv fail("FAKE_FAIL", "boom: no config");
  auto r = mcp::claude_link::link_code();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "boom: no config");
  EXPECT_FALSE(mcp::claude_link::status().second);
}

// Each step installs a copy in a place that ranks above the previous ones, without removing them:
// .claude/local, then .local/bin, then PATH. Each new copy must win.
TEST_F(ClaudeLink, CliFoundInHomeFoldersAfterPath) {
  // With no fake installed yet, a tool can be found only if the machine has one in a system
  // folder.
  EXPECT_EQ(mcp::claude_link::find_cli().has_value(), system_claude());
  install_claude(sandbox_.home() / ".claude" / "local");
  EXPECT_EQ(mcp::claude_link::find_cli(), sandbox_.home() / ".claude/local/claude");
  install_claude(sandbox_.home() / ".local" / "bin");
  EXPECT_EQ(mcp::claude_link::find_cli(), sandbox_.home() / ".local/bin/claude");
  install_claude(bin());
  EXPECT_EQ(mcp::claude_link::find_cli(), bin() / "claude");
}

TEST_F(ClaudeLink, LinkAllReportsBothLines) {
  if (system_claude()) GTEST_SKIP() << "a claude tool is installed in a system folder";
  i18n::set_language("fr");
  // The desktop line comes first and the tool's second. One side failing does not stop the other
  // from being reported.
  EXPECT_EQ(mcp::claude_link::link_all(),
            (std::vector<std::string>{"Claude Desktop : pas install\u00e9", "Claude Code : claude CLI not found"}));
  EXPECT_EQ(mcp::claude_link::status(), std::make_pair(false, false));

  fs::create_directories(claude_dir());
  install_claude(bin());
  i18n::set_language("en");
  EXPECT_EQ(mcp::claude_link::link_all(),
            (std::vector<std::string>{"Claude Desktop: connected", "Claude Code: connected"}));
  EXPECT_EQ(mcp::claude_link::status(), std::make_pair(true, true));

  // Overwrites the linked configuration with valid JSON that is not an object, so a file that was
  // connected now gives an error line.
  testenv::write_file(config(), "[]");
  EXPECT_EQ(mcp::claude_link::link_all()[0],
            "Claude Desktop: claude_desktop_config.json is not a JSON object; left unchanged");
  i18n::set_language("fr");
  EXPECT_EQ(mcp::claude_link::link_all()[0],
            "Claude Desktop : claude_desktop_config.json is not a JSON object; left unchanged");
}

}  // namespace

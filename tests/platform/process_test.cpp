#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/process.hpp"
#include "testenv.hpp"

namespace {
void write_script(const std::filesystem::path& p, const std::string& body) {
  testenv::write_file(p, "#!/bin/sh\n" + body);
  chmod(p.c_str(), 0755);
}

}  // namespace

TEST(Process, ArgumentsReachTheProgramUntouched) {
  // Every argument arrives as one word, never read by a shell.
  std::vector<std::string> args = {"printf",  "[%s]\\n", "two words", "it's \"quoted\"", "$HOME", "`id`",
                                   "a;b|c>d", "*",       ""};
  auto r = process::run(args);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(r->out, "[two words]\n[it's \"quoted\"]\n[$HOME]\n[`id`]\n[a;b|c>d]\n[*]\n[]\n");
}

TEST(Process, ExitStatusOutputsAndEmptyInput) {
  testenv::TempDir dir;
  write_script(dir / "tool", "read line && echo \"got $line\"; echo out; echo err >&2; exit 3\n");
  auto r = process::run({(dir / "tool").string()});
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->status, 3);
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->out, "out\n");  // stdin is /dev/null: read fails at once
  EXPECT_EQ(r->err, "err\n");

  auto missing = process::run({"moravel-no-such-program-xyz"});
  EXPECT_FALSE(missing);
}

TEST(Process, DeadlineKillsTheProgramAndWhatItStarted) {
  testenv::TempDir dir;
  // The child sleeps in a grandchild that holds the output pipe too.
  write_script(dir / "slow", "echo started; sleep 30 & sleep 30\n");
  auto r = process::run({(dir / "slow").string()}, std::chrono::milliseconds(300));
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->status, -1);
  EXPECT_EQ(r->out, "started\n");
}

TEST(Process, FindInPathUsesOnlyAbsoluteEntries) {
  testenv::TempDir dir;
  write_script(dir / "bin" / "claude", "exit 0\n");
  std::filesystem::create_directories(dir / "rel");
  write_script(dir / "rel" / "tailscale", "exit 0\n");
  testenv::write_file(dir / "bin" / "plain", "not executable");
  std::filesystem::current_path(dir.path());
  testenv::ScopedEnv path("PATH", "rel::" + (dir / "bin").string() + ":/usr/bin:/bin");
  EXPECT_EQ(process::find_in_path("claude"), (dir / "bin" / "claude").string());
  EXPECT_FALSE(process::find_in_path("tailscale"));  // only in a relative entry
  EXPECT_FALSE(process::find_in_path("plain"));
  EXPECT_FALSE(process::find_in_path("bin/claude"));
  EXPECT_FALSE(process::run({"tailscale"}));
  auto ok = process::run({"claude"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 0);
  std::filesystem::current_path("/");
}

TEST(Process, HugePageTunablesAreAddedOnlyWhereTheSystemGivesThemOnRequest) {
  struct Case {
    const char* current;
    std::string_view mode;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {nullptr, "always [madvise] never\n", "glibc.malloc.hugetlb=1"},
      {"", "always [madvise] never", "glibc.malloc.hugetlb=1"},
      {"glibc.malloc.check=3", "always [madvise] never", "glibc.malloc.check=3:glibc.malloc.hugetlb=1"},
      // The person's own choice stands, whatever it is.
      {"glibc.malloc.hugetlb=0", "always [madvise] never", std::nullopt},
      // Given to every process already, or never.
      {nullptr, "[always] madvise never", std::nullopt},
      {nullptr, "always madvise [never]", std::nullopt},
      {nullptr, "", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(process::huge_page_tunables(c.current, c.mode), c.want)
        << (c.current ? c.current : "(unset)") << " / " << c.mode;
}

/*
 * Tests the small helpers the program rests on: error chains, text rules, dates, ids and file
 * access, plus the version the built program prints. Most tests compare a call with a fixed
 * answer. The file tests work on real files in a temporary folder, and the one about permissions
 * does its writes in a child process, whose exit status brings the verdict back to the test.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "base/error.hpp"
#include "base/fsutil.hpp"
#include "base/text.hpp"
#include "base/timeutil.hpp"
#include "base/ids.hpp"
#include "testenv.hpp"

TEST(Error, OutermostMessageIsShownAndChainKept) {
  Error e = Error("No such file").context("creating /x");
  EXPECT_EQ(e.message(), "creating /x");
  EXPECT_EQ(e.full(), "creating /x: No such file");
}

TEST(Text, UnicodeRules) {
  EXPECT_EQ(text::to_lower("ÉCOLE Σ"), "école σ");
  EXPECT_EQ(text::trim("\u00a0 mot \u2003"), "mot");
  EXPECT_TRUE(text::is_alphabetic(U'é'));
  EXPECT_TRUE(text::is_numeric(U'٣'));
  EXPECT_EQ(text::char_count("aé😀"), 3u);
  // The literal is cut after \xff because a following b would be read as one more hex digit.
  EXPECT_EQ(text::sanitize_utf8("a\xff"
                                "b"),
            "a\uFFFD"
            "b");
  EXPECT_FALSE(text::valid_utf8("\xc3"));
}

TEST(Text, ControlCharactersEscapedForATerminalAndDroppedFromATitle) {
  struct Case {
    std::string in, escaped, without;
  } cases[] = {
      {"n\x1b]0;PWNED\a.json", "n\\x1b]0;PWNED\\x07.json", "n]0;PWNED.json"},
      {"a\tb\r\nc\x7f", "a\\x09b\\x0d\\x0ac\\x7f", "abc"},
      {"C1 \u009b2J \u0085 fin", "C1 \\u009b2J \\u0085 fin", "C1 2J  fin"},
      {"bad \x9b byte \xff", "bad \\x9b byte \\xff", "bad \x9b byte \xff"},
      {"déjà \uFFFD ✓ \\x1b", "déjà \uFFFD ✓ \\x1b", "déjà \uFFFD ✓ \\x1b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::escape_controls(c.in), c.escaped) << c.in;
    EXPECT_EQ(text::without_controls(c.in), c.without) << c.in;
  }
}

TEST(Time, DatesAndRfc3339) {
  auto d = timeutil::parse_date("2024-02-29");
  ASSERT_TRUE(d);
  EXPECT_EQ(timeutil::format_date(*d), "2024-02-29");
  EXPECT_FALSE(timeutil::parse_date("2023-02-29"));
  // Monday counts as 0, and 29 February 2024 was a Thursday, hence 3.
  EXPECT_EQ(timeutil::weekday_monday0(*d), 3);
  // The result is in milliseconds since 1970, with the offset taken off: 01:00 at +01:00 is 0.
  EXPECT_EQ(timeutil::parse_rfc3339("1970-01-01T00:00:01.5Z"), 1500);
  EXPECT_EQ(timeutil::parse_rfc3339("1970-01-01T01:00:00+01:00"), 0);
}

TEST(Ids, UuidShape) {
  auto id = ids::new_uuid();
  EXPECT_TRUE(ids::is_uuid(id));
  // Index 14 comes after eight digits, a dash, four digits and a dash: it is the version digit.
  EXPECT_EQ(id[14], '4');
  EXPECT_FALSE(ids::is_uuid("../../etc/passwd-0000-0000-000000000000"));
}

TEST(Version, PrintsExactly) {
  auto r = testenv::run({testenv::moravel_exe(), "--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "moravel 0.1.0\n");
}

namespace fs = std::filesystem;

namespace {

// Runs `body` in a child process that cannot write where only root could: root passes over
// folder permissions, so a root test drops to the "nobody" user first. The child's exit status.
int as_unprivileged(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first, since after setuid the process may no longer change it. Status 90
    // keeps a failed drop apart from the 0 and 1 the bodies return.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which no test takes for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Files, ReplacingWritesInPlaceOnlyWhenTheFolderTakesNoNewFile) {
  testenv::TempDir tmp;
  ::chmod(tmp.path().c_str(), 0755);
  fs::path locked = tmp / "locked";
  fs::create_directories(locked);
  // The file must exist before its folder loses write permission; it is then opened to all, so
  // that the folder alone stands in the child's way.
  testenv::write_file(locked / "target.zip", "old bytes");
  ::chmod((locked / "target.zip").c_str(), 0666);
  ::chmod(locked.c_str(), 0555);
  // The folder refuses the temporary file; the existing file is truncated and written.
  EXPECT_EQ(as_unprivileged([&] { return fsutil::write_file_replacing(locked / "target.zip", "new") ? 0 : 1; }), 0);
  EXPECT_EQ(testenv::read_file(locked / "target.zip"), "new");
  // Without an existing file there is nothing to write in place: the folder's refusal stands.
  EXPECT_EQ(as_unprivileged([&] {
              // The child can hand back just a number, so the reason is checked there: the last
              // link of the chain is the innermost cause.
              auto r = fsutil::write_file_replacing(locked / "absent.zip", "new");
              return !r && r.error().chain().back().starts_with("Permission denied") ? 0 : 1;
            }),
            0);
  EXPECT_FALSE(fs::exists(locked / "absent.zip"));
  ::chmod(locked.c_str(), 0755);

  // Where the folder takes new files the write stays atomic: a new file replaces the old one.
  fs::path open_dir = tmp / "open";
  fs::create_directories(open_dir);
  testenv::write_file(open_dir / "target.zip", "old");
  struct stat before {};
  ::stat((open_dir / "target.zip").c_str(), &before);
  ASSERT_TRUE(fsutil::write_file_replacing(open_dir / "target.zip", "new"));
  struct stat after {};
  ::stat((open_dir / "target.zip").c_str(), &after);
  // The old file still exists while the new one is written, so a replacement must have another
  // inode; writing in place would keep it.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(testenv::read_file(open_dir / "target.zip"), "new");
}

TEST(Files, OnlyRegularFilesAreRead) {
  testenv::TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  testenv::write_file(tmp / "big", std::string(100, 'x'));
  // None of these has a size to trust: a pipe without a writer could block the test, and /dev/zero
  // never ends.
  for (const fs::path& p : {tmp / "pipe", fs::path("/dev/zero"), tmp.path()}) {
    auto r = fsutil::read_regular_file(p, 1000);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().chain().back(), "not a regular file") << p;
  }
  // The limit is inclusive: 100 bytes pass at 100 and fail at 99.
  EXPECT_EQ(fsutil::read_regular_file(tmp / "big", 100).value().size(), 100u);
  auto big = fsutil::read_regular_file(tmp / "big", 99);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().chain().back(), "too large (100 bytes, at most 99)");
}

#include <gtest/gtest.h>

#include "base/error.hpp"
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
  EXPECT_EQ(text::sanitize_utf8("a\xff" "b"), "a\uFFFD" "b");
  EXPECT_FALSE(text::valid_utf8("\xc3"));
}

TEST(Time, DatesAndRfc3339) {
  auto d = timeutil::parse_date("2024-02-29");
  ASSERT_TRUE(d);
  EXPECT_EQ(timeutil::format_date(*d), "2024-02-29");
  EXPECT_FALSE(timeutil::parse_date("2023-02-29"));
  EXPECT_EQ(timeutil::weekday_monday0(*d), 3);
  EXPECT_EQ(timeutil::parse_rfc3339("1970-01-01T00:00:01.5Z"), 1500);
  EXPECT_EQ(timeutil::parse_rfc3339("1970-01-01T01:00:00+01:00"), 0);
}

TEST(Ids, UuidShape) {
  auto id = ids::new_uuid();
  EXPECT_TRUE(ids::is_uuid(id));
  EXPECT_EQ(id[14], '4');
  EXPECT_FALSE(ids::is_uuid("../../etc/passwd-0000-0000-000000000000"));
}

TEST(Version, PrintsExactly) {
  auto r = testenv::run({testenv::moravel_exe(), "--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "moravel 0.1.0\n");
}

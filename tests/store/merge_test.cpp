// The three-way merge by lines of the user's text and another writer's, against their common start.
#include <gtest/gtest.h>

#include <string>

#include "store/merge.hpp"

namespace {

TEST(MergeLines, KeepsBothSidesAndLetsTheUserWinWhereBothChangedTheSameLines) {
  struct Case {
    const char* name;
    std::string base, theirs, mine, merged;
  };
  const std::string pic = "![capture](moravel:0b8f4a6e-1c2d-4e5f-8a9b-0c1d2e3f4a5b)";
  const Case cases[] = {
      {"nothing stored meanwhile", "a\nb", "a\nb", "a\nbc", "a\nbc"},
      {"nothing typed", "a\nb", "a\nb\n- [ ] t", "a\nb", "a\nb\n- [ ] t"},
      {"both made the same text", "a", "a b", "a b", "a b"},
      {"different lines", "one\ntwo\nthree", "ONE\ntwo\nthree", "one\ntwo\nTHREE", "ONE\ntwo\nTHREE"},
      {"same line: the user's wins", "one\ntwo", "one\nTWO", "one\ntwo!", "one\ntwo!"},
      {"overlapping stretches: the user's whole stretch", "a\nb\nc\nd", "a\nB\nC\nd", "a\nb\nc!\nd!", "a\nb\nc!\nd!"},
      {"same change on both sides, among others", "a\nb\nc", "a\nB\nc\nz", "x\nB\nc", "x\nB\nc\nz"},
      // A task appended while the user types on the last line.
      {"task after the line being typed", "a\nb", "a\nb\n- [ ] t", "a\nbxyz", "a\nbxyz\n- [ ] t"},
      {"task before a line being rewritten", "a\nb", "- [ ] t\na\nb", "a!\nb", "- [ ] t\na!\nb"},
      // Both added lines at one place: all kept, the user's first; the same lines once.
      {"insertions at one place", "a\nb\n", "a\nb\n- [ ] t", "a\nb\nhello", "a\nb\nhello\n- [ ] t"},
      {"insertions into an empty note", "", "- [ ] t", "hello", "hello\n- [ ] t"},
      {"identical insertions at one place", "a\nc", "a\nb\nc", "a\nb\nc\nd", "a\nb\nc\nd"},
      // Deletions.
      {"deleted elsewhere, typed here", "a\nb\nc", "a\nc", "a!\nb\nc", "a!\nc"},
      {"deleted here, rewritten elsewhere: the user's", "a\nb\nc", "a\nB\nc", "a\nc", "a\nc"},
      {"both deleted the same line", "a\nb\nc", "a\nc", "a\nc\nd", "a\nc\nd"},
      {"everything deleted elsewhere", "a\nb", "", "a\nb\nc", "c"},
      // The final line feed is merged apart from the lines.
      {"final line feed added elsewhere", "a\nb", "a\nb\n", "a!\nb", "a!\nb\n"},
      {"final line feed removed here", "a\nb\n", "x\na\nb\n", "a\nb", "x\na\nb"},
      {"empty lines are lines", "a\n\nb", "a\n\nb\n\nc", "a\n\n\nb", "a\n\n\nb\n\nc"},
      // Picture reference lines are lines like any other (spacer lines never reach the merge).
      {"picture added elsewhere", "a\nb", "a\n" + pic + "\nb", "a\nb!", "a\n" + pic + "\nb!"},
      {"picture removed here, text added elsewhere", pic + "\nx", pic + "\nx\ny", "x", "x\ny"},
      {"carriage returns stay with their lines", "a\r\nb", "a\r\nb\r\nc", "a!\r\nb", "a!\r\nb\r\nc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(analysis::merge_lines(c.base, c.theirs, c.mine), c.merged);
  }
}

// Long notes: the changes are found line by line even far apart, and a text rewritten from end
// to end still keeps what only one side touched.
TEST(MergeLines, LongTextsKeepChangesFarApart) {
  std::string base, theirs, mine, merged;
  for (int i = 0; i < 5000; ++i) {
    const std::string line = "line " + std::to_string(i);
    base += line + "\n";
    theirs += (i == 10 ? line + " stored" : line) + "\n";
    mine += (i == 4990 ? line + " typed" : line) + "\n";
    merged += (i == 10 ? line + " stored" : i == 4990 ? line + " typed" : line) + "\n";
    if (i % 2 == 0) {
      theirs += "inserted " + std::to_string(i) + "\n";
      merged += "inserted " + std::to_string(i) + "\n";
    }
  }
  EXPECT_EQ(analysis::merge_lines(base, theirs, mine), merged);

  // Nothing in common between the base and the other side: taken as one change, which the
  // user's single change overlaps, so the user's text wins; a change of the user's alone stays.
  std::string rewritten;
  for (int i = 0; i < 5000; ++i) rewritten += "other " + std::to_string(i) + "\n";
  EXPECT_EQ(analysis::merge_lines(base, rewritten, mine), mine);
  EXPECT_EQ(analysis::merge_lines(base, base, rewritten), rewritten);
}

}  // namespace

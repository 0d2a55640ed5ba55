// The three-way merge by lines of the user's text and another writer's, against their common start.
#include <gtest/gtest.h>

#include <string>

#include "store/merge.hpp"

namespace {

TEST(MergeLines, KeepsBothSidesChangesAndBothVersionsWhereTheyClash) {
  struct Case {
    const char* name;
    std::string base, theirs, mine, merged;
    bool both_kept = false;
  };
  const std::string pic = "![capture](moravel:0b8f4a6e-1c2d-4e5f-8a9b-0c1d2e3f4a5b)";
  const Case cases[] = {
      {"nothing stored meanwhile", "a\nb", "a\nb", "a\nbc", "a\nbc"},
      {"nothing typed", "a\nb", "a\nb\n- [ ] t", "a\nb", "a\nb\n- [ ] t"},
      {"both made the same text", "a", "a b", "a b", "a b"},
      {"different lines", "one\ntwo\nthree", "ONE\ntwo\nthree", "one\ntwo\nTHREE", "ONE\ntwo\nTHREE"},
      // One line changed on both sides: merged by words where they touch different words.
      {"text added at the two ends of a line", "lait", "lait fin", "debut lait", "debut lait fin"},
      {"the same, the other way round", "lait", "debut lait", "lait fin", "debut lait fin"},
      {"words added before and after", "pain", "pain de seigle", "du pain", "du pain de seigle"},
      {"two words of a line rewritten", "acheter du lait et du pain", "acheter du lait demi-écrémé et du pain",
       "acheter du lait et du pain complet", "acheter du lait demi-écrémé et du pain complet"},
      {"accented words stay whole", "crème", "crème fraîche", "la crème", "la crème fraîche"},
      {"a word rewritten, punctuation added after it", "one\ntwo", "one\nTWO", "one\ntwo!", "one\nTWO!"},
      {"overlapping stretches of lines, different words", "a\nb\nc\nd", "a\nB\nC\nd", "a\nb\nc!\nd!", "a\nB\nC!\nd!"},
      {"a line joined elsewhere, a word added here", "a\nb\n", "a b\n", "a\nb c\n", "a b c\n"},
      // Both changed the same words: both versions of the line, the user's first.
      {"both typed at the end of a line", "pain", "pain de seigle", "pain blanc", "pain blanc\npain de seigle", true},
      {"one word rewritten two ways", "le chat dort", "le chien dort", "le chaton dort",
       "le chaton dort\nle chien dort", true},
      {"a line rewritten two ways among others", "one\ntwo\nthree", "one\n2\nthree", "one\nII\nthree",
       "one\nII\n2\nthree", true},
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
      {"deleted here, rewritten elsewhere: the rewrite stays", "a\nb\nc", "a\nB\nc", "a\nc", "a\nB\nc", true},
      {"deleted elsewhere, typed into here: the typing stays", "a\nb\nc", "a\nc", "a\nb!\nc", "a\nb!\nc", true},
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
    const analysis::Merge merged = analysis::merge_texts(c.base, c.theirs, c.mine);
    EXPECT_EQ(merged.text, c.merged);
    EXPECT_EQ(merged.both_kept, c.both_kept);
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

  // No line in common between the base and the other side: one stretch, merged by words, so
  // the typed word still joins the rewritten line; where both changed the same word, both
  // versions of the stretch stay, the user's first.
  std::string rewritten, rewritten_typed, renamed;
  for (int i = 0; i < 5000; ++i) {
    rewritten += "other " + std::to_string(i) + "\n";
    rewritten_typed += "other " + std::to_string(i) + (i == 4990 ? " typed\n" : "\n");
    renamed += (i == 4990 ? "LINE " : "line ") + std::to_string(i) + "\n";
  }
  const analysis::Merge merged_words = analysis::merge_texts(base, rewritten, mine);
  EXPECT_TRUE(merged_words.text == rewritten_typed);
  EXPECT_FALSE(merged_words.both_kept);
  const analysis::Merge both = analysis::merge_texts(base, rewritten, renamed);
  EXPECT_TRUE(both.text == renamed + rewritten);
  EXPECT_TRUE(both.both_kept);
  EXPECT_EQ(analysis::merge_lines(base, base, rewritten), rewritten);
}

}  // namespace

// Sections of a note, the split proposal and the folder proposed for a section's tags.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/analysis.hpp"

using analysis::FolderTags;
using analysis::Section;

namespace {
// A section as the tests write it: line range, title and tags (words checked separately).
struct Shape {
  std::size_t start, end;
  std::string title;
  std::vector<std::string> tags;
  // Tags compare as a list, so their order is part of what the tests require.
  bool operator==(const Shape&) const = default;
};

std::vector<Shape> shapes(const std::vector<Section>& secs) {
  std::vector<Shape> out;
  for (const auto& s : secs) out.push_back({s.start, s.end, s.title, s.tags});
  return out;
}

// Spaces go between words and not at the ends, so 3 gives "mot mot mot" and 0 an empty string.
std::string words(int n, std::string_view word = "mot") {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += word;
  }
  return out;
}
}  // namespace

TEST(Sections, ParagraphAndHeadingModes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Shape> sections;
  } cases[] = {
      {"untagged paragraph joins the one before",
       "#a first\n\nmore\n\n#b second",
       {{0, 4, "a first", {"a"}}, {4, 5, "b second", {"b"}}}},
      {"leading section before the headings",
       "intro\n# A\ntext #x\n# B\ntext #y",
       {{0, 1, "intro", {}}, {1, 3, "A", {"x"}}, {3, 5, "B", {"y"}}}},
      {"blank lines before the first heading make no section",
       "\n \n# A\nx\n# B\ny",
       {{2, 4, "A", {}}, {4, 6, "B", {}}}},
      {"a single heading does not cut", "# Title\n\npara one\n\npara two", {{0, 5, "Title", {}}}},
      {"shared tag merges, new tags appended in order met",
       "#b one\n\ntwo #b #a\n\n#c three",
       {{0, 4, "b one", {"b", "a"}}, {4, 5, "c three", {"c"}}}},
      {"three paragraphs a, a b, c", "#a\n\n#a #b\n\n#c", {{0, 4, "a", {"a", "b"}}, {4, 5, "c", {"c"}}}},
      {"leading untagged paragraph joins the tagged one after it",
       "intro\n\n#a text\n\n#b text",
       {{0, 4, "intro", {"a"}}, {4, 5, "b text", {"b"}}}},
      {"heading mode never merges; tags lower-cased and sorted",
       "# A\n#Z #\u00C9t\u00E9\n# B\n#\u00E9T\u00C9",
       {{0, 2, "A", {"z", "\u00E9t\u00E9"}}, {2, 4, "B", {"\u00E9t\u00E9"}}}},
      {"crlf headings",
       "intro\r\n# A\r\n#x\r\n# B\r\n#y\r\n",
       {{0, 1, "intro", {}}, {1, 3, "A", {"x"}}, {3, 5, "B", {"y"}}}},
      {"crlf paragraphs", "#a one\r\n\r\n#b two\r\n", {{0, 2, "a one", {"a"}}, {2, 3, "b two", {"b"}}}},
      {"empty text", "", {}},
      {"blank text", "\n  \n\t", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(shapes(analysis::sections(c.text)), c.sections) << c.name;
}

// The tag itself counts as a word: "#a un deux" gives 3 and the joined "trois" 1, which makes 4.
TEST(Sections, WordsAddUpOverMergedParagraphs) {
  auto secs = analysis::sections("#a un deux\n\ntrois\n\n#b quatre");
  ASSERT_EQ(secs.size(), 2u);
  EXPECT_EQ(secs[0].words, 4u);
  EXPECT_EQ(secs[1].words, 2u);
}

// Tags count towards a proposal when both sections have some and the lists differ. Untagged
// sections need 40 words each: the title's A plus 38 words makes 39, one short.
TEST(SplitSuggestion, ProposedOnDistinctTagsOrTwoLongSections) {
  struct Case {
    const char* name;
    std::string text;
    bool proposed;
  } cases[] = {
      {"two distinct tag lists", "#a first\n\nmore\n\n#b second", true},
      {"single heading, untagged paragraphs", "# Title\n\npara one\n\npara two", false},
      // the heading's "A" and "B" count as words of their sections
      {"two untagged sections of 40 words", "# A\n" + words(39) + "\n# B\n" + words(39), true},
      {"39 and 40 words", "# A\n" + words(38) + "\n# B\n" + words(39), false},
      {"same tags in both sections", "# A\n#x un\n# B\n#x deux", false},
      {"one tagged, one untagged short", "# A\n#x un\n# B\ndeux", false},
      {"one section", "#a only", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    auto got = analysis::split_suggestion(c.text);
    EXPECT_EQ(got.has_value(), c.proposed) << c.name;
    if (got) {
      // A proposal is the complete section list, not a selection from it.
      EXPECT_EQ(*got, analysis::sections(c.text)) << c.name;
    }
  }
}

// Trimming applies to the joined text, not to each line, so the range 0, 3 keeps the indent before
// b but loses the spaces after é. The text has five lines, so an end of 99 stops after "c".
TEST(SectionText, LinesJoinedAndTrimmed) {
  const std::string text = "a\r\n\r\n  b \u00E9  \r\n\r\nc";
  struct Case {
    const char* name;
    std::size_t start, end;
    std::string expected;
  } cases[] = {
      {"trimmed", 1, 4, "b \u00E9"},    {"crlf joined with line feeds", 0, 3, "a\n\n  b \u00E9"},
      {"blank lines only", 1, 2, ""},   {"end clamped", 4, 99, "c"},
      {"start past the end", 7, 9, ""}, {"reversed range", 3, 1, ""},
  };
  for (const auto& c : cases) {
    Section s;
    s.start = c.start;
    s.end = c.end;
    EXPECT_EQ(analysis::section_text(text, s), c.expected) << c.name;
  }
}

// Name order settles a tie, not the position in the list: Travail wins although it is listed
// first. Three Perso notes sharing one tag each outscore one Travail note sharing both.
// Perso/Voyage adds nothing to Perso, which would otherwise win that case.
TEST(FolderForTags, HighestSummedScoreLaterNameOnTies) {
  struct Case {
    const char* name;
    std::vector<FolderTags> pairs;
    std::vector<std::string> tags;
    std::optional<std::string> folder;
  } cases[] = {
      {"tie goes to the later name", {{"Travail", {"a"}}, {"Perso", {"a"}}}, {"a"}, "Travail"},
      {"scores sum over a folder's notes",
       {{"Perso", {"a"}}, {"Perso", {"b"}}, {"Perso", {"a"}}, {"Travail", {"a", "b"}}},
       {"a", "b"},
       "Perso"},
      {"nested folder names are plain names", {{"Perso/Voyage", {"a"}}, {"Perso", {"a"}}}, {"a"}, "Perso/Voyage"},
      {"empty folder never scores", {{"", {"a", "b"}}}, {"a"}, std::nullopt},
      {"exact comparison", {{"X", {"A"}}}, {"a"}, std::nullopt},
      {"no shared tag", {{"X", {"b"}}}, {"a"}, std::nullopt},
      {"no wanted tags", {{"X", {"a"}}}, {}, std::nullopt},
      {"no pairs", {}, {"a"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(analysis::folder_for_tags(c.pairs, c.tags), c.folder) << c.name;
}

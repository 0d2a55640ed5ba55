// Note text analysis: lines, words, titles, hashtags, tasks, headings and bullets; and every
// function, sections included, over arbitrary bytes.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "store/analysis.hpp"

using analysis::BulletRun;
using analysis::ParsedTask;
using analysis::TagMatch;
using analysis::TagPrefix;
using analysis::Task;
using analysis::TaskState;

namespace {
// Fixes the expected results of the note analysis functions through tables of named cases, whose
// name is printed when a case fails. Positions in a text are byte offsets, lines are numbered from
// zero, and ranges exclude their end. Word counting is also compared with a slow reference on
// random texts. The closing test feeds random bytes to the functions and checks how their results
// fit together, for example that toggling a task twice restores the text. Both random generators
// have fixed seeds, so a failing text comes back on the next run.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}
}  // namespace

TEST(AnalysisLines, CutAtLineFeedsDroppingTheCarriageReturnBeforeThem) {
  // A line feed ends a line rather than starting one, so "a\n" is one line and "a\n\n" is two. A
  // carriage return belongs to the ending only when a line feed follows; in "c\r" it stays part of
  // the text.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"empty", "", {}},
      {"final line feed adds no line", "a\n", {"a"}},
      {"blank last line", "a\n\n", {"a", ""}},
      {"lone line feed", "\n", {""}},
      {"crlf", "a\r\nb", {"a", "b"}},
      {"carriage return not before a line feed stays", "a\rb\nc\r", {"a\rb", "c\r"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(analysis::lines(c.text), c.lines) << c.name;
    std::string joined;
    // Texts and endings put back together must give the input byte for byte, so the "\r" missing
    // from a line's text has to turn up in its ending.
    for (const auto& l : analysis::lines_with_endings(c.text)) joined.append(l.text).append(l.ending);
    EXPECT_EQ(joined, c.text) << c.name;
  }
}

TEST(AnalysisWords, CountsPiecesHoldingALetterOrDigit) {
  // Only white space separates pieces, and a piece counts once if it holds a letter or digit:
  // "l'été" is one word despite its apostrophe. The last literal is split in two because a hex
  // escape takes in every hex digit that follows, so the "b" would otherwise join "\xff".
  struct Case {
    const char* name;
    std::string text;
    std::size_t words;
  } cases[] = {
      {"empty", "", 0},
      {"whitespace only", " \t\n\u00A0", 0},
      {"punctuation alone", "\u2014 ... -", 0},
      {"apostrophe, digits, hashtag", "l'\u00E9t\u00E9 mp3 #travail", 3},
      {"unicode white space separates", "un\u00A0deux\u3000trois\u2028quatre", 4},
      {"non-ASCII digit", "\u0663", 1},
      {"ill-formed bytes are no word", "\xff\xfe \xc3", 0},
      {"ill-formed byte inside a word",
       "a\xff"
       "b c",
       2},
  };
  for (const auto& c : cases) EXPECT_EQ(analysis::word_count(c.text), c.words) << c.name;
}

// Long texts are counted many bytes at a time: the count must be the one a reading character by
// character gives, wherever the pieces fall against those blocks.
TEST(AnalysisWords, LongTextsCountAsCharacterByCharacter) {
  // The flag is set at the first letter or digit of a piece and cleared by white space, so later
  // letters of the same piece add nothing. Punctuation leaves it alone: in "l'été" the count rises
  // at "l" and not again after the apostrophe.
  auto reference = [](std::string_view s) {
    std::size_t words = 0;
    bool counted = false;
    for (std::size_t i = 0; i < s.size();) {
      std::size_t len = 1;
      const char32_t c = text::decode_at(s, i, &len);
      i += len;
      if (text::is_white_space(c))
        counted = false;
      else if (text::is_alphanumeric(c) && !counted)
        ++words, counted = true;
    }
    return words;
  };
  const std::string_view pieces[] = {
      "a",           "Z",      "7",      " ",        "  ",     "\t",       "\n",           "\r\n",
      "\x0b",        ".",      "-",      "#",        "'",      "\u00e9",   "\u00c0",       "\u00ff",
      "\u00d7",      "\u00f7", "\u00a0", "\u00e7a",  "\u2019", "\u2028",   "\u3000",       "\u0663",
      "\U0001F600",  "\xc3",   "\xa9",   "\xc3\xc3", "\xff",   "\xe2\x80", "r\u00e9union", "\u00e9t\u00e9 ",
      "\u00c3\u00a9"};
  std::mt19937 rng(20261216);
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    const int count = static_cast<int>(rng() % 40);
    // Joins 0 to 39 pieces, so the empty text is tried as well.
    for (int k = 0; k < count; ++k) s += pieces[rng() % std::size(pieces)];
    ASSERT_EQ(analysis::word_count(s), reference(s)) << testing::PrintToString(s);
    // the same text behind every offset against the 16-byte blocks
    if (round % 50 == 0)
      for (int shift = 1; shift < 17; ++shift) {
        // The shift plus the space puts 2 to 17 bytes in front, which covers each remainder modulo
        // 16 once. The space keeps the "x" run a word of its own, so it cannot merge with the
        // start of the text.
        const std::string shifted = std::string(static_cast<std::size_t>(shift), 'x') + " " + s;
        ASSERT_EQ(analysis::word_count(shifted), reference(shifted)) << testing::PrintToString(shifted);
      }
  }
}

TEST(AnalysisTitle, FirstNonBlankLineWithoutLeadingMarksAndCut) {
  // 48 characters but 96 bytes: a title limit counted in bytes would cut this text, which must
  // stay whole.
  const std::string e48 = repeat("\u00E9", 48);
  // The first non-blank line is chosen before its marks are removed, and the search does not go on
  // if nothing is left: "---\nnext" gives an empty title, not "next". The limit applies after that
  // removal, so "# " does not use up any of the 48 characters.
  struct Case {
    const char* name;
    std::string body;
    std::string title;
  } cases[] = {
      {"empty", "", ""},
      {"blank lines only", "\n  \t\n\u00A0\n", ""},
      {"heading marks removed", "\n  # Titre  \nsuite", "Titre"},
      {"task box kept", "- [ ] acheter du pain", "[ ] acheter du pain"},
      {"stars and dashes removed", "** - gras", "gras"},
      {"rule gives empty title, no further search", "---\nnext", ""},
      {"hashes only", "###\nnext", ""},
      {"crlf", "\r\nTitre\r\n", "Titre"},
      {"48 characters stay whole", e48, e48},
      {"longer is cut with an ellipsis", repeat("\u00E9", 60), e48 + "\u2026"},
      {"cut after the marks are removed", "# " + repeat("a", 49), repeat("a", 48) + "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(analysis::title_from_text(c.body), c.title) << c.name;
}

TEST(AnalysisHashtags, MatchesWithByteRanges) {
  // Each match holds the tag without its hash, then a byte range that includes the hash. In
  // "«#idée»" the guillemet takes two bytes, so the range starts at 2, and "#idée" takes six, so
  // it ends at 8. A tag needs a letter, which rules out "#2025" but not "#2025x". In "#a-#b" the
  // trailing hyphen is left out of the first tag, yet it still stands before the second hash and
  // prevents a match there.
  struct Case {
    const char* name;
    std::string text;
    std::vector<TagMatch> matches;
  } cases[] = {
      {"parenthesis is a boundary", "x (#a)", {{"a", 3, 5}}},
      {"brackets", "(#projet)", {{"projet", 1, 8}}},
      {"guillemet, multi-byte offsets", "\u00AB#id\u00E9e\u00BB", {{"id\u00E9e", 2, 8}}},
      {"start of text and line feed", "#un\n#deux", {{"un", 0, 3}, {"deux", 4, 9}}},
      {"no-break space before", "a\u00A0#x", {{"x", 3, 5}}},
      {"trailing separators dropped", "#\u00E9t\u00E9-2025-", {{"\u00E9t\u00E9-2025", 0, 11}}},
      {"inner separators kept", "#a/b_c.", {{"a/b_c", 0, 6}}},
      {"scan resumes after the whole run", "#a-#b", {{"a", 0, 2}}},
      {"digits then letter", "#2025x", {{"2025x", 0, 6}}},
      {"case kept",
       "#\u00C9t\u00E9 #\u00E9t\u00E9 #\u00C9T\u00C9",
       {{"\u00C9t\u00E9", 0, 6}, {"\u00E9t\u00E9", 7, 13}, {"\u00C9T\u00C9", 14, 20}}},
      {"bold markers", "**#gras**", {}},
      {"letter before", "mail#tag", {}},
      {"hyphen before", "-#x", {}},
      {"closing bracket before", ")#x", {}},
      {"separator only", "#_", {}},
      {"digits only", "#2025", {}},
      {"digits then a glued hash", "#123#abc", {}},
      {"lone hash", "# titre", {}},
      {"ill-formed byte before", "\xff#x", {}},
      {"ill-formed byte ends the tag", "#x\xff", {{"x", 0, 2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(analysis::tag_matches(c.text), c.matches) << c.name;
}

TEST(AnalysisHashtags, LowerCasedUniqueInByteOrder) {
  // Three spellings of one tag fold to a single lower-case entry, accented capitals included.
  EXPECT_EQ(analysis::hashtags("#\u00C9t\u00E9 #\u00E9t\u00E9 #\u00C9T\u00C9"),
            std::vector<std::string>{"\u00E9t\u00E9"});
  // "zèbre" sorts after "zz": bytes, not collation
  EXPECT_EQ(analysis::hashtags("#z\u00E8bre #Zz #zebra #ZEBRA"),
            (std::vector<std::string>{"zebra", "zz", "z\u00E8bre"}));
  EXPECT_TRUE(analysis::hashtags("").empty());
  // Matches keep the case as written; tag_set does the folding, so "B" and "b" end up as one
  // entry.
  auto matches = analysis::tag_matches("#B #a #b");
  EXPECT_EQ(analysis::tag_set(matches), (std::set<std::string>{"a", "b"}));
}

TEST(AnalysisHashtags, PrefixBeingTypedAtCursor) {
  // The prefix runs from the hash to the cursor, not to the end of the word: cursor 3 in "#abc
  // def" gives "ab". It is looser than a finished tag, as digits alone or nothing at all are
  // accepted. Only the nearest hash before the cursor is tried, so "#a#b" gives none because that
  // hash follows a letter. In "#é", cursor 2 falls between the two bytes of "é" and gives none.
  struct Case {
    const char* name;
    std::string text;
    std::size_t cursor;
    std::optional<TagPrefix> prefix;
  } cases[] = {
      {"after a space", "note #pro", 9, TagPrefix{5, "pro"}},
      {"letter before the hash", "a#pro", 5, std::nullopt},
      {"space between", "#pro jet", 8, std::nullopt},
      {"just after the hash", "#", 1, TagPrefix{0, ""}},
      {"digits need no letter", "x #12", 5, TagPrefix{2, "12"}},
      {"case and multi-byte kept", "x #\u00C9t", 6, TagPrefix{2, "\u00C9t"}},
      {"cursor inside a word", "#abc def", 3, TagPrefix{0, "ab"}},
      {"boundary before", "(#a", 3, TagPrefix{1, "a"}},
      {"last hash only is tried", "#a#b", 4, std::nullopt},
      {"cursor inside a character", "#\u00E9", 2, std::nullopt},
      {"cursor past the end", "#a", 3, std::nullopt},
      {"no hash", "plain", 3, std::nullopt},
      {"ill-formed byte between", "#a\xff", 3, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(analysis::tag_prefix_at(c.text, c.cursor), c.prefix) << c.name;
}

TEST(AnalysisTasks, ParseTaskLine) {
  // The marker is "-", "*" or "+", then exactly one space, then the box. After the box a space is
  // optional, and the text is trimmed and may be empty. A "•" before a box does not make a task,
  // which matters for bullet_text below.
  struct Case {
    const char* name;
    std::string line;
    std::optional<ParsedTask> task;
  } cases[] = {
      {"done with padding", "  - [x]   Payer le loyer  ", ParsedTask{true, "Payer le loyer"}},
      {"empty open task", "- [ ]", ParsedTask{false, ""}},
      {"capital X, no space after the box", "* [X]fini", ParsedTask{true, "fini"}},
      {"plus marker", "+ [ ] lait", ParsedTask{false, "lait"}},
      {"unicode indentation", "\u00A0\t- [ ] x", ParsedTask{false, "x"}},
      {"two spaces after the marker", "-  [ ] x", std::nullopt},
      {"bullet marker", "\u2022 [ ] x", std::nullopt},
      {"no marker", "[ ] x", std::nullopt},
      {"no space after the marker", "-[ ] x", std::nullopt},
      {"other box letter", "- [v] x", std::nullopt},
      {"short", "- [", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(analysis::parse_task(c.line), c.task) << c.name;
}

TEST(AnalysisTasks, TasksAreNumberedByLine) {
  // Lines that are not tasks count too, blank ones included, so the number can be handed to
  // set_task or toggle_task as it is.
  EXPECT_EQ(analysis::tasks("a\r\nb\r\n- [ ] c\r\n"), (std::vector<Task>{{"c", 2, false}}));
  EXPECT_EQ(analysis::tasks("- [x] un\n\n  * [ ]  deux \nfin"),
            (std::vector<Task>{{"un", 0, true}, {"deux", 2, false}}));
  EXPECT_TRUE(analysis::tasks("").empty());
}

TEST(AnalysisTasks, SetTaskRewritesOnlyTheBox) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t line;
    TaskState wanted;
    std::string expected;
  } cases[] = {
      {"toggle keeps crlf", "a\r\nb\r\n- [ ] c\r\n", 2, TaskState::Toggle, "a\r\nb\r\n- [x] c\r\n"},
      {"toggle done, later [X] kept", "- [x] voir [X] demain", 0, TaskState::Toggle, "- [ ] voir [X] demain"},
      {"done already done", "- [x] voir [X] demain", 0, TaskState::Done, "- [x] voir [X] demain"},
      {"open a capital X", "- [X] a", 0, TaskState::Open, "- [ ] a"},
      {"open already open", "- [ ] a", 0, TaskState::Open, "- [ ] a"},
      {"done an open task", "  * [ ] a\n", 0, TaskState::Done, "  * [x] a\n"},
      {"only the given line", "- [ ] a\n- [ ] b", 1, TaskState::Toggle, "- [ ] a\n- [x] b"},
      {"multi-byte text around", "\u00E9\n- [ ] \u00FC", 1, TaskState::Done, "\u00E9\n- [x] \u00FC"},
      {"not a task line", "note\n- [ ] a", 0, TaskState::Toggle, "note\n- [ ] a"},
      {"beyond the last line", "- [ ] a\n", 1, TaskState::Toggle, "- [ ] a\n"},
      {"empty text", "", 0, TaskState::Toggle, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(analysis::set_task(c.text, c.line, c.wanted), c.expected) << c.name;
  EXPECT_EQ(analysis::toggle_task("- [ ] a", 0), "- [x] a");
}

TEST(AnalysisHeadings, OneToSixHashesThenASpace) {
  // The space is required before trimming takes place: "# " is a heading with empty text, while
  // "#" alone is none. That same space tells a heading from a hashtag such as "#tag".
  struct Case {
    const char* name;
    std::string line;
    std::optional<std::string> text;
  } cases[] = {
      {"level one", "# Titre", "Titre"},    {"indented, trimmed", "  ### x  ", "x"},
      {"empty heading", "# ", ""},          {"six", "###### x", "x"},
      {"seven", "####### x", std::nullopt}, {"hashtag", "#tag", std::nullopt},
      {"hash alone", "#", std::nullopt},    {"tab is not a space", "#\tx", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(analysis::heading(c.line), c.text) << c.name;
}

TEST(AnalysisBullets, BulletText) {
  // Symbols need no space after them, so "+1" gives "1". A number of up to three digits or a
  // single letter needs ".", ")" or "-" and then a space. "-> x" gives "x", not "> x", so the
  // arrow has to be tried before the plain hyphen. A task line is not a bullet, but "• [ ] x" is
  // one, with "[ ] x" as its text.
  struct Case {
    const char* name;
    std::string line;
    std::optional<std::string> text;
  } cases[] = {
      {"empty box", "[] x", "x"},
      {"ballot box", "\u2610 x", "x"},
      {"white square", "\u25A1x", "x"},
      {"ascii arrow", "-> x", "x"},
      {"double arrow", "=> x", "x"},
      {"arrow", "\u2192 x", "x"},
      {"bullet", "\u2022 x", "x"},
      {"white bullet", "\u25E6 x", "x"},
      {"small square", "\u25AA x", "x"},
      {"triangle", "\u2023 x", "x"},
      {"middle dot", "\u00B7 x", "x"},
      {"hyphen", "- x", "x"},
      {"star without space", "*x", "x"},
      {"plus without space", "+1", "1"},
      {"en dash", "\u2013 x", "x"},
      {"em dash", "\u2014 x", "x"},
      {"quote", ">citation", "citation"},
      {"trailing whitespace kept", "  \u2022 un  ", "un  "},
      {"box after a bullet", "\u2022 [ ] x", "[ ] x"},
      {"letter o", "o x", "x"},
      {"digits with dot", "1. x", "x"},
      {"digits with parenthesis", "12) x", "x"},
      {"three digits with hyphen", "123- x", "x"},
      {"one letter", "a. x", "x"},
      {"capital letter", "B) x", "x"},
      {"double hyphen", "--", std::nullopt},
      {"rule", "---", std::nullopt},
      {"spaced hyphens", "- - x", std::nullopt},
      {"marker alone", "\u2022  ", std::nullopt},
      {"task line", "- [ ] x", std::nullopt},
      {"o alone", "o ", std::nullopt},
      {"four digits", "1234. x", std::nullopt},
      {"two letters", "ab. x", std::nullopt},
      {"no space after the dot", "1.x", std::nullopt},
      {"number without text", "1. ", std::nullopt},
      {"plain text", "plain", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(analysis::bullet_text(c.line), c.text) << c.name;
}

TEST(AnalysisBullets, RunsOfTwoOrMoreLines) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<BulletRun> runs;
  } cases[] = {
      {"run then text", "- a\n- b\nx\n* c", {{0, 2}}},
      {"single bullet", "* c", {}},
      {"empty", "", {}},
      {"numbered", "1. a\n2. b\n3. c\n", {{0, 3}}},
      {"task line ends a run", "- a\n- [ ] t\n- b", {}},
      {"crlf", "\u2022 a\r\n\u2022 b\r\n", {{0, 2}}},
      {"two runs", "- a\n- b\n\n- c\n- d", {{0, 2}, {3, 5}}},
  };
  for (const auto& c : cases) EXPECT_EQ(analysis::bullet_runs(c.text), c.runs) << c.name;
}

// Whatever the marker was, a converted line becomes its indent, "- [ ] " and the trimmed text.
// Rewritten lines end in "\n" even where they had "\r\n", while untouched lines keep their ending.
// Lines in the range that are not bullets pass through, and an end past the last line is accepted.
TEST(AnalysisBullets, BulletsBecomeOpenTasks) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t start, end;
    std::string expected;
  } cases[] = {
      {"indent kept, text trimmed", "  \u2022 un\n  \u2022 deux  \nfin", 0, 2, "  - [ ] un\n  - [ ] deux\nfin"},
      {"crlf of rewritten lines only", "\u2022 a\r\n\u2022 b\r\nx\r\n", 0, 2, "- [ ] a\n- [ ] b\nx\r\n"},
      {"range limits", "- a\n- b\n- c", 1, 2, "- a\n- [ ] b\n- c"},
      {"other lines unchanged", "1. a\nplain\nb) c", 0, 3, "- [ ] a\nplain\n- [ ] c"},
      {"last line keeps no ending", "- a\n- b", 0, 2, "- [ ] a\n- [ ] b"},
      {"range past the end", "- a", 0, 9, "- [ ] a"},
  };
  for (const auto& c : cases) EXPECT_EQ(analysis::bullets_to_tasks(c.text, c.start, c.end), c.expected) << c.name;
  // the converted run reads back as tasks on the same lines
  auto converted = analysis::bullets_to_tasks("- a\n- b\n", 0, 2);
  EXPECT_EQ(analysis::tasks(converted), (std::vector<Task>{{"a", 0, false}, {"b", 1, false}}));
}

// The functions whose results are discarded at the end of each round are only required to return
// on such input; the others are held to the checks in the loops.
TEST(AnalysisRobustness, ArbitraryBytesKeepInvariants) {
  // Random texts from an alphabet rich in syntax and in pieces of multi-byte or ill-formed UTF-8.
  const std::vector<std::string> pieces = {"#",
                                           "# ",
                                           "\n",
                                           "\r\n",
                                           "\r",
                                           " ",
                                           "- ",
                                           "[ ]",
                                           "[x]",
                                           "a",
                                           "\u00E9",
                                           "1. ",
                                           "\u2022 ",
                                           "(",
                                           "-",
                                           "_",
                                           "\xff",
                                           "\xc3",
                                           "\xa9",
                                           "\xe2\x80",
                                           "\xf0\x9f\x98\x80",
                                           "\u00A0",
                                           "#\u00C9t\u00E9"};
  std::mt19937 rng(12345);
  for (int round = 0; round < 400; ++round) {
    std::string s;
    int n = static_cast<int>(rng() % 40);
    // Syntax also arises where pieces meet: "- " followed by "[ ]" makes a task, and "\xc3"
    // followed by "\xa9" makes "é".
    for (int i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];

    for (const auto& m : analysis::tag_matches(s)) {
      ASSERT_LT(m.start, m.end);
      ASSERT_LE(m.end, s.size());
      ASSERT_EQ(s[m.start], '#');
      // The tag must be the exact bytes after the hash, neither lower-cased nor repaired.
      ASSERT_EQ(s.substr(m.start + 1, m.end - m.start - 1), m.tag);
    }
    // Tries each byte offset, including those inside a character, and goes one past the end to
    // cover a cursor outside the text.
    for (std::size_t c = 0; c <= s.size() + 1; ++c) {
      if (auto p = analysis::tag_prefix_at(s, c)) {
        ASSERT_EQ(s[p->hash], '#');
        ASSERT_EQ(s.substr(p->hash + 1, c - p->hash - 1), p->prefix);
      }
    }
    std::size_t line_count = analysis::lines(s).size();
    for (const auto& t : analysis::tasks(s)) {
      // A toggle swaps one byte, a space for an "x" or back, so the size cannot change. The second
      // toggle restores the text because the pieces hold no "[X]": a capital would come back as a
      // lower-case "x".
      std::string flipped = analysis::toggle_task(s, t.line);
      ASSERT_EQ(flipped.size(), s.size());
      ASSERT_EQ(analysis::toggle_task(flipped, t.line), s);
    }
    for (const auto& r : analysis::bullet_runs(s)) {
      ASSERT_LE(r.end, line_count);
      // Conversion must not add or drop lines, or line numbers found earlier in the same text
      // would point to the wrong place.
      ASSERT_EQ(analysis::lines(analysis::bullets_to_tasks(s, r.start, r.end)).size(), line_count);
    }
    std::size_t previous_end = 0;
    for (const auto& sec : analysis::sections(s)) {
      // Sections come in order without overlapping, though lines may lie between them. The next
      // check rules out empty ones.
      ASSERT_LE(previous_end, sec.start);
      ASSERT_LT(sec.start, sec.end);
      ASSERT_LE(sec.end, line_count);
      previous_end = sec.end;
      (void)analysis::section_text(s, sec);
    }
    (void)analysis::split_suggestion(s);
    (void)analysis::word_count(s);
    (void)analysis::title_from_text(s);
    (void)analysis::hashtags(s);
  }
}

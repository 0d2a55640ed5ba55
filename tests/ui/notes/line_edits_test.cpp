// The program's edits of the open body as replacements of the editor's text: only the changed
// span of a rewritten line, one span where lines come or go, spacer lines of kept lines kept, and
// always exactly the stored body it was asked for.
#include <gtest/gtest.h>

#include "ui/notes/inlines.hpp"
#include "ui/notes/line_edits.hpp"

namespace {

using ui::notes::edits::Replacement;

const std::string Z = "\u200B";

// Two spacer lines under every picture.
std::size_t two(std::string_view) { return 2; }

struct Case {
  const char* name;
  std::string editor;  // the editor's text now (editor form)
  std::string stored;  // the stored body wanted
  std::vector<Replacement> expected;
  std::string editor_after;  // the editor's text once they are applied
};

TEST(BodyReplacements, ChangeOnlyWhatDiffersAndGiveTheStoredBody) {
  const std::string ref = "![capture](moravel:ab12)";
  const std::vector<Case> cases = {
      {"tick", "a\n- [ ] b\nc", "a\n- [x] b\nc", {{5, 6, "x"}}, "a\n- [x] b\nc"},
      {"bullets converted",
       "- lait\n- pain",
       "- [ ] lait\n- [ ] pain",
       {{2, 2, "[ ] "}, {9, 9, "[ ] "}},
       "- [ ] lait\n- [ ] pain"},
      {"below a picture, its spacers kept",
       ref + "\n" + Z + "\n" + Z + "\n- [ ] t",
       ref + "\n- [x] t",
       {{36, 37, "x"}},
       ref + "\n" + Z + "\n" + Z + "\n- [x] t"},
      {"split: the tail goes", "# A\nx\n\n# B\ny", "# A\nx", {{5, 12, ""}}, "# A\nx"},
      {"a middle line goes", "a\nb\nc", "a\nc", {{2, 4, ""}}, "a\nc"},
      {"a line added at the end", "a", "a\nb", {{1, 1, "\nb"}}, "a\nb"},
      {"a line added in the middle", "a\nc", "a\nb\nc", {{2, 2, "b\n"}}, "a\nb\nc"},
      {"a new picture gets its spacers",
       "a",
       "a\n" + ref,
       {{1, 1, "\n" + ref + "\n" + Z + "\n" + Z}},
       "a\n" + ref + "\n" + Z + "\n" + Z},
      {"last lines after a picture's spacers go", ref + "\n" + Z + "\nx", ref, {{28, 30, ""}}, ref + "\n" + Z},
      {"character boundaries", "café", "cafè", {{3, 5, "è"}}, "cafè"},
      {"a stray zero-width space in a changed line", "- [ ] a" + Z + "b", "- [x] ab", {{3, 10, "x] a"}}, "- [x] ab"},
      {"nothing to change", ref + "\n" + Z + "\nfin", ref + "\nfin", {}, ref + "\n" + Z + "\nfin"},
      {"only spacer lines", Z + "\n" + Z, "x", {{0, 7, "x"}}, "x"},
      {"lines added above and below: the line between untouched",
       "a\nb\nc",
       "t\na\nb\nc\nu",
       {{0, 0, "t\n"}, {5, 5, "\nu"}},
       "t\na\nb\nc\nu"},
      {"two stretches apart, one rewritten",
       "a\nb\nc\nd",
       "a\nB\nc\nd\ne",
       {{2, 3, "B"}, {7, 7, "\ne"}},
       "a\nB\nc\nd\ne"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto replacements = ui::notes::edits::body_replacements(c.editor, c.stored, two);
    EXPECT_EQ(replacements, c.expected);
    const std::string after = ui::notes::edits::apply(c.editor, replacements);
    EXPECT_EQ(after, c.editor_after);
    EXPECT_EQ(ui::notes::strip_spacers(after), c.stored);
  }
}

// The caret, a selection's ends and the top of the view follow the text they stand in.
TEST(BodyReplacements, PlacesFollowTheTextAroundThem) {
  struct Place {
    const char* name;
    std::string editor, stored;
    std::size_t at, carried;
  };
  const std::vector<Place> places = {
      {"end of the last line, a line appended", "a\nbxyz", "a\nbxyz\n- [ ] t", 6, 6},
      {"start of a line, a line added above", "a\nb", "t\na\nb", 0, 2},
      {"middle line, lines added above and below", "a\nb\nc", "t\na\nb\nc\nu", 3, 5},
      {"after a removed line", "a\nx\nb", "a\nb", 5, 3},
      {"inside a removed line", "a\nxyz\nb", "a\nb", 3, 2},
      {"before a change on its line", "- [ ] t", "- [x] t", 1, 1},
      {"after a change on its line", "- [ ] t", "- [x] t", 7, 7},
      {"at a tick's box", "- [ ] t", "- [x] t", 3, 4},
  };
  for (const auto& p : places) {
    SCOPED_TRACE(p.name);
    const auto replacements = ui::notes::edits::body_replacements(p.editor, p.stored, two);
    ASSERT_EQ(ui::notes::edits::apply(p.editor, replacements), p.stored);
    EXPECT_EQ(ui::notes::edits::carry(p.at, replacements), p.carried);
  }
}

// The replacements in brief: where each stands and how long its text is.
std::string brief(const std::vector<Replacement>& replacements) {
  std::string out;
  for (const Replacement& r : replacements)
    out += "[" + std::to_string(r.from) + ", " + std::to_string(r.to) + ") by " + std::to_string(r.text.size()) +
           " bytes; ";
  return out;
}

// Long texts (over a megabyte): only the stretch that differs is replaced, whether a short text
// becomes a long one, a long one a short one, a line changes, comes or goes in the middle, or a
// long text comes in the middle; nothing when nothing changed.
TEST(BodyReplacements, LongTextsAreReplacedOnlyWhereTheyDiffer) {
  std::string long_text;
  for (int i = 0; i < 60000; ++i) long_text += "ligne " + std::to_string(100000 + i) + " du journal\n";
  long_text += "fin";
  const std::size_t middle = long_text.find("ligne 130000 ");
  std::string changed = long_text;
  changed.replace(middle + 6, 6, "999999");
  std::string added = long_text;
  added.insert(middle, "une ligne de plus\n");
  std::string removed = long_text;
  removed.erase(middle, long_text.find('\n', middle) + 1 - middle);
  const std::string small = "une petite note";
  const std::string ref = "![capture](moravel:ab12)";
  std::string put;
  for (int i = 0; i < 60000; ++i) put += "collée " + std::to_string(i) + "\n";
  std::string pasted = long_text;
  pasted.insert(middle, put);
  struct Long {
    const char* name;
    std::string editor, stored;
    std::vector<Replacement> expected;
  };
  const std::vector<Long> cases = {
      {"short to long", small, long_text, {{0, small.size(), long_text}}},
      {"short to long, a picture first",
       small,
       ref + "\n" + long_text,
       {{0, small.size(), ref + "\n" + Z + "\n" + Z + "\n" + long_text}}},
      {"long to short", long_text, small, {{0, long_text.size(), small}}},
      {"a line changed in the middle", long_text, changed, {{middle + 6, middle + 12, "999999"}}},
      {"a line added in the middle", long_text, added, {{middle, middle, "une ligne de plus\n"}}},
      {"a line removed in the middle", long_text, removed, {{middle, long_text.find('\n', middle) + 1, ""}}},
      {"a long text put in the middle", long_text, pasted, {{middle, middle, put}}},
      {"no change", long_text, long_text, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto replacements = ui::notes::edits::body_replacements(c.editor, c.stored, two);
    EXPECT_TRUE(replacements == c.expected) << brief(replacements) << "where " << brief(c.expected) << "was expected";
    EXPECT_TRUE(ui::notes::strip_spacers(ui::notes::edits::apply(c.editor, replacements)) == c.stored);
  }
}

// Every line of a body with a picture changed, removed or preceded by a new one, a line feed
// added at its end, each way round: the editor's text, once replaced, has exactly the stored body
// for its stored form.
TEST(BodyReplacements, AnyLineChangedNearAPictureGivesTheStoredBody) {
  const std::string ref = "![capture](moravel:ab12)";
  auto body = [](const std::vector<std::string>& ls) {
    std::string out;
    for (std::size_t i = 0; i < ls.size(); ++i) out += (i ? "\n" : "") + ls[i];
    return out;
  };
  for (const std::vector<std::string>& lines :
       {std::vector<std::string>{"a", ref, "b", "", "c"}, std::vector<std::string>{"a", "b", "", "c", ref}}) {
    std::vector<std::string> variants = {body(lines) + "\n"};
    for (std::size_t i = 0; i <= lines.size(); ++i) {
      auto with = lines;
      with.insert(with.begin() + static_cast<std::ptrdiff_t>(i), "neuve");
      variants.push_back(body(with));
      if (i == lines.size()) continue;
      auto changed = lines, without = lines;
      changed[i] += "x";
      without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
      variants.push_back(body(changed));
      variants.push_back(body(without));
    }
    for (const std::string& variant : variants) {
      for (const bool forward : {true, false}) {
        const std::string& from = forward ? body(lines) : variant;
        const std::string& to = forward ? variant : body(lines);
        SCOPED_TRACE(from + " -> " + to);
        const std::string editor = ui::notes::inlines::editor_text(from, two);
        const std::string after = ui::notes::edits::apply(editor, ui::notes::edits::body_replacements(editor, to, two));
        EXPECT_EQ(ui::notes::strip_spacers(after), to);
      }
    }
  }
}

}  // namespace

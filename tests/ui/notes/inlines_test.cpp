// Inline picture references, spacer lines, the stored and editor forms of a body, and the
// mapping between UTF-8 byte offsets and the editor's UTF-16 positions.
#include <gtest/gtest.h>

#include <map>

#include "ui/notes/inlines.hpp"

namespace {

using namespace ui::notes::inlines;
using ui::notes::strip_spacers;

// Takes 3 bytes in UTF-8 but a single UTF-16 unit. A spacer line holding one of these is therefore
// 4 bytes long with its line feed, which the byte offsets below rely on.
const std::string Z = "\u200B";

TEST(InlineRef, AcceptsTheReferenceLineForm) {
  struct Case {
    const char* line;
    std::optional<std::string> id;
  };
  Case cases[] = {
      {"![capture](moravel:3f2b0c1e-aaaa-4bbb-8ccc-0123456789ab)", "3f2b0c1e-aaaa-4bbb-8ccc-0123456789ab"},
      {"![](moravel:ABCDEF-12)", "ABCDEF-12"},
      {"  \t![x y](moravel:ab-cd)  \r", "ab-cd"},
      {"![](moravel:)", std::nullopt},               // empty id
      {"![](moravel:abc) ok", std::nullopt},         // text after the final ")"
      {"![](moravel:abz)", std::nullopt},            // not a hex digit
      {"voir ![](moravel:abc)", std::nullopt},       // text before "!["
      {"[](moravel:abc)", std::nullopt},             // "[" instead of "!["
      {"![a](moravel:b](moravel:c)", std::nullopt},  // the first marker counts
      {"![](moravel:abc", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = parse_inline_image_ref(c.line);
    // The id is turned into an owned string so that a refused line and a found id compare as the
    // same optional type as the table's.
    EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.id);
  }
}

TEST(InlineRef, SpacerCounts) {
  using Size = std::optional<std::pair<uint32_t, uint32_t>>;
  struct Case {
    Size size;
    std::optional<float> width;
    std::size_t want;
  };
  // The count follows the proportions and the width, but not linearly: the 1000 by 500 picture
  // gets 10 lines with no width given, 5 at 300 and 1 at 100. An unknown or zero size gives none,
  // and so does a picture only 1 high.
  Case cases[] = {
      {std::pair{1000u, 500u}, std::nullopt, 10},
      {std::pair{800u, 600u}, std::nullopt, 15},
      {std::pair{300u, 200u}, std::nullopt, 8},
      {std::pair{100u, 1u}, std::nullopt, 0},
      {std::pair{1000u, 500u}, 300.0f, 5},
      {std::pair{1000u, 500u}, 100.0f, 1},
      {std::nullopt, std::nullopt, 0},
      {std::pair{0u, 0u}, std::nullopt, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(spacer_count_for(c.size, c.width), c.want);
}

TEST(InlineRef, EditorFormAndStoredFormRoundTrip) {
  // std::less<> lets find() take the string_view directly, without building a std::string key.
  std::map<std::string, std::size_t, std::less<>> spacers = {{"aa-11", 2}, {"bb", 0}};
  auto count = [&](std::string_view id) {
    auto it = spacers.find(id);
    return it == spacers.end() ? std::size_t{0} : it->second;  // unknown picture: no file, none
  };
  std::string body = "début\n![capture](moravel:aa-11)\nsuite\r\n![](moravel:bb)\n![](moravel:cc)\n";
  std::string editor = editor_text(body, count);
  EXPECT_EQ(editor,
            "début\n![capture](moravel:aa-11)\n" + Z + "\n" + Z + "\nsuite\r\n![](moravel:bb)\n![](moravel:cc)\n");
  EXPECT_EQ(strip_spacers(editor), body);
  // Bodies without a final line feed matter here: spacers added under a last-line picture must go
  // again together with their line feeds, while the body's own empty lines stay.
  for (std::string b : {"", "\n", "a", "![](moravel:aa-11)", "x\n\n\n![](moravel:aa-11)\n\n"})
    EXPECT_EQ(strip_spacers(editor_text(b, count)), b) << b;
}

TEST(InlineRef, StripDropsSpacerLinesAndStrayZeroWidthSpaces) {
  // A line made only of zero-width spaces, be it one or two, goes with its line feed. The truly
  // empty line stays, and "mot" only loses the character inside it.
  std::string editor = "a\n" + Z + "\n" + Z + Z + "\n\nmo" + Z + "t";
  EXPECT_EQ(strip_spacers(editor), "a\n\nmot");
  EXPECT_EQ(strip_spacers(Z), "");
}

TEST(InlineRef, PastedBlock) {
  EXPECT_EQ(pasted_block("ab-12", 2), "\n![capture](moravel:ab-12)\n" + Z + "\n" + Z + "\n");
  EXPECT_EQ(pasted_block("ab-12", 0), "\n![capture](moravel:ab-12)\n");
}

TEST(InlineRef, LogicalLineOffsets) {
  std::string text = "a\n![](moravel:ab)\n" + Z + "\n" + Z + "\nb\n";
  EXPECT_EQ(line_offset(text, 0), 0u);
  EXPECT_EQ(line_offset(text, 1), 1u);
  EXPECT_EQ(line_offset(text, 2), 4u);
  EXPECT_EQ(line_offset(text, 3), 5u);  // the empty line after the final line feed
  EXPECT_EQ(line_offset(text, 4), std::nullopt);
}

TEST(InlineRef, CursorCarriedThroughNormalisation) {
  const std::string ref = "![](moravel:ab)";  // 15 bytes
  // Four spacer lines shrink to one, so a cursor on the third has no line of its own to return to
  // and goes to the picture's reference line.
  std::string old_text = "é\n" + ref + "\n" + Z + "\n" + Z + "\n" + Z + "\n" + Z + "\nsuite";
  std::string new_text = "é\n" + ref + "\n" + Z + "\nsuite";
  std::size_t ref_start = 3;
  // 3 + 15 + 1 + 2 * 4 = 27: the reference line with its line feed, then two whole spacer lines.
  std::size_t third_spacer = ref_start + ref.size() + 1 + 2 * (Z.size() + 1);
  struct Case {
    const char* name;
    std::size_t cursor;
    std::size_t want;
  };
  // Columns are bytes within the line. In "suite", 38 is column 3 of a line starting at 35; that
  // line now starts at 23, hence 26.
  Case cases[] = {
      {"third spacer line, column 0: reference line, column 0", third_spacer, ref_start},
      {"third spacer line, column 2: same column", third_spacer + 2, ref_start + 2},
      {"first line, column past a 2-byte char: same column", 2, 2},
      {"last line keeps its column", old_text.size() - 2, new_text.size() - 2},
      {"beyond the end is the end", old_text.size() + 10, new_text.size()},
  };
  for (const auto& c : cases) EXPECT_EQ(carry_cursor(old_text, c.cursor, new_text), c.want) << c.name;
  // A column past the end of a shorter line lands at its end, on a character boundary.
  EXPECT_EQ(carry_cursor("abcdef\nx", 5, "é\nx"), 2u);
  EXPECT_EQ(carry_cursor("abcdef\nx", 1, "é\nx"), 0u);  // inside "é": back to its start
  // Same text: the cursor stays exactly where it was.
  for (std::size_t c = 0; c <= old_text.size(); ++c) {
    // Bytes of the form 10xxxxxx continue a character, and a cursor there would be moved back to
    // its start.
    if (c < old_text.size() && (static_cast<unsigned char>(old_text[c]) & 0xC0) == 0x80) continue;
    // Searching from c - 1 keeps a cursor standing on a line feed in the line that this line feed
    // ends.
    std::size_t p = old_text.rfind('\n', c == 0 ? 0 : c - 1);
    // Spacer lines are left out because a cursor there moves to the reference line even when the
    // text is the same.
    bool on_spacer = c > 0 && p != std::string::npos && old_text.compare(p + 1, Z.size(), Z) == 0;
    if (!on_spacer) {
      EXPECT_EQ(carry_cursor(old_text, c, old_text), c) << c;
    }
  }
}

TEST(Offsets, MultiByteTextBothWays) {
  // "a" 1 byte/1 unit, "é" 2/1, "€" 3/1, "😀" 4/2 (a surrogate pair), "\n" 1/1.
  std::string s = "aé€😀\nz";
  struct Case {
    std::size_t byte, utf16;
  };
  // Only character boundaries are listed, since the two conversions undo each other there and
  // nowhere else.
  Case exact[] = {{0, 0}, {1, 1}, {3, 2}, {6, 3}, {10, 5}, {11, 6}, {12, 7}};
  for (const auto& c : exact) {
    EXPECT_EQ(utf16_of_byte(s, c.byte), c.utf16) << c.byte;
    EXPECT_EQ(byte_of_utf16(s, c.utf16), c.byte) << c.utf16;
  }
  EXPECT_EQ(utf16_of_byte(s, 2), 1u);   // inside "é": its start
  EXPECT_EQ(utf16_of_byte(s, 8), 3u);   // inside "😀"
  EXPECT_EQ(byte_of_utf16(s, 4), 6u);   // between the surrogate halves: the emoji's start
  EXPECT_EQ(utf16_of_byte(s, 99), 7u);  // past the end
  EXPECT_EQ(byte_of_utf16(s, 99), 12u);
}

TEST(Offsets, IndexAgreesWithTheDirectConversionOnLongText) {
  std::string s;
  const char* pieces[] = {"a", "é", "€", "😀", "\n", Z.c_str()};
  for (int i = 0; i < 3000; ++i) s += pieces[(i * 7 + i / 5) % 6];
  OffsetIndex index(s);
  EXPECT_EQ(index.utf16_size(), utf16_of_byte(s, s.size()));
  for (std::size_t b = 0; b <= s.size() + 2; b += 3) ASSERT_EQ(index.to_utf16(b), utf16_of_byte(s, b)) << b;
  // Steps of two also land between surrogate halves, so both ways must round alike; the bound goes
  // past the end to compare clamping too.
  for (std::size_t u = 0; u <= index.utf16_size() + 2; u += 2) ASSERT_EQ(index.to_byte(u), byte_of_utf16(s, u)) << u;
  OffsetIndex empty("");
  EXPECT_EQ(empty.to_utf16(0), 0u);
  EXPECT_EQ(empty.to_byte(5), 0u);
}

}  // namespace

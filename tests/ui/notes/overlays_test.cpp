// What the overlay layer draws, without Qt: picture sizes, masked pills and their spots, which
// credentials get a pill or a copy chip, and where the split dividers go.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "store/i18n.hpp"
#include "store/secrets.hpp"
#include "ui/notes/overlays.hpp"
#include "wrappings.hpp"

namespace {

using namespace ui::notes::inlines;

TEST(PictureBox, WidthFollowsTheTextAreaAndTheEditorBounds) {
  struct Case {
    const char* name;
    uint32_t w, h;
    float text_width;
    std::optional<float> room;
    PictureBox want;
  };
  const Case cases[] = {
      // Text area 700 px at x = 100, bounds at x = 72 and 756 px wide: room = 728, m = 684.
      {"wide", 1000, 500, 700, 728, {520, 260}},
      // Text area 300 px at x = 100, bounds at x = 72 and 356 px wide: room = 328, m = 284.
      {"narrow", 1000, 500, 300, 328, {284, 142}},
      {"tiny editor", 1000, 500, 60, std::nullopt, {80, 40}},
      {"tiny picture", 40, 30, 60, std::nullopt, {40, 30}},
      {"zero height", 100, 0, 700, std::nullopt, {100, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(picture_box(c.w, c.h, c.text_width, c.room), c.want);
  }
}

TEST(MaskedPill, GeometryAndSpots) {
  // 2 px before the value, 6 px after it, 1 px below the line top, 2 px shorter than a line.
  EXPECT_EQ(pill_rect(100, 50, 120, 25), (Rect{98, 51, 28, 23}));
  EXPECT_EQ(blur_spots(28, 23, 0).size(), 2u);
  EXPECT_EQ(blur_spots(124, 23, 0.3f).size(), 6u);  // ceil(108 / 20)
  for (float t : {0.0f, 0.25f, 0.5f}) {
    for (const auto& s : blur_spots(124, 23, t)) {
      EXPECT_GE(s.alpha, 0.6f - 1e-5f);
      EXPECT_LE(s.alpha, 0.9f + 1e-5f);
      EXPECT_FLOAT_EQ(s.box.y, 23 / 2.0f - 3);
      EXPECT_FLOAT_EQ(s.box.h, 6);
    }
  }
  // Spots drift: the same spot moves between two moments of the cycle.
  EXPECT_NE(blur_spots(124, 23, 0)[0].box.x, blur_spots(124, 23, 0.25f)[0].box.x);
}

TEST(SecretMarks, PillsForConfirmedPasswordsAndOneChipPerLine) {
  i18n::set_language("fr");
  const std::string text =
      "mot de passe : Tr0ub4dour&3\n"
      "login: marie marie@example.org\n"
      "encore Tr0ub4dour&3 et Zx9!qwerty\n"
      "contact@example.org\n"
      "oubli@example.org\n";
  const auto found = secrets::detect(text);
  store::SecretMarks marks;
  marks.yes.push_back(secrets::fingerprint("Tr0ub4dour&3"));
  marks.no.push_back(secrets::fingerprint("oubli@example.org"));
  const auto got = secret_marks(text, found, marks);

  std::vector<std::pair<SecretMark::Kind, std::string>> kinds;
  for (const auto& m : got) kinds.emplace_back(m.kind, m.value);
  using K = SecretMark::Kind;
  // Both copies of the confirmed password are masked; the unconfirmed one is not; the line with
  // a user name and an address gets one chip, for the user name; the dismissed address none.
  EXPECT_EQ(
      kinds,
      (std::vector<std::pair<K, std::string>>{
          {K::Pill, "Tr0ub4dour&3"}, {K::Chip, "marie"}, {K::Pill, "Tr0ub4dour&3"}, {K::Chip, "contact@example.org"}}));
  EXPECT_EQ(got[0].fingerprint, got[2].fingerprint);
  // A chip is anchored on its line's last character.
  const std::size_t line2_end = text.find('\n', text.find("login"));
  EXPECT_EQ(got[1].start, line2_end - 1);
  EXPECT_EQ(got[1].end, line2_end);
  EXPECT_EQ(kind_label(got[1].credential), "Utilisateur");
  EXPECT_EQ(kind_label(got[3].credential), "Courriel");
  EXPECT_EQ(kind_label(secrets::CredentialKind::Secret), "Mot de passe");
}

TEST(SecretMarks, APillCoversThePasswordInEveryWrapping) {
  const std::string pw = "Hunter2zq9";
  store::SecretMarks marks;
  marks.yes.push_back(secrets::fingerprint(pw));
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> want;
  for (std::string_view form : testenv::wrappings()) {
    const std::string line = "voir " + testenv::wrapped(form, pw);
    const std::size_t at = text.size() + line.find(pw);
    want.emplace_back(at, at + pw.size());
    text += line + "\n";
  }
  std::vector<std::pair<std::size_t, std::size_t>> got;
  for (const auto& m : secret_marks(text, secrets::detect(text), marks)) {
    EXPECT_EQ(m.kind, SecretMark::Kind::Pill);
    EXPECT_EQ(m.value, pw);
    got.emplace_back(m.start, m.end);
  }
  EXPECT_EQ(got, want);
}

TEST(SecretMarks, StoredOffsetsMoveToTheEditorForm) {
  const std::string Z = "\u200B";
  const std::string stored = "![](moravel:ab)\nmot de passe : Tr0ub4dour&3\nlogin: marie";
  const std::string editor = "![](moravel:ab)\n" + Z + "\n" + Z + "\nmot de passe : Tr0ub4dour&3\nlogin: marie";
  auto moved = to_editor_offsets(stored, editor, secrets::detect(stored));
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(*moved, secrets::detect(editor));
  // A stray zero-width space inside a line shifts its offsets: the caller must detect again.
  const std::string shifted = "![](moravel:ab)\n" + Z + "\nmot " + Z + "de passe : Tr0ub4dour&3\nlogin: marie";
  EXPECT_FALSE(to_editor_offsets(stored, shifted, secrets::detect(stored)).has_value());
}

TEST(SplitDividers, AboveEverySectionButTheFirstAndInTheBlankLineBefore) {
  const std::string Z = "\u200B";
  // Logical lines 0..4; a picture's spacer lines after line 1 shift the physical lines.
  const std::string text = "#a un\n![](moravel:ab)\n" + Z + "\n" + Z + "\n\n#b deux\n#c trois";
  const auto got = divider_lines(text, {0, 3, 4, 9});
  EXPECT_EQ(got, (std::vector<DividerLine>{{5, true}, {6, false}}));
  EXPECT_FLOAT_EQ(divider_middle(100, 25, true), 87.5f);
  EXPECT_FLOAT_EQ(divider_middle(100, 25, false), 98);
}

}  // namespace

namespace {

using namespace ui::notes::inlines;

// Random edits of a text with credentials and line breaks: the credentials and line starts kept
// across each edit are those read afresh from the whole edited text.
TEST(FollowEdit, MatchesAFreshReadAfterEveryEdit) {
  const std::string pieces[] = {"mot de passe : Tr0ub4dour&3",
                                "\n",
                                "identifiant : marie.dupont",
                                " ",
                                "contact@example.org",
                                "texte",
                                "é",
                                "\n\n",
                                "pwd=S3cr3t!x",
                                "#tag",
                                "\r\n"};
  std::string text = "début\nmot de passe : Hunter2!z\nfin";
  std::vector<secrets::Credential> found = secrets::detect(text);
  std::vector<std::size_t> starts = line_starts(text);
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return n == 0 ? 0u : (seed >> 8) % n;
  };
  for (int round = 0; round < 600; ++round) {
    std::string after = text;
    const std::size_t at = next(static_cast<uint32_t>(after.size() + 1));
    const std::size_t cut = std::min<std::size_t>(next(12), after.size() - at);
    after.erase(at, cut);
    if (next(3) != 0) after.insert(at, pieces[next(std::size(pieces))]);
    if (round % 97 == 0) after.clear();
    follow_edit(text, after, found, starts);
    text = std::move(after);
    ASSERT_EQ(found, secrets::detect(text)) << "round " << round << ": " << text;
    ASSERT_EQ(starts, line_starts(text)) << "round " << round;
  }
}

TEST(TouchedLines, SpanTheChangedLinesInBothTexts) {
  EXPECT_FALSE(touched_lines("a\nb", "a\nb"));
  const auto typed = touched_lines("ab\ncd\nef", "ab\ncXd\nef");
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->from, 3u);
  EXPECT_EQ(typed->to_before, 5u);
  EXPECT_EQ(typed->to_after, 6u);
  // A line break typed: both halves are touched.
  const auto split = touched_lines("abcd", "ab\ncd");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->from, 0u);
  EXPECT_EQ(split->to_before, 4u);
  EXPECT_EQ(split->to_after, 5u);
}

}  // namespace

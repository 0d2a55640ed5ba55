// The editor's suggestions without Qt: banner order and texts, where a banner's parts go at a
// width, the password answer, the split plan and the body's decorations.
#include <gtest/gtest.h>

#include "store/i18n.hpp"
#include "store/secrets.hpp"
#include "ui/notes/banners.hpp"

namespace {

using namespace ui::notes;

// The Inputs made by in() point into this object, so the fixture must outlive them, and a later
// change to its sets is seen through them.
struct Fixture {
  store::Note note = store::Note::create("Note", "", "");
  Suggestions s;
  // Pairs of a note's id and the line its bullets start at.
  std::set<std::pair<std::string, std::size_t>> dismissed;
  std::set<std::string> later;
  Inputs in(int64_t seconds, std::optional<std::string> pasted = std::nullopt) {
    Inputs i;
    i.note = &note;
    i.pasted_image = std::move(pasted);
    i.bullets = &s.bullets;
    i.credentials = &s.credentials;
    i.split = &s.split;
    i.dismissed_bullets = &dismissed;
    i.split_later = &later;
    i.seconds_open = seconds;
    return i;
  }
};

std::vector<std::string> ids(const std::vector<Banner>& bs) {
  std::vector<std::string> out;
  for (const auto& b : bs) out.push_back(b.id);
  return out;
}

// The split needs sections with enough words; this fills one without adding tags, bullets or
// headings.
std::string words(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "mot ";
  return out;
}

// Two sections of 40 words or more: the first tagged, the second not.
const std::string kBody = "# Réunion #travail\n" + words(40) +
                          "\nmot de passe : Tr0ub4dour&3\nlogin: marie\n- pain\n- lait\n- œufs\n# Courses\n" +
                          words(40);

TEST(Banners, AllFourInTheirOrderWithTheirTexts) {
  i18n::set_language("fr");
  Fixture f;
  f.note.body = kBody;
  // Run on the same text as the note's body, since the line numbers it finds refer to that text.
  f.s = suggest(kBody);
  ASSERT_TRUE(f.s.split.has_value());
  // 180 s is the first second at which the split banner shows; the next test has 179 s without it.
  auto got = banners(f.in(180, "img-1"));
  ASSERT_EQ(ids(got), (std::vector<std::string>{"b-image", "b-mdp", "b-puces", "b-sujets"}));
  EXPECT_EQ(got[0].message, "Image collée. Gribouiller dessus?");
  EXPECT_EQ(got[0].accept.id, "b-image-oui");
  EXPECT_EQ(got[0].accept.label, "Gribouiller");
  EXPECT_EQ(got[0].decline.label, "Non merci");
  // The text field carries what the answer acts on: here the picture's id, for the password its
  // full value.
  EXPECT_EQ(got[0].text, "img-1");
  EXPECT_EQ(got[1].message, "« Tr0••• » ressemble à un mot de passe. Est-ce un mot de passe?");
  EXPECT_EQ(got[1].text, "Tr0ub4dour&3");  // the full value goes to the answer
  EXPECT_EQ(got[1].accept.label, "Oui, le cacher");
  EXPECT_EQ(got[2].message, "3 points détectés. En faire des tâches?");
  // Lines count from 0 and the end is exclusive: heading 0, words 1, password 2, login 3, bullets
  // 4 to 6, so 4 and 7.
  EXPECT_EQ(got[2].start, 4u);
  EXPECT_EQ(got[2].end, 7u);
  // A section is named by its tag when it has one, otherwise by its title in quotes.
  EXPECT_EQ(got[3].message, "Cette note touche 2 sujets (#travail, « Courses »). Séparer et reclasser?");
  EXPECT_EQ(got[3].decline.label, "Plus tard");

  i18n::set_language("en");
  // The suggestions are not computed again: only the texts depend on the language. The section
  // title keeps its « » in English too.
  got = banners(f.in(180, "img-1"));
  EXPECT_EQ(got[1].message, "“Tr0•••” looks like a password. Is it one?");
  EXPECT_EQ(got[2].message, "3 bullet points found. Make them tasks?");
  EXPECT_EQ(got[3].message, "This note covers 2 topics (#travail, « Courses »). Split and refile?");
  // The language is global to the process, so it is put back for the tests that follow.
  i18n::set_language("fr");
}

TEST(Banners, WaitsAndAnswersHideThem) {
  i18n::set_language("fr");
  Fixture f;
  f.note.body = kBody;
  f.s = suggest(kBody);
  // One second too early for the split, and no picture pasted, so two banners remain.
  EXPECT_EQ(ids(banners(f.in(179))), (std::vector<std::string>{"b-mdp", "b-puces"}));
  f.note.secrets.no.push_back(secrets::fingerprint("Tr0ub4dour&3"));
  f.dismissed.insert({f.note.id, 4});
  f.later.insert(f.note.id);
  // 500 s is well past the wait, so it is the answers that hide the split banner, not the time.
  EXPECT_TRUE(banners(f.in(500)).empty());
  // Another note's answers do not count.
  Fixture g;
  g.note.body = kBody;
  g.s = suggest(kBody);
  g.dismissed.insert({f.note.id, 4});
  EXPECT_EQ(ids(banners(g.in(10))), (std::vector<std::string>{"b-mdp", "b-puces"}));
  // Default Inputs name no note, which must give an empty list and not a crash.
  EXPECT_TRUE(banners(Inputs{}).empty());
}

TEST(Banners, SplitTopicsMaskConfirmedPasswordsInSectionTitles) {
  i18n::set_language("fr");
  const std::string body = "# Wifi Kq7Zr2Wm9x\n" + words(40) + "\n# Courses #maison\n" + words(40);
  Fixture f;
  f.note.body = body;
  // The title contains this password, and the split message quotes titles, so a confirmed password
  // would otherwise show there in clear.
  f.note.secrets.yes.push_back(secrets::fingerprint("Kq7Zr2Wm9x"));
  f.s = suggest(body);
  ASSERT_TRUE(f.s.split.has_value());
  auto got = banners(f.in(180));
  ASSERT_FALSE(got.empty());
  // The split banner comes last, so back() finds it whichever others are up. The mask has eight
  // dots for a password of ten characters and so does not give away its length.
  EXPECT_EQ(got.back().message, "Cette note touche 2 sujets (« Wifi •••••••• », #maison). Séparer et reclasser?");
}

// Characters are counted, not bytes: é takes two bytes in UTF-8 and the emoji four. A value
// shorter than three characters appears whole before the dots.
TEST(Banners, ShownValueKeepsThreeCharacters) {
  EXPECT_EQ(shown_value("Tr0ub4dour&3"), "Tr0•••");
  EXPECT_EQ(shown_value("éà"), "éà•••");
  EXPECT_EQ(shown_value("😀😀😀😀"), "😀😀😀•••");
}

TEST(BannerActions, AnswerKeepsOneFingerprintInOneList) {
  store::SecretMarks marks;
  marks = answer_secret(marks, "Tr0ub4dour&3", true);
  // The same answer given twice must not add a second entry; the opposite answer below moves the
  // fingerprint to the other list.
  marks = answer_secret(marks, "Tr0ub4dour&3", true);
  EXPECT_EQ(marks.yes, std::vector<std::string>{secrets::fingerprint("Tr0ub4dour&3")});
  marks = answer_secret(marks, "Tr0ub4dour&3", false);
  EXPECT_TRUE(marks.yes.empty());
  EXPECT_EQ(marks.no, std::vector<std::string>{secrets::fingerprint("Tr0ub4dour&3")});
}

TEST(BannerActions, SplitPlanFilesEachSectionByItsTags) {
  const std::string body = "# Un\ntexte #travail\n\n# Deux\nliste #courses\n# Trois\nrien ici";
  auto sections = analysis::sections(body);
  ASSERT_EQ(sections.size(), 3u);
  // Two entries share the tag courses; the named folder is expected to win over the one with an
  // empty name.
  std::vector<analysis::FolderTags> others = {{"Travail", {"travail"}}, {"Maison", {"courses"}}, {"", {"courses"}}};
  auto plan = plan_split(body, sections, "Boîte", others);
  // Three sections make two new notes, because the first stays in the original.
  ASSERT_EQ(plan.created.size(), 2u);
  EXPECT_EQ(plan.created[0].title, "Deux");
  EXPECT_EQ(plan.created[0].body, "# Deux\nliste #courses");
  EXPECT_EQ(plan.created[0].folder, "Maison");
  EXPECT_EQ(plan.created[1].title, "Trois");
  EXPECT_EQ(plan.created[1].folder, "Boîte");  // no other note shares its tags
  // The blank line before the second heading is dropped from the text that stays.
  EXPECT_EQ(plan.first_text, "# Un\ntexte #travail");
}

TEST(Decorations, HashtagsThenPictureLines) {
  // A zero-width space alone on a line gets no decoration, and neither does a # right after a
  // letter, hence three results below.
  const std::string Z = "\u200B";
  const std::string text = "voir #projet et (#été)\n![capture](moravel:ab-12)\n" + Z + "\nmail#non";
  auto got = decorations(text);
  ASSERT_EQ(got.size(), 3u);
  // Offsets are bytes with an exclusive end: "voir " is 5 long and "#projet" 7, so 5 to 12.
  EXPECT_EQ(got[0], (Decoration{5, 12, kTagColor, kTagWeight}));
  EXPECT_EQ(text.substr(got[1].start, got[1].end - got[1].start), "#été");
  const std::size_t ref = text.find("![");
  // The range covers the picture's line up to its newline, which stays outside.
  EXPECT_EQ(got[2], (Decoration{ref, text.find('\n', ref), 0x000000, 0}));
}

TEST(BannerPlacement, ButtonsGoUnderTheMessageWhenItWouldHaveLessThan180Px) {
  using B = BannerPlacement::Buttons;
  // Buttons of 100 and 80 px: beside the message from 14 + 180 + 10 + 100 + 10 + 80 + 14 = 408 px.
  const struct {
    int box;
    BannerPlacement want;
  } cases[] = {
      {628, {B::Beside, 14, 400, 410, 100, 520, 80}}, {408, {B::Beside, 14, 180, 190, 100, 300, 80}},
      {407, {B::Below, 14, 379, 189, 100, 299, 80}},  {218, {B::Below, 14, 190, 0, 100, 110, 80}},
      {217, {B::Stacked, 8, 201, 101, 100, 121, 80}}, {76, {B::Stacked, 8, 60, 0, 60, 0, 60}},
      {-5, {B::Stacked, 8, 0, 0, 0, 0, 0}},
  };
  // At 407 the inside is 407 - 28 = 379 and the buttons sit at the right: 379 - 80 = 299, then 299
  // - 10 - 100 = 189. At 217 the 189 px inside cannot hold 100 + 10 + 80, so they stack and the
  // padding drops to 8, leaving 201.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    const BannerPlacement got = place_banner(c.box, 100, 80);
    EXPECT_EQ(got, c.want);
    // The parts never overlap and stay inside the box's padding.
    const int inside = std::max(0, c.box - 2 * got.padding);
    EXPECT_LE(got.accept_x + got.accept_width, inside);
    EXPECT_LE(got.decline_x + got.decline_width, inside);
    // Stacked buttons share the same horizontal range, so they are compared only when side by
    // side.
    if (got.buttons != B::Stacked) EXPECT_LE(got.accept_x + got.accept_width, got.decline_x);
    if (got.buttons == B::Beside) EXPECT_LE(got.message_width, got.accept_x);
  }
}

TEST(BannerPlacement, BannersReachIntoTheMarginsOnlyAsFarAsTheWidestButtonNeeds) {
  // A 108 px button needs a box of 108 + 2 x 8 px.
  EXPECT_EQ(banner_reach(134, 108, 28), 0);
  EXPECT_EQ(banner_reach(124, 108, 28), 0);
  // One pixel is missing, and half of it on each side rounds up to 1.
  EXPECT_EQ(banner_reach(123, 108, 28), 1);
  // 124 - 74 = 50 px are missing, 25 on each side.
  EXPECT_EQ(banner_reach(74, 108, 28), 25);  // a 700 px window
  // 84 px are missing, 42 a side, cut to the margin of 28.
  EXPECT_EQ(banner_reach(40, 108, 28), 28);  // never past the margin
  EXPECT_EQ(banner_reach(40, 108, 0), 0);
}

}  // namespace

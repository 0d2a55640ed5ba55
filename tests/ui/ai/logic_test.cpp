// The remembering panel's visibility rules, kind labels and signature, the due badge and the
// due view's groups.
#include <gtest/gtest.h>

#include "remember/remember.hpp"
#include "ui/ai/logic.hpp"

namespace {

using namespace ui::ai;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

// The / operators of std::chrono don't check the result, so callers must pass a date that exists.
timeutil::Date date(int y, unsigned m, unsigned d) { return year(y) / month(m) / day(d); }

// A failure read out in the window's language; the transfer's English text only in English.
TEST(AiFailure, EachCauseIsSaidInTheWindowsLanguage) {
  // An empty optional means that the failure isn't shown at all, in either language. For a refused
  // key the provider's own words are dropped, while a 400 keeps them after the code, as in
  // "(erreur 400) : bad schema".
  const struct {
    const char* error;
    std::optional<std::string> fr, en;
  } cases[] = {
      {"API 401 : invalid x-api-key", "Clé refusée par le fournisseur de l'IA : vérifie-la dans Réglages",
       "The AI provider refused the key: check it in Settings"},
      {"API 429 : slow down", "Le fournisseur de l'IA reçoit trop de demandes : réessaie plus tard",
       "The AI provider gets too many requests: try again later"},
      {"API 529 : overloaded", "Le fournisseur de l'IA est indisponible (erreur 529)",
       "The AI provider is unavailable (error 529)"},
      {"API 400 : bad schema", "Le fournisseur de l'IA a refusé la demande (erreur 400) : bad schema",
       "The AI provider refused the request (error 400): bad schema"},
      {"Could not resolve host: api.example.com", "Le fournisseur de l'IA est injoignable : vérifie la connexion",
       "The AI provider cannot be reached: Could not resolve host: api.example.com"},
      {"stalled (nothing moved for 30000 ms)", "Le fournisseur de l'IA n'a pas répondu à temps",
       "The AI provider did not answer in time (stalled (nothing moved for 30000 ms))"},
      {"réponse coupée (max_tokens)", "réponse coupée (max_tokens)", "The answer was cut short (max_tokens)"},
      {"note", std::nullopt, std::nullopt},
      {"cancelled", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The error is built from its text alone, so the cause has to be read out of that text. The
    // flag picks the language: false for French, true for English.
    EXPECT_EQ(failure_text(Error(c.error), false), c.fr) << c.error;
    EXPECT_EQ(failure_text(Error(c.error), true), c.en) << c.error;
  }
}

TEST(PanelPoints, MarksHideDoneAndPutOffPoints) {
  const store::Point p{"Call Ana", "", "a_faire"};
  // Marks are looked up by a key made from the note's id and the point's text, so the key must be
  // built from the same "n1" that point_visible gets below.
  const std::string key = store::point_key("n1", p.texte);
  const int64_t ten = 1'000'000'000'000;
  // "fait" hides a point for good and is case-sensitive. A put-off point is hidden up to the last
  // millisecond before its end and is back at the end itself. An end that is missing, malformed or
  // too large for 64 bits leaves the point visible, so a damaged mark can't hide it.
  struct Case {
    std::string mark;
    int64_t now;
    bool shown;
  } cases[] = {
      {"fait", ten, false},
      {"FAIT", ten, true},
      {stored_mark("plus_tard", ten), ten + kLaterMs - 1, false},
      {stored_mark("plus_tard", ten), ten + kLaterMs, true},
      {"plus_tard:-5", ten, true},
      {"plus_tard:", ten, true},
      {"plus_tard:+", ten, true},
      {"plus_tard:12x", ten, true},
      {"plus_tard:99999999999999999999", ten, true},
      {"other", ten, true},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> marks{{key, c.mark}};
    EXPECT_EQ(point_visible(marks, c.now, "n1", p), c.shown) << c.mark;
  }
  EXPECT_TRUE(point_visible({}, ten, "n1", p));
  // The delay is spelled out, 3 * 3600 * 1000 = 10800000 ms, so changing kLaterMs fails here even
  // though the cases above would follow it.
  EXPECT_EQ(stored_mark("plus_tard", ten), "plus_tard:" + std::to_string(ten + 10800000));
}

TEST(PanelPoints, KindLabelsAndSignature) {
  EXPECT_EQ(kind_label("suivi", false), "⏳ Suivi :");
  EXPECT_EQ(kind_label("rendez_vous", true), "📌 Appointment:");
  EXPECT_EQ(kind_label("a_retenir", true), "💡 Keep in mind:");
  // An unknown kind falls back to the to-do label.
  EXPECT_EQ(kind_label("other", false), "✅ À faire :");
  std::vector<store::Point> one{{"a", "", "suivi"}}, two{{"a", "", "suivi"}, {"b", "", "suivi"}};
  // The lists share their first point, so the signature has to cover more than that one. The panel
  // keeps signatures of points already seen, and an added point must count as new.
  EXPECT_NE(panel_signature("n", one), panel_signature("n", two));
  // The note's id comes first, which keeps two notes with the same points apart.
  EXPECT_EQ(panel_signature("n", one).substr(0, 2), "n|");
}

// The button wakes exactly when the drawn step of its pulse changes: never while it stays, and
// never later than the change, at every millisecond of a few cycles.
TEST(Pulse, TheNextWakeIsTheFirstMillisecondTheStepChanges) {
  // Each pair is the period in milliseconds and the number of steps. The 48-step case has the
  // shortest steps for its period and so tests the rounding hardest.
  for (const auto& [period, levels] : {std::pair{1600, 10}, std::pair{900, 10}, std::pair{1600, 48}}) {
    SCOPED_TRACE(std::to_string(period) + " ms, " + std::to_string(levels) + " steps");
    EXPECT_EQ(pulse_level(0, period, levels), levels / 2);  // s = 0.5, rounded up
    // The wave starts at its middle, peaks after a quarter of the period and is lowest after three
    // quarters. With 1600 ms and 10 steps: 5 at 0 ms, 9 at 400 ms, 0 at 1200 ms.
    EXPECT_EQ(pulse_level(period / 4, period, levels), levels - 1);
    EXPECT_EQ(pulse_level(3 * period / 4, period, levels), 0);
    int changes = 0;
    for (int64_t ms = 0; ms < 3 * period; ++ms) {
      const int wait = ms_to_next_pulse_level(ms, period, levels);
      // A wait of 0 would wake the button again at once, with nothing new to draw.
      ASSERT_GE(wait, 1);
      const int now = pulse_level(ms, period, levels);
      // The reference answer is found by trying one millisecond after another. The search ends
      // because the level keeps moving between its lowest and highest step.
      int first_change = 1;
      while (pulse_level(ms + first_change, period, levels) == now) ++first_change;
      // At most 2 ms late (the wake lands just past the crossing).
      ASSERT_GE(wait, first_change) << ms;
      ASSERT_LE(wait, first_change + 2) << ms;
      // Counting the changes also shows that no step is skipped: 10 steps give 9 up and 9 down per
      // period, 54 over three periods. A jump of two steps would make the total too small.
      if (pulse_level(ms + 1, period, levels) != now) ++changes;
    }
    // Every step up and down, three times.
    EXPECT_EQ(changes, 3 * 2 * (levels - 1));
  }
}

TEST(DueBadge, LabelAndOverdueColour) {
  const auto today = date(2026, 3, 5);
  const timeutil::LocalTime ten{today, 10, 0, 0};
  // Due at 9:00 and seen at 10:00 on the same day: the label still says today, but the overdue
  // flag is set.
  EXPECT_EQ(badge_look("2026-03-05T09:00", today, ten, true), (BadgeLook{"📅 today 9 AM", true}));
  EXPECT_EQ(badge_look("2026-03-06", today, ten, false), (BadgeLook{"📅 demain", false}));
  // A due text that isn't a date gives no badge instead of an error.
  EXPECT_FALSE(badge_look("mardi", today, ten, true));
}

// Everything but the due text and the done flag is fixed, so the group can depend on these two
// alone.
remember::DueItem item(std::optional<std::string> due, bool done = false) {
  return {"n", "title", "text", std::move(due), remember::TaskSource{0}, done};
}

TEST(DueGroups, SevenGroupsAtTenInTheMorning) {
  const auto today = date(2026, 12, 28);
  const timeutil::LocalTime now{today, 10, 0, 0};
  // A due date with a time is overdue once that time has passed; one without a time stays in Today
  // all day. Done wins over Overdue. ThisWeek means up to seven days ahead, not the calendar week:
  // 28 December 2026 is a Monday, and the Monday after it still belongs.
  struct Case {
    remember::DueItem item;
    DueGroup group;
  } cases[] = {
      {item("2026-12-28T09:00"), DueGroup::Overdue}, {item("2026-12-28"), DueGroup::Today},
      {item("2026-12-28T11:00"), DueGroup::Today},   {item("2026-12-27"), DueGroup::Overdue},
      {item("2026-12-27", true), DueGroup::Done},    {item("2026-12-29"), DueGroup::Tomorrow},
      {item("2027-01-04"), DueGroup::ThisWeek},  // today + 7
      {item("2027-01-05"), DueGroup::Later},     // today + 8
      {item(std::nullopt), DueGroup::NoDate},        {item("vendredi"), DueGroup::NoDate},
  };
  // The due text names the failing case, with "-" for an item that has none.
  for (const auto& c : cases) EXPECT_EQ(due_group(c.item, today, now), c.group) << c.item.due.value_or("-");
  // Across the year end, the next day is still tomorrow.
  EXPECT_EQ(due_group(item("2027-01-01"), date(2026, 12, 31), {date(2026, 12, 31), 8, 0, 0}), DueGroup::Tomorrow);
}

TEST(DueGroups, GroupsKeepOrderAndCapsAreThirtyAndFiveHundred) {
  std::vector<remember::DueItem> items;
  // 40 done items exceed that group's cap of 30, which shows below that grouping itself cuts
  // nothing.
  for (int i = 0; i < 40; ++i) items.push_back(item(std::nullopt, true));
  items.push_back(item(std::nullopt));
  const auto today = date(2026, 3, 5);
  auto groups = group_due_items(items, today, {today, 10, 0, 0});
  // Empty groups are kept, so the enum's value can serve as the index. The size is asserted first
  // because the next line relies on it.
  ASSERT_EQ(groups.size(), kDueGroups);
  // All 40 remain here. The cap is a separate limit on the rows drawn, which lets a group's
  // heading give the full count.
  EXPECT_EQ(groups[static_cast<int>(DueGroup::Done)].size(), 40u);
  EXPECT_EQ(due_group_cap(DueGroup::Done), 30u);
  EXPECT_EQ(due_group_cap(DueGroup::Later), 500u);
  EXPECT_EQ(due_group_title(DueGroup::ThisWeek, false), "Cette semaine");
}

TEST(DeadlineFinder, RecentNoteIdsAreTheFirstOfTheList) {
  std::vector<store::Note> notes;
  // 45 notes against a limit of 30, so the list really has to be cut.
  for (int i = 0; i < 45; ++i) notes.push_back(store::Note::create(std::to_string(i), "", ""));
  auto ids = recent_note_ids(notes, 30);
  ASSERT_EQ(ids.size(), 30u);
  // The ids follow the order of the list given; the caller is the one to put recent notes first.
  EXPECT_EQ(ids.front(), notes.front().id);
  // A list shorter than the limit is no error: no notes give no ids.
  EXPECT_EQ(recent_note_ids({}, 30).size(), 0u);
}

}  // namespace

// Due texts read back (parse, overdue, label) and the due items gathered from notes and points.
#include <gtest/gtest.h>

#include "remember/remember.hpp"
#include "store/store.hpp"
#include "testenv.hpp"

namespace {

using timeutil::Date;
using namespace std::chrono;

// Pins down how due texts are parsed, labelled in French and English, compared with a clock, and
// gathered from notes and points into one sorted list. Today's date and the current time are
// passed in as arguments, so results do not depend on the day the tests run. Most cases use one
// fixed Thursday, which makes "vendredi" and "demain" in task texts both resolve to 6 March 2026.
// The last test also needs a store in a temporary directory, where points are saved first and then
// marked by key before due_items reads them.
constexpr Date THU_5_MARCH_2026{year{2026}, March, day{5}};

TEST(DueLabel, BothLanguages) {
  struct Case {
    const char* due;
    Date today;
    const char* fr;
    const char* en;
  };
  const Date new_year_2027{year{2027}, January, day{1}};
  // The year appears only when it differs from today's: 15 August 2026 gives "15 août", while 15
  // January 2027 gets its year. Minutes are dropped on the hour, so 17:00 reads "17 h" and "5 PM".
  // The 12-hour form turns 0:30 into 12:30 AM and 12:00 into 12 PM.
  const Case cases[] = {
      {"2026-03-04", THU_5_MARCH_2026, "📅 hier", "📅 yesterday"},
      {"2026-03-05", THU_5_MARCH_2026, "📅 aujourd'hui", "📅 today"},
      {"2026-03-05T09:05", THU_5_MARCH_2026, "📅 aujourd'hui 9 h 05", "📅 today 9:05 AM"},
      {"2026-03-06T17:00", THU_5_MARCH_2026, "📅 demain 17 h", "📅 tomorrow 5 PM"},
      {"2026-03-05T00:30", THU_5_MARCH_2026, "📅 aujourd'hui 0 h 30", "📅 today 12:30 AM"},
      {"2026-03-05T12:00", THU_5_MARCH_2026, "📅 aujourd'hui 12 h", "📅 today 12 PM"},
      {"2026-03-05T23:59", THU_5_MARCH_2026, "📅 aujourd'hui 23 h 59", "📅 today 11:59 PM"},
      {"2026-03-01", THU_5_MARCH_2026, "📅 1er mars", "📅 Mar 1"},
      {"2026-08-15T08:00", THU_5_MARCH_2026, "📅 15 août 8 h", "📅 Aug 15 8 AM"},
      {"2027-01-15", THU_5_MARCH_2026, "📅 15 janvier 2027", "📅 Jan 15, 2027"},
      {"2025-12-01", THU_5_MARCH_2026, "📅 1er décembre 2025", "📅 Dec 1, 2025"},
      {"2026-03-05T09:05:00", THU_5_MARCH_2026, "📅 aujourd'hui", "📅 today"},  // seconds: date alone
      {"2026-12-31", new_year_2027, "📅 hier", "📅 yesterday"},                 // day words win over the year
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remember::due_label(c.due, c.today, false).value_or("<none>"), c.fr) << c.due;
    EXPECT_EQ(remember::due_label(c.due, c.today, true).value_or("<none>"), c.en) << c.due;
  }
}

TEST(DueLabel, UnreadableDuesGiveNone) {
  // "2026-02-30" has the right shape but is no calendar day, and "2026-03-0" is one byte short of
  // the ten a date needs.
  for (const char* due : {"mardi", "", "2026-02-30", "2026-03-0", "2026/03/05"}) {
    EXPECT_FALSE(remember::due_label(due, THU_5_MARCH_2026, false).has_value()) << due;
  }
  // A bad time after a good date still reads as the date alone (its first ten bytes).
  EXPECT_EQ(remember::due_label("2026-03-05T25:00", THU_5_MARCH_2026, true).value_or(""), "📅 today");
  // The tenth byte must end a character.
  EXPECT_FALSE(remember::parse_due("2026-03-0\xC3\xA9").has_value());
}

TEST(ParseDue, Forms) {
  // The flag after the date tells a time of 0:00 from no time, since a date alone also leaves hour
  // and minute at 0. The parentheses around each Due keep the preprocessor from splitting the
  // braced list at its commas.
  EXPECT_EQ(remember::parse_due("2026-03-05T09:05"), (remember::Due{THU_5_MARCH_2026, true, 9, 5}));
  EXPECT_EQ(remember::parse_due("2026-03-05"), (remember::Due{THU_5_MARCH_2026, false, 0, 0}));
  EXPECT_EQ(remember::parse_due("2026-03-05 et après"), (remember::Due{THU_5_MARCH_2026, false, 0, 0}));
  EXPECT_FALSE(remember::parse_due("mardi").has_value());
}

TEST(IsOverdue, Boundaries) {
  struct Case {
    const char* due;
    timeutil::LocalTime now;
    bool overdue;
  };
  // A date alone becomes overdue when the next day starts, so 23:59:59 on the day itself is still
  // in time. A due with a time is overdue one second after it, not at the exact second. An
  // unreadable due is not overdue, however late the clock.
  const Case cases[] = {
      {"2026-03-04", {THU_5_MARCH_2026, 0, 0, 0}, true},
      {"2026-03-05", {THU_5_MARCH_2026, 23, 59, 59}, false},
      {"2026-03-05", {Date{year{2026}, March, day{6}}, 0, 0, 0}, true},
      {"2026-03-05T09:00", {THU_5_MARCH_2026, 9, 0, 0}, false},
      {"2026-03-05T09:00", {THU_5_MARCH_2026, 9, 0, 1}, true},
      {"2026-03-05T09:00", {THU_5_MARCH_2026, 8, 59, 59}, false},
      {"mardi", {Date{year{2030}, March, day{6}}, 0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remember::is_overdue(c.due, c.now), c.overdue)
        << c.due << " at " << c.now.hour << ":" << c.now.minute << ":" << c.now.second;
  }
}

TEST(DueItems, GathersTasksAndPointsSortedByDue) {
  // Declared before the store so that it is destroyed after it: the directory outlives the store
  // opened in it.
  testenv::TempDir dir;
  auto store = store::Store::open(dir.path()).value();
  const int64_t now = 1772700000000;  // 2026-03-05 around 08:40 UTC
  store::Note week = store::Note::create(
      "Semaine", "- [ ] rapport vendredi\n- [x] appeler Paul demain 9h\n- [ ] ranger le garage\n", "");
  store::Note rdv = store::Note::create("", "Rendez-vous\n- [ ] dentiste 2026-03-05", "");
  ASSERT_TRUE(store
                  .set_points(week.id, "f",
                              {{"Payer loyer", "2026-03-05T09:00", "a_faire"},
                               {"Relancer Marc", "", "suivi"},
                               {"Gâteau", "2026-03-04", "a_retenir"},
                               {"Banque", "2026-03-10", "rendez_vous"},
                               {"Garage", "mardi", "a_faire"}})
                  .has_value());
  // The key is built from the note id and the point's text, so the text must be spelled as in
  // set_points.
  auto mark = [&](const char* text, std::string state) {
    ASSERT_TRUE(store.set_point_mark(store::point_key(week.id, text), state).has_value());
  };
  mark("Relancer Marc", "fait");
  mark("Gâteau", fmt::format("plus_tard:{}", now + 10800000));  // put off: hidden
  mark("Banque", fmt::format("plus_tard:{}", now - 1));         // the time has passed: shown
  mark("Garage", "plus_tard:bientôt");                          // unreadable: shown

  auto items = remember::due_items(store, {week, rdv}, THU_5_MARCH_2026, now);
  auto point = [&](const char* text) { return remember::PointSource{store::point_key(week.id, text), ""}; };
  auto with_genre = [&](const char* text, const char* genre) {
    auto p = point(text);
    p.genre = genre;
    return p;
  };
  // Four tasks and five points go in, and eight rows come out because "Gâteau" is put off. Dues
  // sort as text: "2026-03-05" comes before "2026-03-05T09:00", and "mardi" after the digits.
  // Items without a due come last, while a done item keeps its place by date.
  const std::vector<remember::DueItem> want = {
      {rdv.id, "Rendez-vous", "dentiste 2026-03-05", "2026-03-05", remember::TaskSource{1}, false},
      {week.id, "Semaine", "Payer loyer", "2026-03-05T09:00", with_genre("Payer loyer", "a_faire"), false},
      {week.id, "Semaine", "rapport vendredi", "2026-03-06", remember::TaskSource{0}, false},
      {week.id, "Semaine", "appeler Paul demain 9h", "2026-03-06T09:00", remember::TaskSource{1}, true},
      {week.id, "Semaine", "Banque", "2026-03-10", with_genre("Banque", "rendez_vous"), false},
      {week.id, "Semaine", "Garage", "mardi", with_genre("Garage", "a_faire"), false},  // unchecked, sorts by text
      {week.id, "Semaine", "ranger le garage", std::nullopt, remember::TaskSource{2}, false},
      {week.id, "Semaine", "Relancer Marc", std::nullopt, with_genre("Relancer Marc", "suivi"), true},
  };
  // Stops the test on a size mismatch, as the loop below indexes items up to the expected size.
  ASSERT_EQ(items.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(items[i], want[i]) << "row " << i << ": " << items[i].text;

  // Once the put-off time has passed, the point is back.
  auto later = remember::due_items(store, {week}, THU_5_MARCH_2026, now + 10800001);
  // The clock is now one millisecond past the 10800000 ms delay, and the 4 March due puts this
  // point ahead of the others.
  EXPECT_EQ(later.front().text, "Gâteau");
}

}  // namespace

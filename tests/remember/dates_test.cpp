// The date phrase reader: French and English phrases read against a fixed day.
#include <gtest/gtest.h>

#include "remember/remember.hpp"

namespace {

using timeutil::Date;
using namespace std::chrono;

constexpr Date THU_5_MARCH_2026{year{2026}, March, day{5}};

struct Case {
  const char* text;
  const char* want;  // nullptr: no due
};

void check_table(const std::vector<Case>& cases, Date today) {
  for (const auto& c : cases) {
    auto got = remember::due_in_text(c.text, today);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.text << " gave " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("<none>"), c.want) << c.text;
    }
  }
}

TEST(DueInText, RelativeWordsAndWeekdays) {
  check_table(
      {
          {"Appeler Paul demain", "2026-03-06"},
          {"Rapport pour jeudi", "2026-03-05"},  // today's weekday is today
          {"lundi", "2026-03-09"},
          {"Wednesday standup", "2026-03-11"},  // six days ahead at most
          {"AUJOURD'HUI", "2026-03-05"},
          {"aujourd\u2019hui", "2026-03-05"},
          {"tonight", "2026-03-05"},
          {"après-demain", "2026-03-07"},
          {"après demain", "2026-03-06"},  // two words: "demain" is read
          {"(demain)", "2026-03-06"},
          {"«demain»!", "2026-03-06"},  // trimmed of punctuation
          {"rien de prévu", nullptr},
          {"", nullptr},
          // Any case, and glued to other letters or signs as the words are read.
          {"APPELER PAUL DEMAIN", "2026-03-06"},
          {"Rapport-Jeudi", nullptr},
          {"envoyer le rapport", nullptr},
          {"\u212Aelvin lundi", "2026-03-09"},  // a sign that lowers to ASCII
      },
      THU_5_MARCH_2026);
}

TEST(DueInText, Times) {
  check_table(
      {
          {"demain 17h30", "2026-03-06T17:30"},
          {"demain 9h", "2026-03-06T09:00"},
          {"demain 17:05", "2026-03-06T17:05"},
          {"demain, 8am", "2026-03-06T08:00"},
          {"demain 12am", "2026-03-06T00:00"},
          {"demain 12pm", "2026-03-06T12:00"},
          {"demain a b 9h", "2026-03-06T09:00"},  // third word after the date still counts
          {"demain a b c 9h", "2026-03-06"},      // the fourth is too far
          // The date word itself holds an 'h' and ends the search without a time.
          {"dimanche 10h", "2026-03-08"},
          {"aujourd'hui 14h", "2026-03-05"},
          {"tonight 8pm", "2026-03-05"},
          {"thursday 5pm", "2026-03-05"},
          {"vendredi 17 h", "2026-03-06"},  // a lone "h" has no hour
          {"demain 5 pm", "2026-03-06"},
          {"demain chez Paul à 15h", "2026-03-06"},  // "chez" holds an 'h'
          {"demain 5:30pm", "2026-03-06"},           // minutes do not read
          {"demain 24h", "2026-03-06"},              // out of range
          {"demain 10:60", "2026-03-06"},
          {"2026-03-05 10:00", "2026-03-05T10:00"},
      },
      THU_5_MARCH_2026);
}

TEST(DueInText, MonthWords) {
  check_table(
      {
          {"dec 15 5pm", "2026-12-15T17:00"},
          {"15 déc.", "2026-12-15"},
          {"15 fév", nullptr},  // no month "fév"
          {"15 févr.", "2026-02-15"},
          {"15 février", "2026-02-15"},
          {"15 fevrier", "2026-02-15"},
          {"3 aout", "2026-08-03"},
          {"1er mars", "2026-03-01"},
          {"march 3rd", nullptr},         // no "rd" suffix
          {"march 3 10h", "2026-03-03"},  // "march" holds an 'h'
          {"April 2nd", "2026-04-02"},
          {"3 maisons", "2026-05-03"},   // prefix "mai"
          {"2 janvier", "2027-01-02"},   // more than 60 days past: next year
          {"10 janvier", "2026-01-10"},  // 54 days past
          {"31 avril", nullptr},         // impossible date, and nothing after it
          {"31 avril puis demain", "2026-03-06"},
      },
      THU_5_MARCH_2026);
}

TEST(DueInText, NumericDates) {
  check_table(
      {
          {"1/3/26", "2026-03-01"},
          {"15/03", "2026-03-15"},
          {"15/03/2027", "2027-03-15"},
          {"31/02 ou demain", "2026-03-06"},  // impossible date: the search goes on
          {"2026-3-5", "2026-03-05"},
          {"2026-+3-05", "2026-03-05"},
          {"2026-03-05T10:00", nullptr},  // third part is no number
          {"2026-02-30 demain", "2026-03-06"},
          {"99999999999/3", nullptr},  // too large to read
          {"1/2/3/4", nullptr},
      },
      THU_5_MARCH_2026);
}

TEST(DueInText, RolloverBoundaryAndLeapDay) {
  // 60 days before 5 March 2026 is 4 January 2026: it stays in this year, the 3rd rolls over.
  check_table({{"4 janvier", "2026-01-04"}, {"3 janvier", "2027-01-03"}}, THU_5_MARCH_2026);
  // On 10 May 2027, 29 February of the next year exists (2028) but not of this year.
  check_table({{"29/02", nullptr}}, Date{year{2027}, May, day{10}});
  // On 1 May 2028, 29 February is more than 60 days past and 2029 has none.
  check_table({{"29 février", nullptr}}, Date{year{2028}, May, day{1}});
  check_table({{"29 février", "2028-02-29"}}, Date{year{2028}, March, day{1}});
}

// Words end at Unicode white space (ASCII or not), ',', '(' and ')', and nowhere else.
TEST(DueInText, WordSeparators) {
  check_table(
      {
          {"15,mars", "2026-03-15"},
          {"rdv(15)mars", "2026-03-15"},
          {"15\tmars", "2026-03-15"},
          {"15\u00a0mars", "2026-03-15"},
          {"15\u3000mars", "2026-03-15"},
          {"15\x1cmars", nullptr},    // a control that is not white space
          {"15\u200bmars", nullptr},  // nor is a zero-width space
          {"15;mars", nullptr},
      },
      THU_5_MARCH_2026);
}

// The reader runs on any task line: ill-formed UTF-8, numbers beyond every range and stray
// signs give a plain answer, never a crash.
TEST(DueInText, OddInput) {
  check_table(
      {
          {"\xff\xfe DEMAIN", "2026-03-06"},
          {"dem\xff"
           "ain",
           nullptr},
          {"\xc3", nullptr},
          {"15 \xe2\x80", nullptr},
          {"d\xc3\xa9"
           "c\xe2 15",
           "2026-12-15"},  // the stray byte is trimmed off
          {"4294967296 mars", nullptr},
          {"4294967295 mars", nullptr},
          {"0 mars", nullptr},
          {"dec 99999999999999999999", nullptr},
          {"9999-99-99", nullptr},
          {"0000-01-01", "0000-01-01"},
          {"29/02/4294967295", nullptr},
          {"1/1/99999999999999999999", nullptr},
          {"demain 4294967296h", "2026-03-06"},
          {"demain 99999999999999999999pm", "2026-03-06"},
          {"demain +h", "2026-03-06"},
          {"demain 12:+5", "2026-03-06T12:05"},
          {"2026-+3-+5", "2026-03-05"},
          {"2026--03-05 demain", "2026-03-06"},
          {"//// ---- :::: demain", "2026-03-06"},
      },
      THU_5_MARCH_2026);
}

TEST(DateWordSteps, DayNumberAndMonth) {
  EXPECT_EQ(remember::day_number("1er"), 1u);
  EXPECT_EQ(remember::day_number("21st"), 21u);
  EXPECT_EQ(remember::day_number("+4th"), 4u);
  EXPECT_EQ(remember::day_number("3rd"), std::nullopt);
  EXPECT_EQ(remember::day_number("er"), std::nullopt);
  EXPECT_EQ(remember::month_of("sept."), 9u);
  EXPECT_EQ(remember::month_of("décembre"), 12u);
  EXPECT_EQ(remember::month_of("ju"), std::nullopt);
  EXPECT_EQ(remember::month_of("juillet"), 7u);
  EXPECT_EQ(remember::trim_date_word("«l'été-2/»"), "l'été-2/");
  EXPECT_EQ(remember::trim_time_word("(17:30)."), "17:30");
  EXPECT_EQ(remember::trim_word("-15-"), "15");
}

}  // namespace

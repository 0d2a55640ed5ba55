// Due texts read back: parsing, overdue test and the short badge label.
#include <array>

#include <fmt/format.h>

#include "remember/remember.hpp"

namespace remember {

namespace {

// Reads 1 or 2 ASCII digits at s[i], advancing i.
std::optional<int> digits(std::string_view s, std::size_t& i, std::size_t min, std::size_t max) {
  // The caller sets the bounds on the digit count, and the small maximum keeps v far from
  // overflow. Reading stops at max: with 4 and 4, "12345" gives 1234 and leaves i on the 5. On
  // failure i stays past the digits read, so callers give up rather than retry.
  int v = 0;
  std::size_t n = 0;
  while (i < s.size() && n < max && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    ++i;
    ++n;
  }
  if (n < min) return std::nullopt;
  return v;
}

// Moves i only on a match; the end of the text counts as a mismatch.
bool expect(std::string_view s, std::size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

// "%Y-%m-%d" at the start of s; i is left after it.
std::optional<timeutil::Date> read_date(std::string_view s, std::size_t& i) {
  // The year needs exactly four digits, while month and day may have one, so "2026-3-5" is read
  // here.
  auto y = digits(s, i, 4, 4);
  if (!y || !expect(s, i, '-')) return std::nullopt;
  auto m = digits(s, i, 1, 2);
  if (!m || !expect(s, i, '-')) return std::nullopt;
  auto d = digits(s, i, 1, 2);
  if (!d) return std::nullopt;
  timeutil::Date date{std::chrono::year{*y}, std::chrono::month{static_cast<unsigned>(*m)},
                      std::chrono::day{static_cast<unsigned>(*d)}};
  // The chrono types hold impossible values without complaint; ok() is what refuses month 13 or
  // 2026-02-30.
  if (!date.ok()) return std::nullopt;
  return date;
}

// The text must end right after the minutes: "2026-03-05T9:5" reads as 9:05, but a seconds part
// makes it fail. parse_due then falls back to the date alone, as it does for an hour of 25.
std::optional<Due> read_date_time(std::string_view s) {
  std::size_t i = 0;
  auto date = read_date(s, i);
  if (!date || !expect(s, i, 'T')) return std::nullopt;
  auto h = digits(s, i, 1, 2);
  if (!h || !expect(s, i, ':')) return std::nullopt;
  auto m = digits(s, i, 1, 2);
  if (!m || i != s.size() || *h > 23 || *m > 59) return std::nullopt;
  return Due{*date, true, *h, *m};
}

constexpr std::array<std::string_view, 12> FR_MONTHS = {"janvier",   "février", "mars",     "avril",
                                                        "mai",       "juin",    "juillet",  "août",
                                                        "septembre", "octobre", "novembre", "décembre"};
constexpr std::array<std::string_view, 12> EN_MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::optional<Due> parse_due(std::string_view due) {
  if (auto full = read_date_time(due)) return full;
  // The date-only form needs ten bytes, so "2026-3-5" is refused here although "2026-3-5T9:05" was
  // accepted above.
  if (due.size() < 10) return std::nullopt;
  // The 10th byte must end a character: the 11th, when present, may not be a continuation byte.
  if (due.size() > 10 && (static_cast<unsigned char>(due[10]) & 0xC0) == 0x80) return std::nullopt;
  std::string_view head = due.substr(0, 10);
  std::size_t i = 0;
  auto date = read_date(head, i);
  // All ten bytes must belong to the date; "2026-3-5 ab" stops at the eighth and gives none.
  if (!date || i != head.size()) return std::nullopt;
  return Due{*date, false, 0, 0};
}

bool is_overdue(std::string_view due, const timeutil::LocalTime& now) {
  auto d = parse_due(due);
  if (!d) return false;
  int64_t due_day = timeutil::days_since_epoch(d->date), now_day = timeutil::days_since_epoch(now.date);
  // Both sides are local wall-clock seconds, with no zone conversion. A due at 17:00 is 61200 s
  // into its day: not overdue at 17:00:00, overdue at 17:00:01.
  int64_t due_s = d->has_time ? d->hour * 3600 + d->minute * 60 : 23 * 3600 + 59 * 60 + 59;
  int64_t now_s = now.hour * 3600 + now.minute * 60 + now.second;
  return due_day * 86400 + due_s < now_day * 86400 + now_s;
}

std::optional<std::string> due_label(std::string_view due, timeutil::Date today, bool english) {
  auto d = parse_due(due);
  if (!d) return std::nullopt;
  int64_t days = timeutil::days_since_epoch(d->date) - timeutil::days_since_epoch(today);
  unsigned day = static_cast<unsigned>(d->date.day());
  unsigned month = static_cast<unsigned>(d->date.month());
  int year = static_cast<int>(d->date.year());

  std::string word;
  // Neighbouring days are tested before the year, so on 31 December the next day is "tomorrow"
  // with no year. Months index the tables from 0, and parse_due has already ensured 1 to 12.
  if (days == -1) {
    word = english ? "yesterday" : "hier";
  } else if (days == 0) {
    word = english ? "today" : "aujourd'hui";
  } else if (days == 1) {
    word = english ? "tomorrow" : "demain";
  } else if (english) {
    word = fmt::format("{} {}", EN_MONTHS[month - 1], day);
    if (d->date.year() != today.year()) word = fmt::format("{}, {}", word, year);
  } else {
    // French writes the first of the month as an ordinal: "1er mars", but "5 mars", or "5 mars
    // 2027" when the year is not the current one.
    word = fmt::format("{} {}", day == 1 ? std::string("1er") : std::to_string(day), FR_MONTHS[month - 1]);
    if (d->date.year() != today.year()) word = fmt::format("{} {}", word, year);
  }
  if (!d->has_time) return fmt::format("📅 {}", word);

  std::string time;
  if (english) {
    // Hours 0 and 12 both leave remainder 0 and must show as 12: 0:00 gives "12 AM", 12:00 "12 PM"
    // and 17:05 "5:05 PM". Minutes of zero are left out.
    int h12 = d->hour % 12 == 0 ? 12 : d->hour % 12;
    const char* half = d->hour < 12 ? "AM" : "PM";
    time = d->minute != 0 ? fmt::format("{}:{:02} {}", h12, d->minute, half) : fmt::format("{} {}", h12, half);
  } else {
    time = d->minute != 0 ? fmt::format("{} h {:02}", d->hour, d->minute) : fmt::format("{} h", d->hour);
  }
  return fmt::format("📅 {} {}", word, time);
}

}  // namespace remember

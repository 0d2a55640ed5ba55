#pragma once
// Time helpers. Pure code takes "now" and "today" as arguments; only these functions read the clock.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace timeutil {

// Milliseconds since 1970-01-01 UTC, sub-millisecond parts dropped.
int64_t now_ms();

// A calendar date.
using Date = std::chrono::year_month_day;

// Today's date in the local time zone.
Date today_local();
// The local calendar date and time of day of a UTC millisecond instant.
struct LocalTime {
  Date date;
  int hour = 0, minute = 0, second = 0;
};
LocalTime local_time(int64_t ms);
// strftime of a millisecond instant, in local time or in UTC.
std::string format_local(int64_t ms, const char* pattern);
std::string format_utc(int64_t ms, const char* pattern);
// "YYYY-MM-DD".
std::string format_date(Date d);
// Reads "YYYY-MM-DD" exactly (four-digit year, two-digit month and day); none when invalid.
std::optional<Date> parse_date(std::string_view s);
// Days since 1970-01-01 and back.
int64_t days_since_epoch(Date d);
Date date_from_days(int64_t days);
// The weekday, 0 = Monday .. 6 = Sunday.
int weekday_monday0(Date d);
// UTC milliseconds of a local date and time (mktime).
int64_t local_to_ms(Date d, int hour, int minute, int second = 0);
// RFC 3339 reading ("2024-05-01T10:00:00Z", "...+02:00", fractions allowed); UTC milliseconds.
std::optional<int64_t> parse_rfc3339(std::string_view s);

}  // namespace timeutil

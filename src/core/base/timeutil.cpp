/*
 * Converts between millisecond instants, calendar dates and text. Local conversions depend on the
 * process's time zone through localtime_r and mktime, while the UTC side of parsing is plain
 * arithmetic on days since 1970. parse_rfc3339 builds on parse_date and days_since_epoch, and both
 * parsers check that characters are digits before num turns them into a value.
 */
#include "base/timeutil.hpp"

#include <ctime>

namespace timeutil {

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

static std::tm to_tm_local(int64_t ms) {
  // Rounds down, where plain division would round towards zero: -1 ms gives second -1 (23:59:59 on
  // 31 December 1969), not second 0, and -1000 also gives -1.
  std::time_t t = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

static std::tm to_tm_utc(int64_t ms) {
  std::time_t t = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

static Date tm_date(const std::tm& tm) {
  return Date{std::chrono::year{tm.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
              std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

Date today_local() { return tm_date(to_tm_local(now_ms())); }

LocalTime local_time(int64_t ms) {
  std::tm tm = to_tm_local(ms);
  return LocalTime{tm_date(tm), tm.tm_hour, tm.tm_min, tm.tm_sec};
}

static std::string format_tm(const std::tm& tm, const char* pattern) {
  char buf[256];
  // strftime returns 0 when the result and its terminator do not fit in buf, so overlong output
  // becomes an empty string.
  std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

std::string format_local(int64_t ms, const char* pattern) { return format_tm(to_tm_local(ms), pattern); }
std::string format_utc(int64_t ms, const char* pattern) { return format_tm(to_tm_utc(ms), pattern); }

std::string format_date(Date d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}

static bool digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

static int num(std::string_view s) {
  int v = 0;
  // Expects digits only and has no overflow check; the callers here pass at most four characters.
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

std::optional<Date> parse_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (!digits(s.substr(0, 4)) || !digits(s.substr(5, 2)) || !digits(s.substr(8, 2))) return std::nullopt;
  Date d{std::chrono::year{num(s.substr(0, 4))}, std::chrono::month{static_cast<unsigned>(num(s.substr(5, 2)))},
         std::chrono::day{static_cast<unsigned>(num(s.substr(8, 2)))}};
  // The month and day are range-checked only here, which also refuses dates such as 2023-02-29.
  if (!d.ok()) return std::nullopt;
  return d;
}

int64_t days_since_epoch(Date d) { return std::chrono::sys_days{d}.time_since_epoch().count(); }
Date date_from_days(int64_t days) { return Date{std::chrono::sys_days{std::chrono::days{days}}}; }

int weekday_monday0(Date d) {
  unsigned wd = std::chrono::weekday{std::chrono::sys_days{d}}.iso_encoding();  // 1 = Monday
  return static_cast<int>(wd) - 1;
}

int64_t local_to_ms(Date d, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(d.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(d.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(d.day()));
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value makes mktime work out whether daylight saving applies on that date; 0 would
  // declare standard time and shift summer results by the saving.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

std::optional<int64_t> parse_rfc3339(std::string_view s) {
  if (s.size() < 20) return std::nullopt;
  auto date = parse_date(s.substr(0, 10));
  if (!date || (s[10] != 'T' && s[10] != 't' && s[10] != ' ')) return std::nullopt;
  if (!digits(s.substr(11, 2)) || s[13] != ':' || !digits(s.substr(14, 2)) || s[16] != ':' || !digits(s.substr(17, 2)))
    return std::nullopt;
  int h = num(s.substr(11, 2)), mi = num(s.substr(14, 2)), se = num(s.substr(17, 2));
  // Second 60 is let through for leap seconds and carries into the next minute in the sum below.
  if (h > 23 || mi > 59 || se > 60) return std::nullopt;
  std::size_t i = 19;
  int64_t frac_ms = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t start = i;
    int scale = 100;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits past the third are read but dropped, as scale has reached 0: ".1239" gives 123 ms.
      if (scale > 0) frac_ms += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  int64_t offset_min = 0;
  if (i >= s.size()) return std::nullopt;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    // The length test comes first, so the offset's characters are read only when exactly six
    // remain.
    if (i + 6 != s.size() || !digits(s.substr(i + 1, 2)) || s[i + 3] != ':' || !digits(s.substr(i + 4, 2)))
      return std::nullopt;
    offset_min = num(s.substr(i + 1, 2)) * 60 + num(s.substr(i + 4, 2));
    if (s[i] == '-') offset_min = -offset_min;
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // The offset is subtracted to reach UTC: 2024-05-01T10:00:00+02:00 is day 19844, plus 36000 s,
  // minus 7200 s, giving 1714550400.
  int64_t secs = days_since_epoch(*date) * 86400 + h * 3600 + mi * 60 + se - offset_min * 60;
  return secs * 1000 + frac_ms;
}

}  // namespace timeutil

// Reader of date phrases written in French or English text ("demain 17h", "15 mars", "dec 15 5pm").
#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include <fmt/format.h>

#include "remember/remember.hpp"
#include "base/text.hpp"
#include "store/analysis.hpp"

namespace remember {

namespace {

using timeutil::Date;

// Decodes the character at i, ASCII inline.
inline char32_t char_at(std::string_view s, std::size_t i, std::size_t* len) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    *len = 1;
    return b;
  }
  return text::decode_at(s, i, len);
}

// Strips from both ends every character for which keep() is false.
template <class Keep>
std::string_view trim_by(std::string_view s, Keep keep) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t len = 1;
    char32_t c = char_at(s, start, &len);
    if (keep(c)) break;
    start += len;
  }
  std::size_t end = s.size();
  while (end > start) {
    std::size_t prev = static_cast<unsigned char>(s[end - 1]) < 0x80 ? end - 1 : text::prev_boundary(s, end);
    std::size_t len = 1;
    char32_t c = char_at(s, prev, &len);
    if (keep(c)) break;
    end = prev;
  }
  return s.substr(start, end - start);
}

// An unsigned decimal that fits 32 bits, with an optional leading '+'.
std::optional<uint32_t> read_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// A signed decimal that fits 32 bits, with an optional leading '+' or '-'.
std::optional<int32_t> read_i32(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  if (negative) v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(v);
}

// The calendar date of three numbers, when it exists.
std::optional<Date> make_date(int64_t year, uint32_t month, uint32_t day) {
  // std::chrono::year holds -32767..32767; farther years give nothing.
  if (year < -32767 || year > 32767 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  Date d{std::chrono::year{static_cast<int>(year)}, std::chrono::month{month}, std::chrono::day{day}};
  if (!d.ok()) return std::nullopt;
  return d;
}

Date add_days(Date d, int64_t n) { return timeutil::date_from_days(timeutil::days_since_epoch(d) + n); }

// A day and month without a year: this year, or next year when that is more than 60 days past.
std::optional<Date> with_rollover(uint32_t month, uint32_t day, Date today) {
  int year = static_cast<int>(today.year());
  auto d = make_date(year, month, day);
  if (!d) return std::nullopt;
  if (timeutil::days_since_epoch(*d) < timeutil::days_since_epoch(today) - 60) return make_date(year + 1, month, day);
  return d;
}

// Words of the lower-cased text: split at Unicode white space, ',', '(' and ')'. Each word is
// a piece of `s`.
std::vector<std::string_view> split_words(std::string_view s) {
  static const std::array<bool, 0x80> ascii_cuts = [] {
    std::array<bool, 0x80> cuts{};
    for (char32_t c = 0; c < 0x80; ++c) cuts[c] = text::is_white_space(c) || c == U',' || c == U'(' || c == U')';
    return cuts;
  }();
  std::vector<std::string_view> words;
  words.reserve(static_cast<std::size_t>(std::count(s.begin(), s.end(), ' ')) + 1);
  std::size_t start = 0, i = 0;
  while (i < s.size()) {
    std::size_t len = 1;
    const auto b = static_cast<unsigned char>(s[i]);
    const bool cut = b < 0x80 ? ascii_cuts[b] : text::is_white_space(text::decode_at(s, i, &len));
    if (cut) {
      if (i > start) words.push_back(s.substr(start, i - start));
      start = i + len;
    }
    i += len;
  }
  if (i > start) words.push_back(s.substr(start, i - start));
  return words;
}

// The pieces of `s` between the `sep`s, when there are `min` to `max` of them (at most 3).
struct Parts {
  std::array<std::string_view, 3> at;
  std::size_t count = 0;
};
std::optional<Parts> split(std::string_view s, char sep, std::size_t min, std::size_t max) {
  const auto count = static_cast<std::size_t>(std::count(s.begin(), s.end(), sep)) + 1;
  if (count < min || count > max) return std::nullopt;
  Parts parts{{}, count};
  std::size_t start = 0;
  for (std::size_t k = 0; k + 1 < count; ++k) {
    const std::size_t end = s.find(sep, start);
    parts.at[k] = s.substr(start, end - start);
    start = end + 1;
  }
  parts.at[count - 1] = s.substr(start);
  return parts;
}

bool ascii_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The first letters of the relative words and weekdays below.
constexpr std::string_view kFirstLetters = "tdalmjvswf";

// Relative words and weekdays (0 = Monday).
// The words may_hold_a_date looks for are these.
std::optional<Date> exact_word(std::string_view w, Date today) {
  if (w.empty() || kFirstLetters.find(w.front()) == std::string_view::npos) return std::nullopt;
  if (w == "today" || w == "tonight" || w == "aujourd'hui" || w == "aujourd\u2019hui") return today;
  if (w == "demain" || w == "tomorrow") return add_days(today, 1);
  if (w == "après-demain") return add_days(today, 2);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> weekdays = {{
      {"lundi", "monday"},
      {"mardi", "tuesday"},
      {"mercredi", "wednesday"},
      {"jeudi", "thursday"},
      {"vendredi", "friday"},
      {"samedi", "saturday"},
      {"dimanche", "sunday"},
  }};
  for (int target = 0; target < 7; ++target) {
    if (w == weekdays[target].first || w == weekdays[target].second) {
      int ahead = ((target - timeutil::weekday_monday0(today)) % 7 + 7) % 7;
      return add_days(today, ahead);
    }
  }
  return std::nullopt;
}

// The result of one form: not this form (try the next), or decided (a date or nothing).
struct Form {
  bool decided = false;
  std::optional<Date> date;
};

Form year_month_day(std::string_view w) {
  auto parts = split(w, '-', 3, 3);
  if (!parts || parts->at[0].size() != 4) return {};
  auto year = read_i32(parts->at[0]);
  auto month = read_u32(parts->at[1]);
  auto day = read_u32(parts->at[2]);
  if (!year || !month || !day) return {true, std::nullopt};
  return {true, make_date(*year, *month, *day)};
}

Form day_month_year(std::string_view w, Date today) {
  auto parts = split(w, '/', 2, 3);
  if (!parts) return {};
  for (std::size_t k = 0; k < parts->count; ++k)
    if (!ascii_digits(parts->at[k])) return {};
  auto day = read_u32(parts->at[0]);
  auto month = read_u32(parts->at[1]);
  if (!day || !month) return {true, std::nullopt};
  if (parts->count == 2) return {true, with_rollover(*month, *day, today)};
  auto year = read_u32(parts->at[2]);
  if (!year) return {true, std::nullopt};
  int64_t y = *year < 100 ? int64_t{*year} + 2000 : int64_t{*year};
  return {true, make_date(y, *month, *day)};
}

std::optional<Date> day_and_month(std::string_view w, const std::string_view* next, Date today) {
  if (!next) return std::nullopt;
  if (auto day = day_number(w)) {
    if (auto month = month_of(*next)) return with_rollover(*month, *day, today);
  }
  if (auto month = month_of(w)) {
    if (auto day = day_number(trim_word(*next))) return with_rollover(*month, *day, today);
  }
  return std::nullopt;
}

std::optional<Date> date_of_word(std::string_view w, const std::string_view* next, Date today) {
  if (auto d = exact_word(w, today)) return d;
  if (Form f = year_month_day(w); f.decided) return f.date;
  if (Form f = day_month_year(w, today); f.decided) return f.date;
  return day_and_month(w, next, today);
}

struct TimeOfDay {
  uint32_t hour = 0, minute = 0;
};

// One word of the time search: not a time word (go on), or decided (a time or none).
struct TimeStep {
  bool decided = false;
  std::optional<TimeOfDay> time;
};

TimeStep time_of_word(std::string_view w) {
  std::size_t at = w.find_first_of("h:");
  if (at != std::string_view::npos) {
    std::string_view before = w.substr(0, at), after = w.substr(at + 1);
    if (before.empty()) return {true, std::nullopt};
    auto hour = read_u32(before);
    std::optional<uint32_t> minute = after.empty() ? std::optional<uint32_t>(0) : read_u32(after);
    if (!hour || !minute) return {true, std::nullopt};
    return {true, TimeOfDay{*hour, *minute}};
  }
  bool pm = text::ends_with(w, "pm"), am = text::ends_with(w, "am");
  if (pm || am) {
    if (w.size() <= 2) return {true, std::nullopt};
    auto n = read_u32(w.substr(0, w.size() - 2));
    if (!n) return {true, std::nullopt};
    return {true, TimeOfDay{*n % 12 + (pm ? 12u : 0u), 0}};
  }
  return {};
}

}  // namespace

std::string_view trim_date_word(std::string_view word) {
  return trim_by(word, [](char32_t c) { return analysis::is_alphanumeric(c) || c == U'\'' || c == U'-' || c == U'/'; });
}

std::string_view trim_time_word(std::string_view word) {
  return trim_by(word, [](char32_t c) { return analysis::is_alphanumeric(c) || c == U':'; });
}

std::string_view trim_word(std::string_view word) {
  return trim_by(word, [](char32_t c) { return analysis::is_alphanumeric(c); });
}

std::optional<unsigned> day_number(std::string_view word) {
  // Only a word that starts with a digit or '+' can read as a number once its suffixes are off.
  if (word.empty() || (word.front() != '+' && (word.front() < '0' || word.front() > '9'))) return std::nullopt;
  static constexpr std::array<std::string_view, 4> suffixes = {"er", "st", "nd", "th"};
  for (std::string_view suffix : suffixes) {
    while (word.ends_with(suffix)) word.remove_suffix(suffix.size());
  }
  return read_u32(word);
}

std::optional<unsigned> month_of(std::string_view word) {
  while (!word.empty() && word.back() == '.') word.remove_suffix(1);
  if (word.size() < 3) return std::nullopt;
  // Every month word below starts with one of these letters, accented or not.
  if (std::string_view("jfmasond").find(word.front()) == std::string_view::npos) return std::nullopt;
  // The word with a leading "fev", "aou" or "dec" accented: only the first letters are compared.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> accents = {{
      {"fev", "fév"},
      {"aou", "aoû"},
      {"dec", "déc"},
  }};
  std::string accented;
  std::string_view second = word;
  for (auto [plain, with_accent] : accents)
    if (word.starts_with(plain)) {
      accented.assign(with_accent).append(word.substr(plain.size()));
      second = accented;
      break;
    }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> prefixes = {{
      {"janv", "jan"},
      {"févr", "feb"},
      {"mars", "mar"},
      {"avr", "apr"},
      {"mai", "may"},
      {"juin", "jun"},
      {"juil", "jul"},
      {"août", "aug"},
      {"sept", "sep"},
      {"oct", "oct"},
      {"nov", "nov"},
      {"déc", "dec"},
  }};
  for (unsigned m = 0; m < 12; ++m) {
    auto [fr, en] = prefixes[m];
    if (fr.front() != word.front() && en.front() != word.front()) continue;
    if (word.starts_with(fr) || second.starts_with(fr) || word.starts_with(en)) return m + 1;
  }
  return std::nullopt;
}

namespace {

// False when `input` surely holds no date phrase: ASCII text with no digit (every numeric form
// needs one) and none of the date words in any case. Any other text is read in full.
bool may_hold_a_date(std::string_view input) {
  for (unsigned char c : input)
    if (c >= 0x80 || (c >= '0' && c <= '9')) return true;
  static constexpr std::array<std::string_view, 19> words = {
      "today",  "tonight",  "tomorrow", "demain",  "aujourd",   "lundi",    "mardi",  "mercredi", "jeudi", "vendredi",
      "samedi", "dimanche", "monday",   "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
  // The line is compared with the words only where one of their first letters stands.
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); };
  for (std::size_t at = 0; at < input.size(); ++at) {
    const char first = lower(static_cast<unsigned char>(input[at]));
    if (kFirstLetters.find(first) == std::string_view::npos) continue;
    for (std::string_view w : words) {
      if (w.front() != first || at + w.size() > input.size()) continue;
      std::size_t k = 1;
      while (k < w.size() && lower(static_cast<unsigned char>(input[at + k])) == w[k]) ++k;
      if (k == w.size()) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> due_in_text(std::string_view input, timeutil::Date today) {
  // Most task lines hold no date: they are passed over without being lowered and split.
  if (!may_hold_a_date(input)) return std::nullopt;
  const std::string lowered = text::to_lower(input);
  const std::vector<std::string_view> words = split_words(lowered);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view* next = i + 1 < words.size() ? &words[i + 1] : nullptr;
    auto date = date_of_word(trim_date_word(words[i]), next, today);
    if (!date) continue;

    std::optional<TimeOfDay> time;
    for (std::size_t j = i; j < words.size() && j <= i + 3; ++j) {
      TimeStep step = time_of_word(trim_time_word(words[j]));
      if (step.decided) {
        time = step.time;
        break;
      }
    }
    std::string out = timeutil::format_date(*date);
    if (time && time->hour <= 23 && time->minute <= 59) out += fmt::format("T{:02}:{:02}", time->hour, time->minute);
    return out;
  }
  return std::nullopt;
}

}  // namespace remember

/*
 * Holds the timeline's calculations, free of widgets: ordering notes by time, detecting changes,
 * building rows, wording dates and cards, and the geometry of cards and slider. Notes are sorted
 * into an order of positions, which feeds both the fingerprint and the rows; month marks are then
 * derived from the rows. The slider functions share one scale, a position from 0 to 1 on a track
 * that leaves 3% of the height free at each end, so a change to one must be made in the others.
 * The functions keep no state between calls, apart from two constant time limits.
 */
#include "ui/timeline/logic.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

#include <fmt/format.h>

#include "base/text.hpp"
#include "remember/remember.hpp"
#include "store/analysis.hpp"
#include "store/redact.hpp"
#include "store/i18n.hpp"
#include "ui/notes/logic.hpp"

namespace ui::timeline {

namespace {

constexpr std::string_view kFrench[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                        "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
// A table of its own, because French short forms differ in length and some months are not
// shortened.
constexpr std::string_view kFrenchShort[] = {"janv.", "févr.", "mars",  "avr.", "mai",  "juin",
                                             "juil.", "août",  "sept.", "oct.", "nov.", "déc."};
constexpr std::string_view kEnglish[] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
constexpr std::string_view kFrenchBubble[] = {"Janvier", "Février", "Mars",      "Avril",   "Mai",      "Juin",
                                              "Juillet", "Août",    "Septembre", "Octobre", "Novembre", "Décembre"};
// Monday comes first, to match the index from weekday_monday0.
constexpr std::string_view kWeekFr[] = {"lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi", "dimanche"};
constexpr std::string_view kWeekEn[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Clamping keeps the table lookups in bounds: month 0 reads January and 13 reads December.
std::size_t month_slot(unsigned month) { return (std::clamp(month, 1u, 12u)) - 1; }

// Half away from zero, never negative here.
std::size_t round_half_up(double v) { return v <= 0 ? 0 : static_cast<std::size_t>(std::floor(v + 0.5)); }

}  // namespace

std::vector<std::size_t> timeline_order(const std::vector<store::Note>& notes) {
  std::vector<std::size_t> order(notes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Newest first. The stable sort leaves notes with equal times in list order, so the same input
  // gives the same rows and fingerprint.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return notes[a].modified > notes[b].modified; });
  return order;
}

// Hashes ids and times in display order, so a swap of two notes changes the result as well as an
// edit does.
uint64_t timeline_fingerprint(const std::vector<store::Note>& notes, const std::vector<std::size_t>& order) {
  std::string bytes;
  // 45 bytes fit a 36-byte id, the separator and 8 bytes of time; longer ids just make the string
  // grow.
  bytes.reserve(order.size() * 45);
  for (std::size_t i : order) {
    const auto& n = notes[i];
    bytes += n.id;
    // The byte 0xFF does not occur in UTF-8 text, so it marks where an id ends and the time
    // begins.
    bytes.push_back(static_cast<char>(0xFF));
    const auto m = static_cast<uint64_t>(n.modified);
    for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<char>((m >> (8 * b)) & 0xFF));
  }
  return notes::siphash13(bytes);
}

// A cheaper check than the fingerprint: no sort and no byte buffer. It follows list order, and
// since std::hash may differ between programs, its values should be compared within one run, not
// stored.
uint64_t timeline_quick_hash(const std::vector<store::Note>& notes) {
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ notes.size();
  for (const auto& n : notes) {
    h ^= std::hash<std::string_view>{}(n.id) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(n.modified) * 0xff51afd7ed558ccdULL + (h << 6) + (h >> 2);
  }
  return h;
}

// The emptiness test catches a row list that does not fit the notes even when the two hashes
// happen to be equal.
bool timeline_needs_rebuild(uint64_t fingerprint, uint64_t stored, bool notes_empty, bool rows_empty) {
  return fingerprint != stored || notes_empty != rows_empty;
}

int64_t timeline_ms(int64_t modified_ms) {
  // The calendar's dates run from year -32767 to 32767; a day's margin at each end keeps the
  // local date inside them whatever the time zone.
  using namespace std::chrono;
  static const int64_t lo =
      duration_cast<milliseconds>(sys_days{year{-32767} / January / 2}.time_since_epoch()).count();
  static const int64_t hi =
      duration_cast<milliseconds>(sys_days{year{32767} / December / 30}.time_since_epoch()).count();
  return std::clamp(modified_ms, lo, hi);
}

timeutil::Date timeline_date(int64_t modified_ms) { return timeutil::local_time(timeline_ms(modified_ms)).date; }

// Puts a month row before the first note of each month and a date on the first note of each day.
// Notes of 3 May, 3 May, 1 May and 28 April give: May, note with date, note without, note with
// date, April, note with date. order must be sorted by time, or months would repeat.
std::vector<TimelineRow> timeline_rows_of(const std::vector<store::Note>& notes,
                                          const std::vector<std::size_t>& order) {
  std::vector<TimelineRow> rows;
  rows.reserve(order.size() + order.size() / 8 + 1);
  std::optional<timeutil::Date> previous;
  int32_t year = 0;
  unsigned month = 0;
  for (std::size_t i : order) {
    const auto& note = notes[i];
    const timeutil::Date date = timeline_date(note.modified);
    const int32_t y = static_cast<int>(date.year());
    const unsigned m = static_cast<unsigned>(date.month());
    // The year is compared too, since May of one year can be followed directly by May of the year
    // before.
    if (!previous || y != year || m != month) {
      rows.push_back(TimelineRow::month_row(y, m));
      rows.push_back(TimelineRow::note_row(note.id, date));
      year = y;
      month = m;
    } else {
      rows.push_back(TimelineRow::note_row(note.id, date != *previous ? std::optional(date) : std::nullopt));
    }
    previous = date;
  }
  return rows;
}

// Gives each month the position of its row and the number of notes up to the next one. The example
// above yields May at row 0 with 3 notes and April at row 4 with 1.
std::vector<TimelineMonth> timeline_months(const std::vector<TimelineRow>& rows) {
  std::vector<TimelineMonth> marks;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].kind == TimelineRow::Kind::Month)
      marks.push_back({i, rows[i].year, rows[i].month, 0});
    else if (!marks.empty())
      ++marks.back().count;
  }
  return marks;
}

std::string_view month_name(unsigned month, bool english) {
  return english ? kEnglish[month_slot(month)] : kFrench[month_slot(month)];
}

std::string_view month_short(unsigned month, bool english) {
  // Cutting at 3 bytes is sound for English names, which are plain ASCII; the accents in French
  // take 2 bytes.
  return english ? kEnglish[month_slot(month)].substr(0, 3) : kFrenchShort[month_slot(month)];
}

std::string month_label(int32_t year, unsigned month, bool english) {
  return fmt::format("{} {}", month_name(month, english), year);
}
std::string month_label(int32_t year, unsigned month) { return month_label(year, month, i18n::is_english()); }

// Compares day numbers, so yesterday works across month and year ends. Other days, future ones
// included, read like "Friday, May 3" or "vendredi 3 mai".
std::string day_label(timeutil::Date day, timeutil::Date today, bool english) {
  const int64_t d = timeutil::days_since_epoch(day), t = timeutil::days_since_epoch(today);
  if (d == t) return english ? "Today" : "Aujourd'hui";
  if (d == t - 1) return english ? "Yesterday" : "Hier";
  const int wd = timeutil::weekday_monday0(day);
  const unsigned dom = static_cast<unsigned>(day.day());
  const unsigned m = static_cast<unsigned>(day.month());
  if (english) return fmt::format("{}, {} {}", kWeekEn[wd], month_name(m, true), dom);
  return fmt::format("{} {} {}", kWeekFr[wd], dom, month_name(m, false));
}
std::string day_label(timeutil::Date day) { return day_label(day, timeutil::today_local(), i18n::is_english()); }

std::string bubble_month(unsigned month, bool english) {
  return std::string(english ? kEnglish[month_slot(month)] : kFrenchBubble[month_slot(month)]);
}

std::string bubble_count(int32_t year, uint64_t count, bool english) {
  if (english) return fmt::format("{} · {} notes", year, count);
  // French keeps the singular for 0 and 1, so the s starts at 2.
  return fmt::format("{} · {} note{}", year, count, count > 1 ? "s" : "");
}

// Takes up to 3 lines, trimmed, passing over blank ones, pictures and first-level headings; a line
// starting with "## " is kept.
std::vector<std::string> card_preview_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos <= text.size() && lines.size() < 3) {
    std::size_t end = text.find('\n', pos);
    const bool last = end == std::string_view::npos;
    std::string_view line = text.substr(pos, last ? std::string_view::npos : end - pos);
    if (!line.empty() && line.back() == '\r' && !last) line.remove_suffix(1);
    line = text::trim(line);
    if (!line.empty() && !line.starts_with("# ") && !line.starts_with("![")) {
      // Cut at 140 Unicode scalar values.
      std::size_t chars = 0, cut = 0;
      while (cut < line.size() && chars < 140) {
        const auto c = static_cast<unsigned char>(line[cut]);
        // The lead byte tells how long the character is, so a cut never splits a valid one: 200
        // times "é" is cut at 280 bytes. A stray byte counts as one character, and the min below
        // stops a truncated one at the end of the line.
        std::size_t len = c < 0x80 ? 1 : c >> 5 == 0x6 ? 2 : c >> 4 == 0xE ? 3 : c >> 3 == 0x1E ? 4 : 1;
        cut = std::min(line.size(), cut + len);
        ++chars;
      }
      lines.emplace_back(line.substr(0, cut));
    }
    if (last) break;
    pos = end + 1;
  }
  return lines;
}

CardTexts card_texts(const store::Note& note, bool english) {
  CardTexts c;
  c.title = remember::masked_title(note);
  if (c.title.empty()) c.title = english ? "New note" : "Nouvelle note";
  // Uses the same clamped time as the timeline's dates, so an extreme stamp stays within the
  // calendar.
  c.time = timeutil::format_local(timeline_ms(note.modified), "%H:%M");
  c.lines = card_preview_lines(store::redact(note));
  auto tags = analysis::hashtags(note.body);
  if (tags.size() > 6) tags.resize(6);
  c.tags = std::move(tags);
  c.folder = note.folder;
  for (const auto& t : analysis::tasks(note.body)) {
    ++c.tasks_total;
    c.tasks_done += t.done;
  }
  c.words = analysis::word_count(note.body);
  return c;
}

std::string card_task_text(const CardTexts& card) {
  if (card.tasks_total == 0) return "";
  return fmt::format("✓ {}/{}", card.tasks_done, card.tasks_total);
}

std::string card_words_text(const CardTexts& card, bool english) {
  return fmt::format("{} {}", card.words, ground::count_noun(card.words, english, "mot", "mots", "word", "words"));
}

// Tries the pictures at full size to the right of the text, and moves them to a row below when the
// text would get less than kCardTextMin. The result's pictures may be fewer than asked for, even
// 0. thumb_w and thumb_h are set just for the row below.
CardPlacement place_card(int width, std::size_t pictures) {
  const int inner = std::max(0, width - 2 * kCardPadding);
  auto strip = [](std::size_t n, int each) {
    // No gap after the last picture: 3 pictures of 100 with gaps of 6 take 3 * 106 - 6 = 312.
    return n == 0 ? 0 : static_cast<int>(n) * (each + kCardThumbGap) - kCardThumbGap;
  };
  CardPlacement p;
  p.text_width = inner;
  if (pictures == 0) return p;
  const int beside = inner - kCardPadding - strip(pictures, kCardThumbW);
  if (beside >= kCardTextMin) {
    p.text_width = beside;
    p.pictures = pictures;
    p.pictures_x = width - kCardPadding - strip(pictures, kCardThumbW);
    return p;
  }
  p.pictures_below = true;
  p.pictures_x = kCardPadding;
  // All of them in the row when each keeps at least the smallest width, else as many as fit so.
  auto each = [&](std::size_t n) {
    return std::min(kCardThumbW, (inner - static_cast<int>(n - 1) * kCardThumbGap) / static_cast<int>(n));
  };
  std::size_t n = pictures;
  // n pictures at the smallest width need n * min + (n - 1) * gap, which fits while n <= (inner +
  // gap) / (min + gap).
  if (each(n) < kCardThumbMinW)
    n = std::min<std::size_t>(pictures,
                              static_cast<std::size_t>((inner + kCardThumbGap) / (kCardThumbMinW + kCardThumbGap)));
  p.pictures = n;
  // A card too narrow for one picture stops here, before each(n) would divide by 0.
  if (n == 0) return p;
  p.thumb_w = each(n);
  p.thumb_h = p.thumb_w * kCardThumbH / kCardThumbW;
  return p;
}

// 4 px a note, full at 12 notes.
int month_bar_width(uint64_t count) { return static_cast<int>(std::min<uint64_t>(count * 4, 48)); }

// Turns a pointer height into a position on the track. With top 100 and height 200 the track
// starts at 106 and is 188 long, so y = 200 gives 94 / 188 = 0.5. Points beyond the ends are
// clamped; no height gives no value.
std::optional<float> scrub_fraction(double y, double top, double height) {
  const double track = 0.94 * height;
  if (!(track > 0)) return std::nullopt;
  const double f = (y - top - 0.03 * height) / track;
  return static_cast<float>(std::clamp(f, 0.0, 1.0));
}

// Rounds to the nearest row: 0.5 of 10 rows is 4.5, so row 5. Counting at least 2 rows keeps the
// scale above 0, and the final min brings a single row back to 0.
std::size_t scrub_row(float fraction, std::size_t rows) {
  const double d = static_cast<double>(std::max<std::size_t>(rows, 2) - 1);
  const std::size_t row = round_half_up(std::clamp<double>(fraction, 0, 1) * d);
  return rows == 0 ? 0 : std::min(row, rows - 1);
}

// The inverse of scrub_fraction, as a share of the slider's height: 0 gives 0.03 and 1 gives 0.97.
double slider_place(double position) { return std::clamp(position, 0.0, 1.0) * 0.94 + 0.03; }

// From 4 for an empty month to 18 for the busiest; half of top gives 11. A top of 0 is read as 1
// to avoid dividing by zero.
double tick_width(uint64_t count, uint64_t top, bool dragging) {
  const double w = static_cast<double>(count) / static_cast<double>(std::max<uint64_t>(top, 1)) * 14 + 4;
  return std::min(w, dragging ? 38.0 : 20.0);
}

// Returns an index into marks, not a row: the last month starting at or before the position. With
// marks at rows 0 and 4 of 6, 0.7 falls on row 3 and gives mark 0, while 0.9 falls on row 4 and
// gives mark 1. marks must be in row order.
std::optional<std::size_t> current_mark(const std::vector<TimelineMonth>& marks, double position, std::size_t rows) {
  if (marks.empty()) return std::nullopt;
  const double d = static_cast<double>(std::max<std::size_t>(rows, 2) - 1);
  const auto c = static_cast<std::size_t>(std::floor(std::clamp(position, 0.0, 1.0) * d));
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < marks.size(); ++i)
    if (marks[i].index <= c) found = i;
  return found.value_or(0);
}

}  // namespace ui::timeline

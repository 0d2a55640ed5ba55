#pragma once
// What the Timeline screen shows and decides, without Qt: the order of the notes, the fingerprint
// that tells when the rows must be rebuilt, the rows (month headers and notes with their day),
// the month marks, the date labels, a card's preview lines and the slider's geometry.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/timeutil.hpp"
#include "store/records.hpp"

namespace ui::timeline {

// One row of the timeline list: a month header, or a note with its day (present on the first
// note of a local day within its month).
struct TimelineRow {
  enum class Kind : uint8_t { Month, Note };
  Kind kind = Kind::Month;
  int32_t year = 0;
  unsigned month = 0;  // 1..12 (Month rows)
  std::string id;      // note id (Note rows)
  std::optional<timeutil::Date> day;

  static TimelineRow month_row(int32_t year, unsigned month) { return {Kind::Month, year, month, {}, {}}; }
  static TimelineRow note_row(std::string id, std::optional<timeutil::Date> day) {
    return {Kind::Note, 0, 0, std::move(id), day};
  }
  bool operator==(const TimelineRow&) const = default;
};

// One month mark: the index of its header row, its year and month, and its number of notes.
struct TimelineMonth {
  std::size_t index = 0;
  int32_t year = 0;
  unsigned month = 0;
  uint64_t count = 0;
  bool operator==(const TimelineMonth&) const = default;
};

// Indices into `notes`, larger modified first; equal modified times keep the list's order.
std::vector<std::size_t> timeline_order(const std::vector<store::Note>& notes);
// SipHash-1-3 (keys 0) over, for each note in that order: its id, 0xFF, modified as 8
// little-endian bytes.
uint64_t timeline_fingerprint(const std::vector<store::Note>& notes, const std::vector<std::size_t>& order);
// A quick hash of (id, modified) in the list's own order: when it did not move, neither did the
// fingerprint, and the sort can be skipped.
uint64_t timeline_quick_hash(const std::vector<store::Note>& notes);
// Whether the rows must be rebuilt: another fingerprint, or exactly one of the two lists empty.
bool timeline_needs_rebuild(uint64_t fingerprint, uint64_t stored, bool notes_empty, bool rows_empty);
// A modified time brought within the calendar's range: a time past its last day (the far future
// of a damaged clock) counts as that day, one before its first day as the first.
int64_t timeline_ms(int64_t modified_ms);
// The local date of a modified time, within the calendar's range (timeline_ms).
timeutil::Date timeline_date(int64_t modified_ms);
// Month headers and note rows in that order.
std::vector<TimelineRow> timeline_rows_of(const std::vector<store::Note>& notes, const std::vector<std::size_t>& order);
// The month marks of the rows, in row order.
std::vector<TimelineMonth> timeline_months(const std::vector<TimelineRow>& rows);

// ---- Names and labels

// "janvier" / "January".
std::string_view month_name(unsigned month, bool english);
// The month index's short name: "janv." / "Jan".
std::string_view month_short(unsigned month, bool english);
// "janvier 2025" / "January 2025".
std::string month_label(int32_t year, unsigned month);
std::string month_label(int32_t year, unsigned month, bool english);
// "Aujourd'hui", "Hier", else "lundi 6 janvier" / "Monday, January 6", relative to today.
std::string day_label(timeutil::Date day);
std::string day_label(timeutil::Date day, timeutil::Date today, bool english);
// The slider bubble's two lines: "Août" / "August", and "2025 · 3 notes".
std::string bubble_month(unsigned month, bool english);
std::string bubble_count(int32_t year, uint64_t count, bool english);

// ---- Card

// At most 3 lines of a (masked) body: lines trimmed, empty lines, "# " headings and "![" picture
// lines skipped, each cut to 140 characters.
std::vector<std::string> card_preview_lines(std::string_view text);
// Everything a note card shows besides its pictures.
struct CardTexts {
  std::string title;               // display title, passwords masked, else "Nouvelle note" / "New note"
  std::string time;                // "%H:%M" of modified, local time
  std::vector<std::string> lines;  // card_preview_lines of the masked body
  std::vector<std::string> tags;   // the first 6 hashtags, sorted
  std::string folder;
  std::size_t tasks_done = 0, tasks_total = 0;
  std::size_t words = 0;
  bool operator==(const CardTexts&) const = default;
};
CardTexts card_texts(const store::Note& note, bool english);
// "✓ 1/2" (empty without task lines) and "{} mots" / "{} words".
std::string card_task_text(const CardTexts& card);
std::string card_words_text(const CardTexts& card, bool english);

// Where a note card's parts go at its width: the pictures (84 x 64 px, 6 px apart) on the right
// beside the texts while the texts keep at least 160 px; narrower, in a row under the texts,
// shrunk (down to 56 px wide) so that all of them fit, else as many as fit at that size. The
// title, time and preview always show.
inline constexpr int kCardPadding = 14, kCardThumbW = 84, kCardThumbH = 64, kCardThumbGap = 6, kCardTextMin = 160,
                     kCardThumbMinW = 56;
struct CardPlacement {
  int text_width = 0;  // the texts' column, starting 14 px in
  bool pictures_below = false;
  std::size_t pictures = 0;                          // how many pictures are drawn
  int pictures_x = 0;                                // the first picture's left edge in the card
  int thumb_w = kCardThumbW, thumb_h = kCardThumbH;  // each picture's box
  bool operator==(const CardPlacement&) const = default;
};
CardPlacement place_card(int width, std::size_t pictures);

// Width in px of a month's bar in the index: 4 px a note, at most 48.
int month_bar_width(uint64_t count);

// ---- Slider

// The track fraction of a pointer at window y over a slider (top, height): the height less 3 %
// at each end, clamped to 0..1; none when the slider was never laid out.
std::optional<float> scrub_fraction(double y, double top, double height);
// The row a fraction shows at the top: f × (max(rows, 2) − 1), rounded half away from zero.
std::size_t scrub_row(float fraction, std::size_t rows);
// The fraction of the slider's height at which a position (0..1) is drawn: p × 0.94 + 0.03.
double slider_place(double position);
// Width of a month's tick: count / top × 14 + 4, at most 38 px while dragging, else 20 px.
double tick_width(uint64_t count, uint64_t top, bool dragging);
// Index into the marks of the month under a position: the last whose header row is at most
// position × D (D = max(rows, 2) − 1); the first when none; none without marks.
std::optional<std::size_t> current_mark(const std::vector<TimelineMonth>& marks, double position, std::size_t rows);

}  // namespace ui::timeline

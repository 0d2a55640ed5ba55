// The timeline's rows, month marks, labels, card previews and slider geometry.
#include <gtest/gtest.h>

#include "store/i18n.hpp"
#include "ui/timeline/logic.hpp"

namespace {

using namespace ui::timeline;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

timeutil::Date date(int y, unsigned m, unsigned d) { return year(y) / month(m) / day(d); }

// The random id is replaced by a given one so that expected rows can name the note.
store::Note note_at(std::string id, int64_t modified, bool pinned = false) {
  store::Note n = store::Note::create("t", "b", "");
  n.id = std::move(id);
  n.modified = modified;
  n.pinned = pinned;
  return n;
}

// The order is made from the same list that the rows are built from, so the two always match.
std::vector<TimelineRow> rows_of(const std::vector<store::Note>& notes) {
  return timeline_rows_of(notes, timeline_order(notes));
}

// The first two times are two minutes apart but fall in different days and months.
TEST(TimelineRows, MonthBoundaryAndMidnightStartNewHeadersAndDays) {
  const auto march_late = timeutil::local_to_ms(date(2025, 3, 31), 23, 59);
  const auto april_early = timeutil::local_to_ms(date(2025, 4, 1), 0, 1);
  const auto april_same_day = timeutil::local_to_ms(date(2025, 4, 1), 9, 0);
  // The view's order puts a pinned old note first; the timeline orders by time alone.
  std::vector<store::Note> notes = {note_at("old", march_late, true), note_at("b", april_early),
                                    note_at("a", april_same_day)};
  // Only the first note of a day carries the date: "a" has it, and "b", earlier on the same day,
  // has none.
  EXPECT_EQ(rows_of(notes), (std::vector<TimelineRow>{
                                TimelineRow::month_row(2025, 4),
                                TimelineRow::note_row("a", date(2025, 4, 1)),
                                TimelineRow::note_row("b", std::nullopt),
                                TimelineRow::month_row(2025, 3),
                                TimelineRow::note_row("old", date(2025, 3, 31)),
                            }));
  // Each mark holds the row of its header, the year, the month and the number of notes. March's
  // header is row 3, after April's header and two notes.
  EXPECT_EQ(timeline_months(rows_of(notes)), (std::vector<TimelineMonth>{{0, 2025, 4, 2}, {3, 2025, 3, 1}}));
}

TEST(TimelineRows, EqualTimesKeepTheListOrderAndFarTimesShowAtTheCalendarsEnds) {
  std::vector<store::Note> notes = {note_at("p", 5000, true), note_at("q", 5000)};
  auto rows = rows_of(notes);
  // One month header and two notes; the tie is left in list order.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].id, "p");
  EXPECT_EQ(rows[2].id, "q");
  // Times past the calendar's last day, newest first, fall in its last month, never in 1970.
  auto far = rows_of({note_at("ceiling", int64_t{1} << 62), note_at("max", INT64_MAX)});
  // Both times land in the same last month, so there is one header, yet the notes are still sorted
  // by their unclamped times.
  ASSERT_EQ(far.size(), 3u);
  EXPECT_EQ(far[0], TimelineRow::month_row(32767, 12));
  EXPECT_EQ(far[1].id, "max");
  EXPECT_EQ(far[2].id, "ceiling");
  // The years 32767 and -32767 are the ends of std::chrono::year.
  EXPECT_EQ(rows_of({note_at("old", INT64_MIN)})[0].year, -32767);
  EXPECT_EQ(card_texts(note_at("max", INT64_MAX), true).time, timeutil::format_local(timeline_ms(INT64_MAX), "%H:%M"));
}

TEST(TimelineRows, FingerprintFollowsOrderAndModifiedOnly) {
  std::vector<store::Note> notes = {note_at("a", 2), note_at("b", 1)};
  const uint64_t h = timeline_fingerprint(notes, timeline_order(notes));
  auto edited = notes;
  edited[0].title = "another title";
  EXPECT_EQ(timeline_fingerprint(edited, timeline_order(edited)), h);
  // Going from 1 to 3 passes the other note's 2, so this edit changes the order as well as a time.
  edited[1].modified = 3;
  EXPECT_NE(timeline_fingerprint(edited, timeline_order(edited)), h);
  // With equal fingerprints the last argument alone decides.
  EXPECT_TRUE(timeline_needs_rebuild(h, h, false, true));
  EXPECT_FALSE(timeline_needs_rebuild(h, h, false, false));
}

TEST(TimelineLabels, MonthsDaysAndBubble) {
  EXPECT_EQ(month_label(2025, 1, false), "janvier 2025");
  EXPECT_EQ(month_label(2025, 1, true), "January 2025");
  EXPECT_EQ(month_short(5, true), "May");
  EXPECT_EQ(month_short(2, false), "févr.");
  EXPECT_EQ(month_short(9, true), "Sep");
  const auto today = date(2026, 1, 1);
  EXPECT_EQ(day_label(today, today, false), "Aujourd'hui");
  // The day before is found across the turn of the year.
  EXPECT_EQ(day_label(date(2025, 12, 31), today, true), "Yesterday");
  EXPECT_EQ(day_label(date(2025, 1, 6), today, true), "Monday, January 6");
  EXPECT_EQ(day_label(date(2025, 1, 6), today, false), "lundi 6 janvier");
  EXPECT_EQ(bubble_month(8, false), "Août");
  EXPECT_EQ(bubble_count(2025, 1, true), "2025 · 1 notes");
  EXPECT_EQ(bubble_count(2025, 1, false), "2025 · 1 note");
  EXPECT_EQ(bubble_count(2025, 2, false), "2025 · 2 notes");
  // Three notes give 12, which is 4 per note; at that rate 13 would give 52, but the bar stays at
  // 48.
  EXPECT_EQ(month_bar_width(13), 48);
  EXPECT_EQ(month_bar_width(3), 12);
}

TEST(TimelineCard, PreviewLinesSkipHeadingsPicturesAndBlanks) {
  // The "# " title, the blank line and the picture give nothing, while the "## " heading stays.
  // Spaces and the carriage return are trimmed, and the fourth line of text is dropped because
  // three is the most.
  EXPECT_EQ(card_preview_lines("# Title\n\n![p](moravel:x)\n   some text  \r\n## kept\nthird\nfourth"),
            (std::vector<std::string>{"some text", "## kept", "third"}));
  const std::string long_line(200, 'e');
  // The cut counts characters, not bytes: "é" takes two bytes, so 140 characters make 141 bytes.
  EXPECT_EQ(card_preview_lines("é" + long_line)[0].size(), 2 + 139u);
}

TEST(TimelineCard, TextsOfAnEmptyNoteAndOfTagsAndTasks) {
  // The language outlives the test, so the last line sets it back to French for the tests after
  // it.
  i18n::set_language("en");
  store::Note empty = store::Note::create("", "", "");
  auto t = card_texts(empty, true);
  EXPECT_EQ(t.title, "New note");
  EXPECT_TRUE(t.lines.empty());
  // A note with no tasks gives an empty text rather than "✓ 0/0".
  EXPECT_EQ(card_task_text(t), "");
  EXPECT_EQ(card_words_text(t, true), "0 words");
  EXPECT_EQ(card_words_text(t, false), "0 mot");
  store::Note tagged = store::Note::create("T", "#h #g #f #e #d #c #b #a\n- [x] one\n- [ ] two", "");
  t = card_texts(tagged, false);
  // Eight tags written in reverse come back sorted and cut to six, so "g" and "h" are left out.
  EXPECT_EQ(t.tags, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(card_task_text(t), "✓ 1/2");
  i18n::set_language("fr");
}

TEST(TimelineSlider, MappingClampingAndTicks) {
  // Track: 3 % to 97 % of a 200 px slider at top 100.
  EXPECT_FLOAT_EQ(*scrub_fraction(106, 100, 200), 0.0f);
  // The track runs from 106 to 294. A point above or below is held to its end, and 200 gives (200
  // - 106) / 188 = 0.5. A slider with no height gives no fraction.
  EXPECT_FLOAT_EQ(*scrub_fraction(50, 100, 200), 0.0f);
  EXPECT_FLOAT_EQ(*scrub_fraction(400, 100, 200), 1.0f);
  EXPECT_NEAR(*scrub_fraction(200, 100, 200), 0.5, 1e-6);
  EXPECT_FALSE(scrub_fraction(10, 0, 0));
  // One note: rows [Month, Note]; the upper half maps to row 0, the lower to row 1.
  EXPECT_EQ(scrub_row(0.49f, 2), 0u);
  // The row is the fraction times the row count, rounded down: 0.49 × 2 gives 0 and 0.5 × 2 gives
  // 1. A full 1.0 × 10 would be row 10, so it is held to the last row, 9.
  EXPECT_EQ(scrub_row(0.5f, 2), 1u);
  EXPECT_EQ(scrub_row(1.0f, 10), 9u);
  EXPECT_DOUBLE_EQ(slider_place(0), 0.03);
  EXPECT_DOUBLE_EQ(tick_width(10, 10, false), 18);
  EXPECT_DOUBLE_EQ(tick_width(100, 1, false), 20);
  EXPECT_DOUBLE_EQ(tick_width(100, 1, true), 38);
  std::vector<TimelineMonth> marks = {{0, 2025, 4, 5}, {6, 2025, 3, 3}};
  EXPECT_EQ(current_mark(marks, 0.0, 10), 0u);
  // 0.7 of 10 rows is row 7, past the second header at row 6. An empty list has no current mark.
  EXPECT_EQ(current_mark(marks, 0.7, 10), 1u);
  EXPECT_FALSE(current_mark({}, 0.5, 10));
}

TEST(TimelineCard, PicturesGoUnderTheTextsWhenTheTextsWouldHaveLessThan160Px) {
  // Four pictures take 4 x 84 + 3 x 6 = 354 px; beside the texts from 14 + 160 + 14 + 354 + 14.
  const struct {
    int width;
    std::size_t pictures;
    // The values run: width of the texts, whether the pictures go under them, how many are drawn,
    // their left edge, then the width and height of each. At 556 px the texts keep exactly 160; at
    // 555 they would have 159, so the pictures go under and the texts take 555 - 28 = 527. At 366
    // px four pictures share 338 - 18 = 320, which is 80 each.
    CardPlacement want;
  } cases[] = {
      {700, 4, {304, false, 4, 332, 84, 64}},
      {556, 4, {160, false, 4, 188, 84, 64}},
      {555, 4, {527, true, 4, 14, 84, 64}},
      {366, 4, {338, true, 4, 14, 80, 60}},  // a 420 px window: all four, a little smaller
      {302, 4, {274, true, 4, 14, 64, 48}},
      {366, 1, {240, false, 1, 268, 84, 64}},
      {120, 2, {92, true, 1, 14, 84, 64}},  // two would be under 56 px wide: one
      {60, 3, {32, true, 0, 14, 84, 64}},
      {300, 0, {272, false, 0, 0, 84, 64}},
  };
  for (const auto& c : cases) {
    // Names the width and picture count in a failure, since all cases share the same checks.
    SCOPED_TRACE(testing::Message() << c.width << " px, " << c.pictures);
    const CardPlacement got = place_card(c.width, c.pictures);
    EXPECT_EQ(got, c.want);
    // Every picture drawn lies inside the card's padding.
    const int right = got.pictures_x + static_cast<int>(got.pictures) * (got.thumb_w + kCardThumbGap) - kCardThumbGap;
    // With no picture there is no right edge to check. In the first case it is 332 + 4 × 90 - 6 =
    // 686, exactly 14 px short of 700.
    if (got.pictures > 0) {
      EXPECT_GE(got.pictures_x, kCardPadding);
      EXPECT_LE(right, c.width - kCardPadding);
    }
  }
}

}  // namespace

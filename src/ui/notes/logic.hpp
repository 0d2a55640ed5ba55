#pragma once
// What the Notes screen shows and decides, without Qt: the list pane's filter and search, the id
// list hash, the due badge count, a note row's texts, the editor header's labels and the
// screen's sizes and colours. The widgets only draw what these functions return.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.hpp"
#include "remember/remember.hpp"
#include "base/timeutil.hpp"
#include "ui/ground/logic.hpp"

namespace ui::notes {

// ---- List pane

// The search input's text as a query: Unicode White_Space trimmed at both ends, full lower case.
std::string search_query(std::string_view raw);
// True when the lower-cased query is empty or a substring of the lower-cased title or body.
bool matches_search(std::string_view lower_query, const store::Note& note);
// The list filter test: None passes all; Hashtag(t) passes a note whose title-and-body tags hold t
// exactly; Folder(f) passes the folder f and every folder under "f/".
bool passes_filter(const ListFilter& filter, const store::Note& note);
// The notes that pass the filter and the search, in the order of `notes` (pointers into it).
std::vector<const store::Note*> collect_visible_notes(const std::vector<store::Note>& notes, const ListFilter& filter,
                                                      std::string_view lower_query);
// Copies of the ids, in order.
std::vector<std::string> note_ids(const std::vector<const store::Note*>& visible);
// SipHash-1-3 of the bytes with the two 64-bit keys.
uint64_t siphash13(std::string_view data, uint64_t k0 = 0, uint64_t k1 = 0);
// Hash of an id list: its length as 8 little-endian bytes, then each id's bytes and 0xFF.
uint64_t ids_hash(const std::vector<std::string_view>& ids);
// "Toutes les notes" / "All notes", "#tag", or the folder path.
std::string list_header(const ListFilter& filter);

// ---- Note row

// Pieces of the text between runs of Unicode White_Space, empty pieces skipped (borrowed).
std::vector<std::string_view> collect_words(std::string_view text);
// The display title with confirmed passwords masked, or "Nouvelle note" / "New note" when it is empty.
std::string row_title(const store::Note& note);
// The body with confirmed passwords masked, words joined by single spaces, first 90 characters.
// Only the start of a long body is read: whole lines, at least twice as much as the words shown.
std::string row_preview(const store::Note& note);
// (ticked task lines, task lines) of a body.
struct TaskCount {
  std::size_t done = 0;
  std::size_t total = 0;
  bool operator==(const TaskCount&) const = default;
};
TaskCount task_count(std::string_view body);
// The third line's task group, "{done}/{total}".
std::string task_count_text(TaskCount count);
// A millisecond instant inside the representable date range; any other becomes 0 (1970-01-01).
int64_t representable_ms(int64_t ms);
// The row's time of a local date and time: "%H:%M" on today's date, else "Mar 7" / "7 mars".
std::string row_time_text(const timeutil::LocalTime& t, timeutil::Date today, bool english);
// row_time_text of a modified time converted to local time.
std::string row_time_label(int64_t modified_ms, timeutil::Date today, bool english);

// Everything one row draws.
struct RowTexts {
  std::string id;
  std::string title;
  std::string preview;
  std::string time;
  std::string folder;  // whole path; empty: no folder group
  TaskCount tasks;     // total 0: no task group
  bool pinned = false;
  bool selected = false;  // the open note's row
  // The third line (folder and task groups) is drawn.
  bool third_line() const { return !folder.empty() || tasks.total > 0; }
  bool operator==(const RowTexts&) const = default;
};
// `tasks`, when given, is the note's task count already at hand (the list's facts), so the body
// is not read again for it.
RowTexts row_texts(const store::Note& note, const std::optional<std::string>& current, timeutil::Date today,
                   bool english, std::optional<TaskCount> tasks = std::nullopt);

// ---- Editor header

// "Aucun dossier" / "No folder"; one or two "/" pieces unchanged; more: "…/" and the last two.
std::string folder_label(std::string_view folder, bool english);
// "edited Mar 5 14:03" / "modifiée 5 mars 14:03", the year added when it is not the current one.
std::string change_text(const timeutil::LocalTime& t, int current_year, bool english);
// change_text of a modified time converted to local time.
std::string change_label(int64_t modified_ms, timeutil::Date today, bool english);

// ---- Sizes (px) and colours (0xRRGGBB) of the screen

namespace look {
inline constexpr int kListWidth = 330;
inline constexpr uint32_t kPaneBackground = 0x252527;
inline constexpr uint32_t kTabsBackground = 0x2c2c2e;
inline constexpr uint32_t kActive = 0x3a3a3c;
inline constexpr uint32_t kHover = 0x2e2e30;
inline constexpr uint32_t kWhite = 0xffffff;
inline constexpr uint32_t kSecondary = 0xc7c7cc;
inline constexpr uint32_t kMuted = 0x8e8e93;
inline constexpr uint32_t kIcon = 0xa0a0a5;
inline constexpr uint32_t kRed = 0xff453a;
inline constexpr uint32_t kOrange = 0xff9f0a;
inline constexpr uint32_t kChip = 0x333336;
inline constexpr uint32_t kAccent = 0x2f6bff;
inline constexpr uint32_t kCard = 0x000000;
inline constexpr int kBodyFontPx = 16;
inline constexpr int kBodyLineHeight = 25;

// Editor pane margins: wide layout 18 top / 28 sides, narrow 12 / 16; 10 at the bottom.
struct Margins {
  int top = 0, sides = 0, bottom = 0;
  bool operator==(const Margins&) const = default;
};
Margins editor_margins(bool narrow);
// Width kept free at the header's right for the remembering-panel button (0 without it).
int header_reserve(bool button_shown, bool narrow);
}  // namespace look

}  // namespace ui::notes

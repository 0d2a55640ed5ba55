#pragma once
// What the ground shows and decides for every screen, without Qt: the screen and filter enumerations, the
// start-up variables, the note order, the folder tree, the word counter's easing, the status-bar
// texts, the navigation rail's rows and which rows a virtualised list builds. Widgets only draw
// what these functions return.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <vector>

#include "base/timeutil.hpp"
#include "remember/remember.hpp"
#include "base/error.hpp"
#include "store/analysis.hpp"
#include "store/records.hpp"

namespace ui::inline ground {

// The screen shown. Each value has its row in the table of screens (ui/window/screens.hpp), which
// gives its id, name, start-up word, titles, rail entry and widget.
enum class View : uint8_t { Timeline = 0, Notes = 1, Tasks = 2, Photos = 3, Trash = 4, Settings = 5 };
inline constexpr std::size_t kViewCount = 6;
// The tab of the note list pane.
enum class ListTab : uint8_t { Notes = 0, Due = 1 };
// The filter of the tasks screen.
enum class TaskFilter : uint8_t { Pending = 0, Done = 1, All = 2 };

// The note list filter: all notes, one hashtag (lower case, without "#") or one folder path.
struct ListFilter {
  enum class Kind : uint8_t { None = 0, Hashtag = 1, Folder = 2 };
  Kind kind = Kind::None;
  std::string text;  // the tag or the folder path; empty for None

  static ListFilter none() { return {}; }
  static ListFilter hashtag(std::string tag) { return {Kind::Hashtag, std::move(tag)}; }
  static ListFilter folder(std::string path) { return {Kind::Folder, std::move(path)}; }
  bool operator==(const ListFilter&) const = default;
};

// (folder path, number of live notes in it or below it).
using FolderRow = std::pair<std::string, std::size_t>;
// (hashtag, number of live notes holding it).
using TagCount = std::pair<std::string, std::size_t>;

// ---- Start-up

inline constexpr double kDefaultWidth = 1320;
inline constexpr double kDefaultHeight = 840;
// "WxH" split at the first lower-case "x", both parts read whole as decimal floating-point
// numbers; none when anything does not read (the caller then uses 1320 by 840).
std::optional<std::pair<double, double>> parse_size(std::string_view text);
// The window's size in whole logical px: a side that is not a finite number takes its default,
// every side is kept within 1..16384 px so the window system is never asked for an absurd size.
inline constexpr int kMaxWindowSide = 16384;
std::pair<int, int> window_pixels(std::pair<double, double> size);
// MORAVEL_SCRUB: a decimal number clamped to [0, 1]; none when it does not read.
std::optional<float> parse_scrub(std::string_view text);
// The welcome note's body in French or English (each line ends with "\n").
std::string welcome_body(bool english);
// The welcome note is one note on every device: the same id everywhere, so that two devices that
// sync, or a device that imports another's export, meet it once. Its pristine copy carries a fixed
// time before any edit, so that an edit of it on any device wins over a copy just made elsewhere.
inline constexpr std::string_view kWelcomeNoteId = "00000000-0000-4000-8000-00000000000a";
inline constexpr int64_t kWelcomeNoteTime = 1767225600000;  // 2026-01-01 00:00 UTC
// What the window shows in place of its screens when the store in `dir` cannot be read, with
// the reading's error `cause`, in French or English.
std::string unreadable_store_text(std::string_view dir, std::string_view cause, bool english);

// ---- Notes

// Stable sort: pinned first, then larger modified first.
void sort_notes(std::vector<store::Note>& notes);
// One row per folder prefix (empty pieces dropped), counted once per note, in byte order.
std::vector<FolderRow> folder_rows(const std::vector<store::Note>& notes);
// The folder paths a note in `folder` counts for: each leading run of its non-empty pieces,
// joined by "/" ("a//b/" gives "a", "a/b").
std::vector<std::string> folder_paths(std::string_view folder);
// The new note's (folder, body) under a filter: Folder(p) gives (p, ""), Hashtag(t) gives
// ("", "\n\n#t"), None gives ("", "").
std::pair<std::string, std::string> new_note_fields(const ListFilter& filter);
// The tasks note's body with one more open task line "- [ ] {text}" (a line feed is added first
// when the body is not empty and does not end with one; the new line gets none).
// Due rows (remember::DueItem, or remember::TaskLine) not done whose due text reads and falls on
// today or earlier.
template <class Row>
std::size_t due_count(const std::vector<Row>& rows, timeutil::Date today) {
  std::size_t n = 0;
  for (const auto& row : rows) {
    if (row.done || !row.due) continue;
    auto due = remember::parse_due(*row.due);
    if (due && due->date <= today) ++n;
  }
  return n;
}

// "Note restaurée" / "Note restored", or "Note non restaurée : {error}" / "Note not restored: …".
std::string restore_toast(const Status& result, bool english);
std::string append_task(std::string_view body, std::string_view text);
// The text with every open task line set done; other bytes unchanged.
std::string complete_all_tasks(std::string_view text);
// The toast of "mark all done" after it ticked `ticked` lines: "3 tâches faites" / "1 task done",
// or that every task of the note was done already.
std::string mark_all_toast(std::size_t ticked, bool english);
// Whether line `line` of the text is a task with the drawn task's text and state.
bool task_still_there(std::string_view text, std::size_t line, const analysis::Task& drawn);
// The task at that line of the text; none when the line is no task.
std::optional<analysis::Task> task_at(std::string_view text, std::size_t line);


// ---- Word and task counter

struct Totals {
  uint64_t words = 0;
  uint64_t tasks_done = 0;
  uint64_t tasks_total = 0;
};
// Words of every title and body; task lines and ticked task lines of every body.
Totals count_totals(const std::vector<store::Note>& notes);
// One animation frame from `shown` toward `target`: (new shown value, still running).
std::pair<double, bool> ease_step(double shown, uint64_t target);

// ---- Status bar

// The digits of n grouped by three with "," (English) or U+202F (French).
std::string format_count(uint64_t n, bool english);
// The noun that follows a count of n: the singular for 1 in English, for 0 and 1 in French
// ("0 mot", "1 word", "2 words").
std::string_view count_noun(uint64_t n, bool english, std::string_view fr_one, std::string_view fr_many,
                            std::string_view en_one, std::string_view en_many);
// The drawn word count: negative values raised to 0, the fraction dropped.
uint64_t shown_count(double words_shown);
// The growth badge's alpha t seconds after it was set: 1 - t / 1.8, none from 1.8 s on.
std::optional<double> badge_alpha(double seconds);
// The widths given to the toast and the sync status, whose whole widths are `toast` and `sync`
// (0: not shown), in `room` px left for both: their whole widths when they fit; else the
// narrower keeps its width while that is at most half the room, the other takes what is left;
// else each gets half.
std::pair<int, int> share_status_room(int room, int toast, int sync);
// The sync line for a node status text (the forms of synchro::round_status); empty when no node
// runs or no vault is configured.
std::string sync_status_text(bool node_running, bool vault_configured, std::string_view status, bool english);

// ---- Escape

// What lies over the screen, topmost first: the toast's whole text, the scribble editor, the
// photo viewer, the narrow layout's drawer, the remembering panel beside the open note.
enum class Overlay : uint8_t { None, ToastText, Scribble, Photo, Drawer, Panel };
struct OverlaysShown {
  bool toast_text = false;
  bool scribble = false;
  bool photo = false;
  bool drawer = false;
  bool panel = false;
};
// The one Escape closes: the topmost shown; None when nothing is.
Overlay topmost_overlay(const OverlaysShown& shown);

// ---- Virtualised lists

// How far above and below the visible part a virtualised list keeps its rows built, in px: a
// wheel step lands on rows that are already there.
inline constexpr int kRowOverdraw = 600;
// A run of rows [first, last).
struct RowRange {
  std::size_t first = 0;
  std::size_t last = 0;
  bool operator==(const RowRange&) const = default;
};
// The rows of a list that meet the band from `scroll - overdraw` to `scroll + height + overdraw`
// (both ends included), where row i spans [tops[i], tops[i + 1]): `tops` is non-decreasing and
// holds one offset more than there are rows, the last being the end of the last row. An empty
// run (first == last) when no row meets the band or there are no rows (fewer than two tops).
RowRange visible_rows(std::span<const int> tops, int scroll, int height, int overdraw);

// ---- Navigation rail

// One row of the rail's scrolling area: a heading, a folder row or a hashtag row.
struct RailRow {
  enum class Kind : uint8_t { Heading, Folder, Tag };
  Kind kind = Kind::Heading;
  std::string id;     // "dossier-{i}" or "tag-{i}"; empty for a heading
  std::string label;  // the heading upper-cased, the last folder piece, or the tag
  std::string value;  // the folder path or the tag
  std::size_t count = 0;
  bool selected = false;
  int indent = 10;  // left padding in px: 10 + 14 per "/" of the folder path

  bool operator==(const RailRow&) const = default;
};
inline constexpr std::size_t kMaxRailTags = 60;
// Headings and rows of the folders (when any) and then of the first 60 hashtags (when any).
std::vector<RailRow> rail_rows(const std::vector<FolderRow>& folders, const std::vector<TagCount>& tags, View view,
                               const ListFilter& filter, bool english);
// The pictures (by note id) whose note is live.
std::size_t photo_count(const std::map<std::string, std::vector<store::ImageInfo>>& images_by_note,
                        const std::function<bool(std::string_view note_id)>& live);

// ---- Paste

// One entry of the clipboard, in the order the clipboard gives them; `Bytes` holds a picture's
// bytes, or where the interface will find them.
template <class Bytes>
struct ClipEntryOf {
  enum class Kind : uint8_t { Text, Picture, Files };
  Kind kind = Kind::Text;
  Bytes bytes{};                   // Picture: the picture's bytes
  std::vector<std::string> paths;  // Files: the copied paths
};
using ClipEntry = ClipEntryOf<std::string>;
// True for the picture extensions taken from copied files: png, jpg, jpeg, gif, webp (any case).
bool picture_path(std::string_view path);
// The first usable entry's picture bytes: a picture as it is, or the first copied file with a
// picture extension, read whole by `read_file` (path -> optional Bytes; an unreadable file makes
// its entry give nothing); none at all when no entry gives bytes.
template <class Bytes, class ReadFile>
std::optional<Bytes> paste_bytes(const std::vector<ClipEntryOf<Bytes>>& entries, const ReadFile& read_file) {
  using Kind = typename ClipEntryOf<Bytes>::Kind;
  for (const auto& entry : entries) {
    switch (entry.kind) {
      case Kind::Text: break;
      case Kind::Picture: return entry.bytes;
      case Kind::Files: {
        auto it =
            std::find_if(entry.paths.begin(), entry.paths.end(), [](const std::string& p) { return picture_path(p); });
        if (it == entry.paths.end()) break;
        if (std::optional<Bytes> bytes = read_file(*it)) return bytes;
        break;  // an unreadable file: this entry gives nothing, the next one is looked at
      }
    }
  }
  return std::nullopt;
}

}  // namespace ui::inline ground

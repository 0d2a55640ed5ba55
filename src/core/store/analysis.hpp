#pragma once
// Analysis of note text: lines, task lines, hashtags, headings, bullets, words, titles,
// sections and the split proposal. Every function is pure and thread-safe.
//
// Offsets are byte offsets into the UTF-8 text; lengths in characters count Unicode scalar
// values. Ill-formed UTF-8 never fails: each ill-formed byte reads as one U+FFFD character.
//
// Lines: the text is cut at each line feed; a carriage return just before a line feed belongs
// to no line; a final line feed is not followed by an empty line ("a\n" has one line, "" none).
// Lines are numbered from 0.
#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace analysis {

// One task line of a text.
struct Task {
  std::string text;      // the line's text after the box, trimmed (may be empty)
  std::size_t line = 0;  // line number, from 0
  bool done = false;     // "[x]" or "[X]"

  bool operator==(const Task&) const = default;
};

// One hashtag found in a text.
struct TagMatch {
  std::string tag;        // the tag after "#", in the case written
  std::size_t start = 0;  // byte offset of the "#"
  std::size_t end = 0;    // byte offset just after the tag's last character

  bool operator==(const TagMatch&) const = default;
};

// A run of consecutive bullet lines: [start, end) line numbers.
struct BulletRun {
  std::size_t start = 0;
  std::size_t end = 0;

  bool operator==(const BulletRun&) const = default;
};

// The wanted state of a task line for set_task.
enum class TaskState { Done, Open, Toggle };

// A task line read by parse_task.
struct ParsedTask {
  bool done = false;
  std::string text;

  bool operator==(const ParsedTask&) const = default;
};

// The hashtag being typed at a cursor.
struct TagPrefix {
  std::size_t hash = 0;  // byte offset of the "#"
  std::string prefix;    // the text between the "#" and the cursor, as typed

  bool operator==(const TagPrefix&) const = default;
};

// One section of a text; never stored.
struct Section {
  std::string title;              // heading text, else the title made from the section's text
  std::size_t start = 0;          // first line number
  std::size_t end = 0;            // line after the last (exclusive)
  std::vector<std::string> tags;  // lower-cased, each once (see sections)
  std::size_t words = 0;          // word_count of the section's text

  bool operator==(const Section&) const = default;
};

// A (folder, tags) pair for folder_for_tags.
using FolderTags = std::pair<std::string, std::vector<std::string>>;

// ---- Lines and character classes

// One line with the line ending that followed it ("\n", "\r\n" or "" for a last line).
struct LineRef {
  std::string_view text;
  std::string_view ending;
};

// The lines of a text (views into it), without their endings.
std::vector<std::string_view> lines(std::string_view text);
// The lines of a text with their endings; concatenating text + ending of each gives the input.
std::vector<LineRef> lines_with_endings(std::string_view text);

// The eleven characters after which a "#" may start a hashtag, in this order.
inline constexpr std::string_view kTagBoundaries = "([{,;:!?\"'\u00AB";

bool is_whitespace(char32_t c);    // White_Space
bool is_letter(char32_t c);        // Alphabetic
bool is_alphanumeric(char32_t c);  // Alphabetic or Numeric
bool is_tag_char(char32_t c);      // alphanumeric, "-", "/" or "_"
bool is_tag_boundary(char32_t c);  // one of kTagBoundaries

// The whitespace at the start of a line.
std::string_view leading_whitespace(std::string_view line);
// The leading run of ASCII letters and digits.
std::string_view leading_alnum(std::string_view line);

// ---- Words and titles

// Pieces between runs of whitespace that hold at least one alphanumeric character.
std::size_t word_count(std::string_view text);
// The first non-blank line, trimmed, without its leading " ", "#", "*", "-", cut to 48
// characters followed by "…" when longer; "" when the text has no non-blank line.
std::string title_from_text(std::string_view body);

// ---- Hashtags

// The hashtags of a text in text order.
std::vector<TagMatch> tag_matches(std::string_view text);
// The tags of the matches, lower-cased, each once, in ascending byte order.
std::set<std::string> tag_set(std::span<const TagMatch> matches);
// tag_set of tag_matches, as a list.
std::vector<std::string> hashtags(std::string_view text);
// The hashtags of a note, those of "{title}\n{body}", without joining the two.
std::vector<std::string> note_hashtags(std::string_view title, std::string_view body);
// The hashtag being typed just before the cursor, or none (cursor off a character boundary,
// no "#" before it, a non-tag character between, or a "#" that cannot start a tag).
std::optional<TagPrefix> tag_prefix_at(std::string_view text, std::size_t cursor);

// ---- Tasks

// One line read as a task line ("- [ ]", "* [x]", "+ [X]" after leading whitespace), or none.
std::optional<ParsedTask> parse_task(std::string_view line);
// The task lines of a text in line order.
std::vector<Task> tasks(std::string_view text);
// The text with the box of task line `line` rewritten when its state differs from `wanted`
// (Toggle always rewrites); every other byte unchanged. A line that is no task, or a line number
// beyond the last line, changes nothing.
std::string set_task(std::string_view text, std::size_t line, TaskState wanted);
// set_task with Toggle.
std::string toggle_task(std::string_view text, std::size_t line);

// ---- Headings and bullets

// The heading text of a line ("#" to "######" then a space, after leading whitespace), or none.
std::optional<std::string> heading(std::string_view line);
// The text of a bullet line (trailing whitespace kept), or none; task lines are no bullets.
std::optional<std::string> bullet_text(std::string_view line);
// Every run of two or more consecutive bullet lines.
std::vector<BulletRun> bullet_runs(std::string_view text);
// The text with each bullet line of [start, end) rewritten as an open task line keeping its
// indentation; a "\r\n" ending of a rewritten line becomes "\n". Other lines unchanged.
std::string bullets_to_tasks(std::string_view text, std::size_t start, std::size_t end);

// ---- Sections and the split proposal

// The sections of a text: one per heading with two or more headings, else one per group of
// paragraphs, where a paragraph that shares no tag with the tagged text before it starts a new one.
std::vector<Section> sections(std::string_view text);
// The sections when splitting is worth proposing (two sections or more, with two distinct
// non-empty tag lists or two sections of 40 words or more), else none.
std::optional<std::vector<Section>> split_suggestion(std::string_view text);
// The lines [section.start, section.end) of the text joined with "\n", trimmed.
std::string section_text(std::string_view text, const Section& section);
// The folder whose notes share the most of the wanted tags (ties: the last folder name in byte
// order), or none when no folder scores.
std::optional<std::string> folder_for_tags(std::span<const FolderTags> pairs, std::span<const std::string> tags);

}  // namespace analysis

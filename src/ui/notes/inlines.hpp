#pragma once
// Inline pictures in a note body, Qt-free: the picture reference line, the spacer lines that
// reserve a picture's height in the body editor, the conversions between the stored form of a
// body (no spacer lines) and its editor form, and the mapping between the core's UTF-8 byte
// offsets and the editor's UTF-16 positions.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui::notes::inlines {

// One zero-width space, U+200B: the whole content of a spacer line the program writes.
inline constexpr std::string_view SPACER = "\u200B";
// The body editor's line height in pixels; spacer counts assume it.
inline constexpr float LINE_HEIGHT = 25.0f;
// The widest an inline picture is drawn, in pixels.
inline constexpr float MAX_PICTURE_WIDTH = 520.0f;

// The picture id of a reference line "![alt](moravel:ID)" (white space around the line allowed,
// ID of hex digits and "-", not empty, the first marker after "![" counting); none for any other
// line. The id is a piece of the given line.
std::optional<std::string_view> parse_inline_image_ref(std::string_view line);

// True for a non-empty line made only of U+200B.
bool is_spacer_line(std::string_view line);

// Number of spacer lines under a picture of the given pixel size (none: unreadable picture, 0),
// drawn at most 520 px wide, further capped by the editor width when it is known, so that the
// reference line and its spacer lines span at least the picture's height plus 10 px.
std::size_t spacer_count_for(std::optional<std::pair<uint32_t, uint32_t>> size, std::optional<float> editor_width,
                             float line_height = LINE_HEIGHT);

// n spacer lines, each U+200B followed by a line feed.
std::string spacer_lines(std::size_t n);

// The block pasted for a new picture: "\n![capture](moravel:{id})\n" then the spacer lines.
std::string pasted_block(std::string_view id, std::size_t spacers);

// The editor form of a stored body: after every reference line, spacers(id) spacer lines.
// Nothing is removed; line feeds (a final one included) are kept.
std::string editor_text(std::string_view body, const std::function<std::size_t(std::string_view id)>& spacers);

// Physical line number of logical line n (spacer lines skipped, counted from 0); none when the
// text has n or fewer logical lines.
std::optional<std::size_t> line_offset(std::string_view text, std::size_t n);

// Where a cursor at byte offset `cursor` of `old_text` lands in `new_text`, when new_text is
// old_text with its spacer lines rebuilt: the same logical line (a cursor on a spacer line goes
// to the nearest line above that is not one), the same column or the end of a shorter line,
// on a character boundary. 0 when that line no longer exists.
std::size_t carry_cursor(std::string_view old_text, std::size_t cursor, std::string_view new_text);

// ---- UTF-8 byte offsets and UTF-16 positions (QTextDocument positions are UTF-16 units)

// The UTF-16 position of a byte offset (an offset inside a character counts from that
// character's start; past the end gives the text's UTF-16 length). An ill-formed byte counts as
// one U+FFFD.
std::size_t utf16_of_byte(std::string_view text, std::size_t byte);
// The byte offset of a UTF-16 position (a position between the two halves of a surrogate pair
// gives the character's start; past the end gives the text's size).
std::size_t byte_of_utf16(std::string_view text, std::size_t pos);

// The same conversions for many offsets into one text, each in time independent of the text's
// size after one pass over it. The index borrows the text, which must outlive it.
class OffsetIndex {
 public:
  explicit OffsetIndex(std::string_view text);
  std::size_t to_utf16(std::size_t byte) const;
  std::size_t to_byte(std::size_t pos) const;
  std::size_t utf16_size() const { return utf16_size_; }

 private:
  static constexpr std::size_t STEP = 256;  // bytes between two checkpoints
  std::string_view text_;
  std::vector<std::size_t> byte_at_;   // checkpoint k: a character start near k * STEP bytes
  std::vector<std::size_t> utf16_at_;  // UTF-16 position of that byte
  std::size_t utf16_size_ = 0;
};

}  // namespace ui::notes::inlines

namespace ui::notes {

// The stored form of an editor text: spacer lines dropped, every other U+200B removed, empty
// lines and line feeds kept.
std::string strip_spacers(std::string_view text);

}  // namespace ui::notes

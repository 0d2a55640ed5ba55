/*
 * Turns a stored note body into the text the body editor holds and back, and converts offsets
 * between UTF-8 bytes and UTF-16 units. for_each_line drives editor_text, line_offset,
 * carry_cursor and strip_spacers; the last three ask is_spacer_line which lines do not count as
 * the note's own. editor_text adds spacers below picture references and strip_spacers takes them
 * out, so a body without U+200B comes back unchanged. Only OffsetIndex keeps state: checkpoints
 * into a text it borrows.
 */
#include "ui/notes/inlines.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/text.hpp"

namespace ui::notes::inlines {
namespace {

constexpr std::string_view MARKER = "](moravel:";

bool is_id_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
}

// Calls f(line, start) for every line of the text cut at each line feed; a text ending with a
// line feed yields an empty last line, and the empty text one empty line. f returns false to stop.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    if (!f(text.substr(start, end - start), start)) return;
    if (nl == std::string_view::npos) return;
    // After a final line feed this equals text.size(), where substr still yields the empty last
    // line.
    start = nl + 1;
  }
}

std::size_t utf16_units(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

}  // namespace

std::optional<std::string_view> parse_inline_image_ref(std::string_view line) {
  std::string_view t = text::trim(line);
  if (!t.starts_with("![")) return std::nullopt;
  std::size_t marker = t.find(MARKER, 2);
  if (marker == std::string_view::npos) return std::nullopt;
  if (!t.ends_with(')')) return std::nullopt;
  std::size_t id_start = marker + MARKER.size();
  if (id_start >= t.size()) return std::nullopt;  // the final ")" is part of the marker's line only
  // Leaves out the closing parenthesis; "](moravel:)" gives an empty id, refused below.
  std::string_view id = t.substr(id_start, t.size() - 1 - id_start);
  if (id.empty() || !std::all_of(id.begin(), id.end(), is_id_char)) return std::nullopt;
  return id;
}

bool is_spacer_line(std::string_view line) {
  // U+200B takes three bytes. A blank line is no spacer, else the user's own empty lines would be
  // lost in strip_spacers.
  if (line.empty() || line.size() % SPACER.size() != 0) return false;
  for (std::size_t i = 0; i < line.size(); i += SPACER.size())
    if (line.substr(i, SPACER.size()) != SPACER) return false;
  return true;
}

// Example: 1040x800 with no editor width is drawn 520 wide and 400 high; 410 / 25 = 16.4 rounds up
// to 17 lines, so 16 spacers. With an editor 400 wide, w is 340, h about 261.5, and the result 10.
std::size_t spacer_count_for(std::optional<std::pair<uint32_t, uint32_t>> size, std::optional<float> editor_width,
                             float line_height) {
  if (!size) return 0;
  float W = size->first == 0 ? 1.0f : static_cast<float>(size->first);
  float H = size->second == 0 ? 1.0f : static_cast<float>(size->second);
  float w = std::min(W, MAX_PICTURE_WIDTH);
  if (editor_width) w = std::min(w, std::max(*editor_width - 60.0f, 80.0f));
  float h = w * H / W;
  // Negated so that NaN also falls back to the default height.
  if (!(line_height > 0.0f)) line_height = LINE_HEIGHT;
  float n = std::ceil((h + 10.0f) / line_height);
  if (!(n > 0.0f)) return 0;  // negative or NaN
  if (n > 1e6f) n = 1e6f;     // an absurd header cannot make the editor allocate without end
  // The reference line is itself one of the n lines. n is at least 1 here, so the subtraction
  // cannot wrap.
  return static_cast<std::size_t>(n) - 1;
}

std::string spacer_lines(std::size_t n) {
  std::string out;
  out.reserve(n * (SPACER.size() + 1));
  for (std::size_t i = 0; i < n; ++i) {
    out += SPACER;
    out += '\n';
  }
  return out;
}

// The leading line feed puts the reference on its own line even when pasted mid-line, and the
// closing one keeps the text after it off the last spacer.
std::string pasted_block(std::string_view id, std::size_t spacers) {
  return fmt::format("\n![capture](moravel:{})\n{}", id, spacer_lines(spacers));
}

// Spacers already in the body are not looked for, so passing an editor text would double them;
// strip it first.
std::string editor_text(std::string_view body, const std::function<std::size_t(std::string_view id)>& spacers) {
  // A body with no picture reference is its own editor form: a long one is not read line by line.
  if (body.find(MARKER) == std::string_view::npos) return std::string(body);
  std::string out;
  out.reserve(body.size() + body.size() / 16);
  bool first = true;
  for_each_line(body, [&](std::string_view line, std::size_t) {
    if (!first) out += '\n';
    first = false;
    out += line;
    if (auto id = parse_inline_image_ref(line)) {
      std::size_t n = spacers(*id);
      for (std::size_t i = 0; i < n; ++i) {
        out += '\n';
        out += SPACER;
      }
    }
    return true;
  });
  return out;
}

// Example: for "a", a spacer and "b" on three lines, n = 1 gives 2, the physical line of "b".
std::optional<std::size_t> line_offset(std::string_view text, std::size_t n) {
  std::optional<std::size_t> found;
  std::size_t physical = 0, logical = 0;
  for_each_line(text, [&](std::string_view line, std::size_t) {
    if (!is_spacer_line(line)) {
      if (logical == n) {
        found = physical;
        return false;
      }
      ++logical;
    }
    ++physical;
    return true;
  });
  return found;
}

std::size_t carry_cursor(std::string_view old_text, std::size_t cursor, std::string_view new_text) {
  std::size_t c = std::min(cursor, old_text.size());
  // Searching from c - 1 keeps a cursor standing on a line feed on the line which that feed ends;
  // c == 0 is set apart because c - 1 would wrap.
  std::size_t last_nl = c == 0 ? std::string_view::npos : old_text.rfind('\n', c - 1);
  std::size_t col = last_nl == std::string_view::npos ? c : c - (last_nl + 1);
  std::size_t p = static_cast<std::size_t>(std::count(old_text.begin(), old_text.begin() + c, '\n'));

  std::size_t m = 0, physical = 0;
  for_each_line(old_text, [&](std::string_view line, std::size_t) {
    if (physical > p) return false;
    if (!is_spacer_line(line)) ++m;
    ++physical;
    return true;
  });
  std::size_t logical = m == 0 ? 0 : m - 1;

  std::optional<std::size_t> P = line_offset(new_text, logical);
  if (!P) return 0;
  std::size_t start = 0, len = 0, index = 0;
  for_each_line(new_text, [&](std::string_view line, std::size_t line_start) {
    if (index++ == *P) {
      start = line_start;
      len = line.size();
      return false;
    }
    return true;
  });
  // The column is in bytes and may come from another line, such as 3 after a spacer, so it can
  // fall inside a character; the loop backs up to that character's first byte.
  std::size_t off = start + std::min(col, len);
  while (off > start && off < new_text.size() && (static_cast<unsigned char>(new_text[off]) & 0xC0) == 0x80) --off;
  return off;
}

// Example: in "é" followed by an emoji (2 + 4 bytes), byte 6 gives 3 and byte 3 gives 1.
std::size_t utf16_of_byte(std::string_view text, std::size_t byte) {
  std::size_t i = 0, pos = 0;
  while (i < text.size() && i < byte) {
    std::size_t len = 1;
    char32_t cp = text::decode_at(text, i, &len);
    if (i + len > byte) break;  // inside a character: count from its start
    pos += utf16_units(cp);
    i += len;
  }
  return pos;
}

std::size_t byte_of_utf16(std::string_view text, std::size_t pos) {
  std::size_t i = 0, u = 0;
  while (i < text.size() && u < pos) {
    std::size_t len = 1;
    std::size_t units = utf16_units(text::decode_at(text, i, &len));
    if (u + units > pos) break;  // between the halves of a surrogate pair
    u += units;
    i += len;
  }
  return i;
}

OffsetIndex::OffsetIndex(std::string_view text) : text_(text) {
  std::size_t i = 0, u = 0, next = 0;
  auto checkpoint = [&] {
    while (next * STEP <= i) {
      byte_at_.push_back(i);
      utf16_at_.push_back(u);
      ++next;
    }
  };
  while (i < text.size()) {
    checkpoint();
    std::size_t len = 1;
    u += utf16_units(text::decode_at(text, i, &len));
    i += len;
  }
  // Needed for empty text too: it stores the checkpoint (0, 0) the loop never reached.
  checkpoint();
  utf16_size_ = u;
}

std::size_t OffsetIndex::to_utf16(std::size_t byte) const {
  if (byte >= text_.size()) return utf16_size_;
  std::size_t k = byte / STEP;
  // With a three-byte character at 255, checkpoint 1 lies at 258, so byte 256 must be counted from
  // checkpoint 0.
  if (byte_at_[k] > byte) --k;  // a character crossing the step boundary
  return utf16_at_[k] + utf16_of_byte(text_.substr(byte_at_[k]), byte - byte_at_[k]);
}

std::size_t OffsetIndex::to_byte(std::size_t pos) const {
  if (pos >= utf16_size_) return text_.size();
  auto it = std::upper_bound(utf16_at_.begin(), utf16_at_.end(), pos);
  // The last checkpoint at or before pos; the first is at 0, so there is one to step back to.
  std::size_t k = static_cast<std::size_t>(it - utf16_at_.begin()) - 1;
  return byte_at_[k] + byte_of_utf16(text_.substr(byte_at_[k]), pos - utf16_at_[k]);
}

}  // namespace ui::notes::inlines

namespace ui::notes {

std::string strip_spacers(std::string_view text) {
  if (text.find(ui::notes::inlines::SPACER) == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  bool first = true;
  ui::notes::inlines::for_each_line(text, [&](std::string_view line, std::size_t) {
    if (ui::notes::inlines::is_spacer_line(line)) return true;
    // Written before each kept line but the first, so a dropped spacer takes its line feed along:
    // "a", a spacer and a final line feed become "a" and one line feed.
    if (!first) out += '\n';
    first = false;
    std::size_t from = 0;
    while (true) {
      std::size_t z = line.find(ui::notes::inlines::SPACER, from);
      if (z == std::string_view::npos) {
        out += line.substr(from);
        break;
      }
      out += line.substr(from, z - from);
      from = z + ui::notes::inlines::SPACER.size();
    }
    return true;
  });
  return out;
}

}  // namespace ui::notes

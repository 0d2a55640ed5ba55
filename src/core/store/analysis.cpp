#include "store/analysis.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text.hpp"

namespace analysis {

namespace {

// These scans run on every keystroke over whole notes, so the common characters take short
// roads: one- and two-byte sequences decode inline, and the Unicode classes of the characters
// below U+0800 are read once from ICU into a table.

// Decodes the character at i.
inline char32_t next_char(std::string_view s, std::size_t i, std::size_t* len) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    *len = 1;
    return b;
  }
  if (b >= 0xC2 && b <= 0xDF && i + 1 < s.size()) {
    auto b1 = static_cast<unsigned char>(s[i + 1]);
    if ((b1 & 0xC0) == 0x80) {
      *len = 2;
      return (static_cast<char32_t>(b & 0x1F) << 6) | (b1 & 0x3F);
    }
  }
  return text::decode_at(s, i, len);
}

enum : uint8_t { kWhite = 1, kLetter = 2, kAlnum = 4 };
constexpr char32_t kTableSize = 0x800;

const std::array<uint8_t, kTableSize>& class_table() {
  static const std::array<uint8_t, kTableSize> table = [] {
    std::array<uint8_t, kTableSize> t{};
    for (char32_t c = 0; c < kTableSize; ++c) {
      t[c] = static_cast<uint8_t>((text::is_white_space(c) ? kWhite : 0) | (text::is_alphabetic(c) ? kLetter : 0) |
                                  (text::is_alphanumeric(c) ? kAlnum : 0));
    }
    return t;
  }();
  return table;
}

[[gnu::noinline]] bool icu_class(char32_t c, uint8_t cls) {
  switch (cls) {
    case kWhite: return text::is_white_space(c);
    case kLetter: return text::is_alphabetic(c);
    default: return text::is_alphanumeric(c);
  }
}

inline bool has_class(char32_t c, uint8_t cls) {
  if (c < kTableSize) return (class_table()[c] & cls) != 0;
  return icu_class(c, cls);
}

inline bool ascii_alnum(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
inline bool white(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return has_class(c, kWhite);
}
inline bool letter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return has_class(c, kLetter);
}
inline bool alnum(char32_t c) {
  if (c < 0x80) return ascii_alnum(c);
  return has_class(c, kAlnum);
}
inline bool tag_char(char32_t c) { return c == '-' || c == '/' || c == '_' || alnum(c); }

// The character that ends at byte offset i (i > 0).
inline char32_t char_before(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i - 1]);
  if (b < 0x80) return b;
  std::size_t start = text::prev_boundary(s, i);
  std::size_t len = 1;
  char32_t c = text::decode_at(s, start, &len);
  // a stray continuation byte, or a sequence that does not end at i, is one ill-formed byte
  return start + len == i ? c : U'\uFFFD';
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 1;
    if (!white(next_char(s, i, &len))) break;
    i += len;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    auto b = static_cast<unsigned char>(s[end - 1]);
    if (b < 0x80) {
      if (!white(b)) break;
      --end;
      continue;
    }
    std::size_t start = text::prev_boundary(s, end);
    std::size_t len = 1;
    char32_t c = text::decode_at(s, start, &len);
    if (start + len != end || !white(c)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

bool is_blank(std::string_view line) { return trim_start(line).empty(); }

// Calls fn(line number, LineRef) for each line in order, without building a list: the scans
// run on every keystroke over whole notes.
// A callback that returns bool stops the walk by returning false.
template <class F>
void for_each_line(std::string_view s, F&& fn) {
  auto call = [&](std::size_t n, const LineRef& l) {
    if constexpr (std::is_same_v<decltype(fn(n, l)), bool>) {
      return fn(n, l);
    } else {
      fn(n, l);
      return true;
    }
  };
  std::size_t pos = 0, n = 0;
  while (pos < s.size()) {
    const void* nl = std::memchr(s.data() + pos, '\n', s.size() - pos);
    if (!nl) {
      call(n, LineRef{s.substr(pos), {}});
      return;
    }
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(nl) - s.data());
    std::size_t text_end = (at > pos && s[at - 1] == '\r') ? at - 1 : at;
    if (!call(n++, LineRef{s.substr(pos, text_end - pos), s.substr(text_end, at + 1 - text_end)})) return;
    pos = at + 1;
  }
}

}  // namespace

// ---- Lines and character classes

std::vector<LineRef> lines_with_endings(std::string_view s) {
  std::vector<LineRef> out;
  out.reserve(static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) + 1);
  for_each_line(s, [&](std::size_t, const LineRef& l) { out.push_back(l); });
  return out;
}

std::vector<std::string_view> lines(std::string_view s) {
  std::vector<std::string_view> out;
  out.reserve(static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) + 1);
  for_each_line(s, [&](std::size_t, const LineRef& l) { out.push_back(l.text); });
  return out;
}

bool is_whitespace(char32_t c) { return white(c); }
bool is_letter(char32_t c) { return letter(c); }
bool is_alphanumeric(char32_t c) { return alnum(c); }
bool is_tag_char(char32_t c) { return tag_char(c); }

bool is_tag_boundary(char32_t c) {
  if (c == U'\u00AB') return true;
  return c < 0x80 && c != 0 && kTagBoundaries.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string_view leading_whitespace(std::string_view line) {
  return line.substr(0, line.size() - trim_start(line).size());
}

std::string_view leading_alnum(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && ascii_alnum(static_cast<unsigned char>(line[i]))) ++i;
  return line.substr(0, i);
}

// ---- Words and titles

namespace {

// The word count of s from byte `from` to at least byte `to` (it ends on a character's end),
// with `counted` the state of the run before `from`: true when that run was counted already.
// Returns the byte it stopped at. A word is a run of non-white characters holding at least one
// letter or digit; white space ends the run. No branches on the classes, which alternate too
// often for a branch to be guessed well.
std::size_t count_words_from(std::string_view s, std::size_t from, std::size_t to, unsigned& counted,
                             std::size_t& words) {
  const auto& table = class_table();
  std::size_t i = from;
  while (i < to) {
    auto b = static_cast<unsigned char>(s[i]);
    uint8_t cls;
    if (b < 0x80) {
      cls = table[b];
      ++i;
    } else {
      std::size_t len = 1;
      char32_t c = next_char(s, i, &len);
      i += len;
      cls = c < kTableSize
                ? table[c]
                : static_cast<uint8_t>((icu_class(c, kWhite) ? kWhite : 0) | (icu_class(c, kAlnum) ? kAlnum : 0));
    }
    const unsigned white = (cls & kWhite) != 0;
    const unsigned alnum = (cls & (kWhite | kAlnum)) == kAlnum;
    words += alnum & ~counted & 1u;
    counted = (counted | alnum) & (white ^ 1u);
  }
  return i;
}

#if defined(__SSE2__)
// Whether the classes the 16-byte blocks below assume hold: ASCII white space is 09-0D and
// 20, ASCII letters and digits are the alphanumerics, and U+00C0..U+00FF (the two-byte
// characters led by C3, the accented letters of Latin text) are alphanumeric but for U+00D7 and
// U+00F7, and none is white.
bool blocks_hold() {
  static const bool hold = [] {
    const auto& table = class_table();
    for (char32_t c = 0; c < 0x80; ++c) {
      const bool white = c == ' ' || (c >= 0x09 && c <= 0x0D);
      const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (((table[c] & kWhite) != 0) != white || ((table[c] & kAlnum) != 0 && !white) != alnum) return false;
    }
    for (char32_t c = 0xC0; c <= 0xFF; ++c) {
      const bool alnum = c != 0xD7 && c != 0xF7;
      if ((table[c] & kWhite) != 0 || ((table[c] & kAlnum) != 0) != alnum) return false;
    }
    return true;
  }();
  return hold;
}

// Bytes of v in lo..hi, as a 16-bit mask.
inline unsigned in_range(__m128i v, unsigned char lo, unsigned char hi) {
  const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(lo)));
  const __m128i k = _mm_set1_epi8(static_cast<char>(hi - lo));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(t, k), k)));
}
#endif

}  // namespace

std::size_t word_count(std::string_view s) {
  std::size_t words = 0;
  unsigned counted = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time where they are ASCII or C3-led two-byte characters: the white and
  // alphanumeric characters as bit masks (a two-byte character at its first byte, its second
  // byte neither), then the first alphanumeric of each run counted at once. Any other block
  // is read character by character.
  if (blocks_hold()) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    unsigned lead_before = 0;  // the byte before i is a C3 whose second byte is at i
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
      unsigned white =
          in_range(v, 0x09, 0x0D) | static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
      unsigned alnum = in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z') | in_range(v, '0', '9');
      unsigned next_lead = 0;
      if (high != 0) {
        const unsigned lead =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC3)))));
        const unsigned second = in_range(v, 0x80, 0xBF);
        const unsigned after = i + 16 < n ? p[i + 16] : 0u;
        // every second byte follows a lead, and every lead is followed by a second byte
        const unsigned expected = ((lead << 1) & 0xFFFF) | lead_before;
        const bool last_pair = !(lead & 0x8000) || (after >= 0x80 && after <= 0xBF);
        if (high != (lead | second) || second != expected || !last_pair) {
          i = count_words_from(s, i, i + 16, counted, words);
          lead_before = 0;
          continue;
        }
        const unsigned times =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0x97))))) |
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xB7)))));
        // a lead is a letter unless its second byte makes U+00D7 or U+00F7
        const unsigned sign = ((times & second) >> 1) | ((after == 0x97 || after == 0xB7) ? 0x8000u : 0u);
        alnum |= lead & ~sign;
        next_lead = lead >> 15;
      }
      // Bit 0 stands for the run before the block (alphanumeric when it was counted); bit k+1
      // for byte k. F: an alphanumeric at or before each place in its run.
      const uint32_t keep = ((~white & 0xFFFFu) << 1) | 1u;
      uint32_t f = (alnum << 1) | counted;
      uint32_t run = keep;
      for (int k = 1; k <= 16; k <<= 1) {
        f |= (f << k) & run;
        run &= run << k;
      }
      const uint32_t starts = (alnum << 1) & ~(f << 1);
      words += static_cast<std::size_t>(__builtin_popcount(starts));
      counted = (f >> 16) & 1u;
      lead_before = next_lead;
      i += 16;
    }
  }
#endif
  count_words_from(s, i, s.size(), counted, words);
  return words;
}

std::string title_from_text(std::string_view body) {
  constexpr std::size_t kMaxChars = 48;
  std::string_view first;
  bool found = false;
  for_each_line(body, [&](std::size_t, const LineRef& l) {
    std::string_view t = trim(l.text);
    if (t.empty()) return true;
    first = t;
    found = true;
    return false;
  });
  if (!found) return "";
  std::size_t i = 0;
  while (i < first.size() && (first[i] == ' ' || first[i] == '#' || first[i] == '*' || first[i] == '-')) ++i;
  first.remove_prefix(i);
  std::size_t cut = text::byte_offset_of_char(first, kMaxChars);
  if (cut >= first.size()) return std::string(first);
  return std::string(first.substr(0, cut)) + "\u2026";
}

// ---- Hashtags

std::vector<TagMatch> tag_matches(std::string_view s) {
  std::vector<TagMatch> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const void* found = std::memchr(s.data() + i, '#', s.size() - i);
    if (!found) break;
    std::size_t hash = static_cast<std::size_t>(static_cast<const char*>(found) - s.data());
    i = hash + 1;
    if (hash > 0) {
      char32_t before = char_before(s, hash);
      if (!white(before) && !is_tag_boundary(before)) continue;
    }
    // the run of tag characters, and where it ends once trailing "-", "/", "_" are dropped
    std::size_t run_end = i, kept_end = i;
    bool has_letter = false;
    while (run_end < s.size()) {
      std::size_t len = 1;
      char32_t c = next_char(s, run_end, &len);
      if (!tag_char(c)) break;
      run_end += len;
      if (c != '-' && c != '/' && c != '_') {
        kept_end = run_end;
        has_letter = has_letter || letter(c);
      }
    }
    if (!has_letter) continue;  // rejected: scan on inside the run
    out.push_back({std::string(s.substr(i, kept_end - i)), hash, kept_end});
    i = run_end;
  }
  return out;
}

std::set<std::string> tag_set(std::span<const TagMatch> matches) {
  std::set<std::string> out;
  for (const auto& m : matches) out.insert(text::to_lower(m.tag));
  return out;
}

std::vector<std::string> hashtags(std::string_view s) {
  auto set = tag_set(tag_matches(s));
  return {set.begin(), set.end()};
}

std::vector<std::string> note_hashtags(std::string_view title, std::string_view body) {
  // No tag runs over the line break, and the break lets a tag start right after it as the
  // start of a text does: the two parts are read apart.
  auto matches = tag_matches(title);
  auto in_body = tag_matches(body);
  matches.insert(matches.end(), std::make_move_iterator(in_body.begin()), std::make_move_iterator(in_body.end()));
  auto set = tag_set(matches);
  return {set.begin(), set.end()};
}

std::optional<TagPrefix> tag_prefix_at(std::string_view s, std::size_t cursor) {
  if (cursor > s.size()) return std::nullopt;
  std::size_t hash = s.substr(0, cursor).rfind('#');
  if (hash == std::string_view::npos) return std::nullopt;
  // walk from the "#" to the cursor: every character a tag character, landing on the cursor
  // exactly (a cursor inside a character is no boundary)
  std::size_t i = hash + 1;
  while (i < cursor) {
    std::size_t len = 1;
    char32_t c = next_char(s, i, &len);
    if (!tag_char(c)) return std::nullopt;
    i += len;
  }
  if (i != cursor) return std::nullopt;
  if (hash > 0) {
    char32_t before = char_before(s, hash);
    if (!white(before) && !is_tag_boundary(before)) return std::nullopt;
  }
  return TagPrefix{hash, std::string(s.substr(hash + 1, cursor - hash - 1))};
}

// ---- Tasks

namespace {
// Byte offset of the box of a task line, or npos.
std::size_t task_box(std::string_view line) {
  std::size_t m = leading_whitespace(line).size();
  std::string_view rest = line.substr(m);
  if (rest.size() < 5) return std::string_view::npos;
  if ((rest[0] != '-' && rest[0] != '*' && rest[0] != '+') || rest[1] != ' ') return std::string_view::npos;
  if (rest[2] != '[' || rest[4] != ']') return std::string_view::npos;
  if (rest[3] != ' ' && rest[3] != 'x' && rest[3] != 'X') return std::string_view::npos;
  return m + 2;
}
}  // namespace

std::optional<ParsedTask> parse_task(std::string_view line) {
  std::size_t box = task_box(line);
  if (box == std::string_view::npos) return std::nullopt;
  return ParsedTask{line[box + 1] != ' ', std::string(trim(line.substr(box + 3)))};
}

std::vector<Task> tasks(std::string_view s) {
  std::vector<Task> out;
  for_each_line(s, [&](std::size_t n, const LineRef& l) {
    if (auto t = parse_task(l.text)) out.push_back({std::move(t->text), n, t->done});
  });
  return out;
}

std::string set_task(std::string_view s, std::size_t line, TaskState wanted) {
  std::string out(s);
  std::optional<std::string_view> found;
  for_each_line(s, [&](std::size_t n, const LineRef& l) {
    if (n == line) found = l.text;
    return n < line;
  });
  if (!found) return out;
  std::string_view l = *found;
  std::size_t box = task_box(l);
  if (box == std::string_view::npos) return out;
  bool done = l[box + 1] != ' ';
  if ((wanted == TaskState::Done && done) || (wanted == TaskState::Open && !done)) return out;
  std::size_t at = static_cast<std::size_t>(l.data() - s.data()) + box + 1;
  out[at] = done ? ' ' : 'x';
  return out;
}

std::string toggle_task(std::string_view s, std::size_t line) { return set_task(s, line, TaskState::Toggle); }

// ---- Headings and bullets

std::optional<std::string> heading(std::string_view line) {
  std::string_view rest = trim_start(line);
  std::size_t n = 0;
  while (n < rest.size() && rest[n] == '#') ++n;
  if (n < 1 || n > 6 || n >= rest.size() || rest[n] != ' ') return std::nullopt;
  return std::string(trim(rest.substr(n + 1)));
}

namespace {
// The bullet text as a view into the line, or none.
std::optional<std::string_view> bullet_view(std::string_view line) {
  static constexpr std::string_view kMarkers[] = {"[]",     "\u2610", "\u25A1", "->",     "=>",     "\u2192",
                                                  "\u2022", "\u25E6", "\u25AA", "\u2023", "\u00B7", "-",
                                                  "*",      "+",      "\u2013", "\u2014", ">"};
  if (task_box(line) != std::string_view::npos) return std::nullopt;
  std::string_view t = trim_start(line);
  for (std::string_view marker : kMarkers) {
    if (!t.starts_with(marker)) continue;
    std::string_view rest = trim_start(t.substr(marker.size()));
    if (rest.empty()) continue;
    if (marker == "-" && rest.front() == '-') continue;
    return rest;
  }
  if (t.starts_with("o ")) {
    std::string_view rest = trim_start(t.substr(2));
    if (!rest.empty()) return rest;
  }
  std::string_view num = leading_alnum(t);
  if (num.empty() || num.size() > 3) return std::nullopt;
  bool digits = true;
  for (char c : num) digits = digits && c >= '0' && c <= '9';
  if (!digits && num.size() != 1) return std::nullopt;
  std::string_view after = t.substr(num.size());
  if (!(after.starts_with(". ") || after.starts_with(") ") || after.starts_with("- "))) return std::nullopt;
  std::string_view rest = trim_start(after.substr(2));
  if (rest.empty()) return std::nullopt;
  return rest;
}

bool is_bullet(std::string_view line) { return bullet_view(line).has_value(); }
}  // namespace

std::optional<std::string> bullet_text(std::string_view line) {
  if (auto v = bullet_view(line)) return std::string(*v);
  return std::nullopt;
}

std::vector<BulletRun> bullet_runs(std::string_view s) {
  std::vector<BulletRun> out;
  std::size_t run_start = 0, run_len = 0;
  auto close_run = [&] {
    if (run_len >= 2) out.push_back({run_start, run_start + run_len});
    run_len = 0;
  };
  for_each_line(s, [&](std::size_t n, const LineRef& l) {
    if (!is_bullet(l.text)) return close_run();
    if (run_len == 0) run_start = n;
    ++run_len;
  });
  close_run();
  return out;
}

std::string bullets_to_tasks(std::string_view s, std::size_t start, std::size_t end) {
  std::string out;
  out.reserve(s.size() + 16);
  for_each_line(s, [&](std::size_t n, const LineRef& l) {
    std::optional<std::string_view> bullet;
    if (n >= start && n < end) bullet = bullet_view(l.text);
    if (!bullet) {
      out.append(l.text);
      out.append(l.ending);
      return;
    }
    out.append(leading_whitespace(l.text));
    out.append("- [ ] ");
    out.append(trim_end(*bullet));
    if (!l.ending.empty()) out.push_back('\n');
  });
  return out;
}

// ---- Sections and the split proposal

std::vector<Section> sections(std::string_view s) {
  // Heading mode needs two heading lines; look no further than the second.
  std::size_t headings = 0;
  for_each_line(s, [&](std::size_t, const LineRef& l) {
    if (heading(l.text)) ++headings;
    return headings < 2;
  });
  const bool heading_mode = headings >= 2;

  // One pass: each section is closed when the next one starts, and in paragraph mode merged
  // into the last section kept when either has no tag or they share one (the kept one's title
  // and start stay).
  std::vector<Section> out;
  struct Start {
    std::size_t line = 0, offset = 0;
    std::string_view text;  // the first line, without its ending
  };
  std::optional<Start> open;
  // The tags of out.back() as a set, so that merging many tagged paragraphs stays linear.
  std::set<std::string> last_tags;
  auto close = [&](std::size_t end_line, std::size_t end_offset) {
    if (!open) return;
    // The section's bytes with their line endings. Joined with "\n" instead, its lines would be
    // the same, and so would its title, tags and words: a carriage return and a line feed are
    // both whitespace and neither is a tag character.
    std::string_view body = s.substr(open->offset, end_offset - open->offset);
    auto tags = tag_set(tag_matches(body));
    std::size_t words = word_count(body);
    if (!heading_mode && !out.empty()) {
      Section& last = out.back();
      bool join = last_tags.empty() || tags.empty();
      for (auto t = tags.begin(); !join && t != tags.end(); ++t) join = last_tags.contains(*t);
      if (join) {
        last.end = end_line;
        last.words += words;
        for (const auto& t : tags)
          if (last_tags.insert(t).second) last.tags.push_back(t);
        return;
      }
    }
    Section sec;
    sec.start = open->line;
    sec.end = end_line;
    auto head = heading(open->text);
    sec.title = head ? std::move(*head) : title_from_text(body);
    sec.tags.assign(tags.begin(), tags.end());
    sec.words = words;
    out.push_back(std::move(sec));
    last_tags = std::move(tags);
  };

  bool previous_blank = true;
  std::size_t line_count = 0;
  for_each_line(s, [&](std::size_t n, const LineRef& l) {
    std::size_t offset = static_cast<std::size_t>(l.text.data() - s.data());
    bool blank = is_blank(l.text);
    line_count = n + 1;
    if (heading_mode) {
      if (!blank && heading(l.text)) {
        close(n, offset);
        open = Start{n, offset, l.text};
      } else if (!blank && !open) {
        open = Start{0, 0, s.substr(0, 0)};  // text before the first heading: a leading section
      }
    } else if (!blank && previous_blank) {
      close(n, offset);
      open = Start{n, offset, l.text};
    }
    previous_blank = blank;
  });
  close(line_count, s.size());
  return out;
}

std::optional<std::vector<Section>> split_suggestion(std::string_view s) {
  constexpr std::size_t kLongSection = 40;
  auto secs = sections(s);
  if (secs.size() < 2) return std::nullopt;
  std::set<std::vector<std::string>> distinct;
  std::size_t long_sections = 0;
  for (const auto& sec : secs) {
    if (!sec.tags.empty()) distinct.insert(sec.tags);
    if (sec.words >= kLongSection) ++long_sections;
  }
  if (distinct.size() >= 2 || long_sections >= 2) return secs;
  return std::nullopt;
}

std::string section_text(std::string_view s, const Section& section) {
  if (section.start >= section.end) return "";
  // Walks only as far as the section's last line.
  std::string out;
  for_each_line(s, [&](std::size_t n, const LineRef& l) {
    if (n >= section.end) return false;
    if (n >= section.start) {
      if (n > section.start) out.push_back('\n');
      out.append(l.text);
    }
    return true;
  });
  return std::string(trim(out));
}

std::optional<std::string> folder_for_tags(std::span<const FolderTags> pairs, std::span<const std::string> tags) {
  if (tags.empty()) return std::nullopt;
  std::map<std::string_view, std::size_t> scores;
  for (const auto& [folder, folder_tags] : pairs) {
    if (folder.empty() || folder_tags.empty()) continue;
    std::size_t hits = 0;
    for (const auto& want : tags)
      if (std::find(folder_tags.begin(), folder_tags.end(), want) != folder_tags.end()) ++hits;
    if (hits > 0) scores[folder] += hits;
  }
  // ascending names with ">=": among equal scores the last name wins
  const std::pair<const std::string_view, std::size_t>* best = nullptr;
  for (const auto& entry : scores)
    if (!best || entry.second >= best->second) best = &entry;
  if (!best) return std::nullopt;
  return std::string(best->first);
}

}  // namespace analysis

/*
 * Pure functions that turn stored notes into what the list pane, its rows and the editor header
 * show. A list is built by lower-casing the raw query once, keeping the notes that pass the folder
 * or tag filter and then the text search, and turning a note into its row texts. Row previews mask
 * secrets before cutting the text, and times are clamped to a calendar range before conversion to
 * local time. A small streaming hash condenses an id list to 64 bits. Apart from a per-thread
 * search buffer and two constant date bounds computed once, no state outlives a call.
 */
#include "ui/notes/logic.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "store/analysis.hpp"
#include "store/i18n.hpp"
#include "remember/remember.hpp"
#include "store/redact.hpp"
#include "base/text.hpp"

namespace ui::notes {
namespace {

std::string_view pick(bool english, std::string_view fr, std::string_view en) { return english ? en : fr; }

constexpr std::array<std::string_view, 12> kEnglishMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> kFrenchHeaderMonths = {"janv.", "févr.", "mars",  "avr.", "mai",  "juin",
                                                                  "juil.", "août",  "sept.", "oct.", "nov.", "déc."};

// The fallback to 0 keeps the result a valid index into both month tables: a date whose month is
// outside 1 to 12 reads as January rather than past the end.
std::size_t month_index(const timeutil::Date& d) {
  unsigned m = static_cast<unsigned>(d.month());
  return m >= 1 && m <= 12 ? m - 1 : 0;
}

// `b` must stay between 1 and 63, since a shift by 64 is undefined; the hash rounds pass 13, 16,
// 17, 21 and 32.
uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

}  // namespace

// ---- List pane

std::string search_query(std::string_view raw) { return text::to_lower(text::trim(raw)); }

bool matches_search(std::string_view lower_query, const store::Note& note) {
  if (lower_query.empty()) return true;
  // The list tests every note at each key typed: the texts are folded into one buffer kept from
  // call to call rather than lower-cased into new strings.
  thread_local std::string scratch;
  const bool ascii = text::is_ascii(lower_query);
  const bool found = text::contains_lowered(note.title, lower_query, ascii, scratch) ||
                     text::contains_lowered(note.body, lower_query, ascii, scratch);
  // Swapping with an empty string gives the memory back, which clear() need not do; the limit is 1
  // MiB.
  if (scratch.capacity() > (1u << 20)) std::string().swap(scratch);  // a huge note's text is not kept
  return found;
}

bool passes_filter(const ListFilter& filter, const store::Note& note) {
  switch (filter.kind) {
    case ListFilter::Kind::None: return true;
    case ListFilter::Kind::Hashtag: {
      std::vector<std::string> tags = analysis::note_hashtags(note.title, note.body);
      return std::find(tags.begin(), tags.end(), filter.text) != tags.end();
    }
    // The added slash stops at a folder boundary: the filter "work" accepts "work" and "work/2024"
    // but not "workshop".
    case ListFilter::Kind::Folder: return note.folder == filter.text || note.folder.starts_with(filter.text + "/");
  }
  return false;
}

std::vector<const store::Note*> collect_visible_notes(const std::vector<store::Note>& notes, const ListFilter& filter,
                                                      std::string_view lower_query) {
  // The pointers stay valid only while `notes` is neither destroyed, reallocated nor reordered.
  std::vector<const store::Note*> out;
  for (const auto& note : notes)
    if (passes_filter(filter, note) && matches_search(lower_query, note)) out.push_back(&note);
  return out;
}

std::vector<std::string> note_ids(const std::vector<const store::Note*>& visible) {
  std::vector<std::string> ids;
  ids.reserve(visible.size());
  for (const auto* note : visible) ids.push_back(note->id);
  return ids;
}

namespace {

// SipHash-1-3 over bytes given in pieces.
class SipHash13 {
 public:
  SipHash13(uint64_t k0, uint64_t k1)
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  void add(std::string_view data) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t i = 0;
    // Fill the pending word first, then whole words straight from the data.
    while (fill_ != 0 && i < data.size()) push_byte(p[i++]);
    // Here either the pending word is empty or the data has run out, so whole words can bypass it
    // without changing the byte order. The hash thus depends on the bytes and not on how they were
    // split: adding "ab" then "c" equals adding "abc".
    for (; i + 8 <= data.size(); i += 8) {
      uint64_t m;
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&m, p + i, 8);
      } else {
        m = 0;
        // Going from the highest byte down builds the same little-endian value on a big-endian
        // machine, so hashes agree across platforms.
        for (int j = 7; j >= 0; --j) m = (m << 8) | p[i + j];
      }
      block(m);
      total_ += 8;
    }
    while (i < data.size()) push_byte(p[i++]);
  }

  // Pads the last word and scrambles the state, so call it once, after the last add(). At most 7
  // bytes are pending, which leaves the top byte free for the length modulo 256: after "abc" the
  // last block is 0x0300000000636261.
  uint64_t finish() {
    block(pending_ | (static_cast<uint64_t>(total_ & 0xff) << 56));
    v2_ ^= 0xff;
    round(), round(), round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void push_byte(unsigned char b) {
    pending_ |= static_cast<uint64_t>(b) << (8 * fill_);
    ++total_;
    if (++fill_ == 8) {
      block(pending_);
      pending_ = 0;
      fill_ = 0;
    }
  }
  void round() {
    // The comma operators run left to right, and each step reads values the previous one has just
    // changed, so their order is part of the algorithm.
    v0_ += v1_, v1_ = rotl(v1_, 13), v1_ ^= v0_, v0_ = rotl(v0_, 32);
    v2_ += v3_, v3_ = rotl(v3_, 16), v3_ ^= v2_;
    v0_ += v3_, v3_ = rotl(v3_, 21), v3_ ^= v0_;
    v2_ += v1_, v1_ = rotl(v1_, 17), v1_ ^= v2_, v2_ = rotl(v2_, 32);
  }
  void block(uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  uint64_t v0_, v1_, v2_, v3_;
  uint64_t pending_ = 0;  // the bytes of the word not yet full, little-endian
  int fill_ = 0;          // how many
  uint64_t total_ = 0;    // bytes added
};

}  // namespace

uint64_t siphash13(std::string_view data, uint64_t k0, uint64_t k1) {
  SipHash13 h(k0, k1);
  h.add(data);
  return h.finish();
}

// The count and the 0xFF after each id mark the boundaries: {"ab", "c"} and {"a", "bc"} feed
// different bytes, as 0xFF cannot occur in UTF-8 text. Order counts too, so the same ids
// rearranged give another sequence.
uint64_t ids_hash(const std::vector<std::string_view>& ids) {
  SipHash13 h(0, 0);
  char count[8];
  const uint64_t n = ids.size();
  for (int i = 0; i < 8; ++i) count[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  h.add(std::string_view(count, 8));
  for (std::string_view id : ids) {
    h.add(id);
    h.add("\xff");
  }
  return h.finish();
}

std::string list_header(const ListFilter& filter) {
  switch (filter.kind) {
    case ListFilter::Kind::Hashtag: return "#" + filter.text;
    case ListFilter::Kind::Folder: return filter.text;
    case ListFilter::Kind::None: break;
  }
  return i18n::tr("Toutes les notes", "All notes");
}

// ---- Note row

std::vector<std::string_view> collect_words(std::string_view s) {
  std::vector<std::string_view> words;
  // `start` is npos while between words, otherwise the byte where the current word began.
  std::size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    std::size_t len = 1;
    char32_t cp = text::decode_at(s, i, &len);
    if (text::is_white_space(cp)) {
      if (start != std::string_view::npos) words.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  // A word that runs to the end of the text has no white space after it to close it.
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

std::string row_title(const store::Note& note) {
  std::string title = remember::masked_title(note);
  return title.empty() ? std::string(i18n::tr("Nouvelle note", "New note")) : title;
}

namespace {

// The first `most` characters of the words of `text` joined by single spaces; `bytes_read` is
// where in `text` the walk stopped, or `text.size()` when it read it all without filling up.
std::string joined_words(std::string_view text, std::size_t most, std::size_t& bytes_read) {
  std::string joined;
  std::size_t chars = 0;
  std::size_t i = 0, start = std::string_view::npos;
  // Adds a word; false once the preview is full.
  auto add = [&](std::string_view word) {
    // The joining space counts as a character. With `most` 5, "ab cdef" gives "ab" (2), the space
    // (3), then two more characters: "ab cd". With `most` 3 the space itself fills the preview,
    // which then ends in it.
    if (chars >= most) return false;
    if (!joined.empty()) {
      joined += ' ';
      if (++chars >= most) return false;
    }
    std::string_view part = text::take_chars(word, most - chars);
    joined += part;
    chars += text::char_count(part);
    return chars < most;
  };
  while (i < text.size()) {
    std::size_t len = 1;
    char32_t cp = text::decode_at(text, i, &len);
    if (text::is_white_space(cp)) {
      if (start != std::string_view::npos && !add(text.substr(start, i - start))) {
        // This is the end of the word that filled the preview, even when just part of that word
        // was taken.
        bytes_read = i;
        return joined;
      }
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) add(text.substr(start));
  bytes_read = text.size();
  return joined;
}

}  // namespace

std::string row_preview(const store::Note& note) {
  constexpr std::size_t kMax = 90;
  const std::string_view body = note.body;
  // The masking reads a line's neighbours: the piece read ends at a line's end, with at least as
  // much text after the words shown as before them.
  for (std::size_t want = 4096;; want *= 4) {
    // The first cut is at the first line end from byte 4096 on, then from 16384 and so on. Once
    // `want` reaches the body's size or no line end follows, the whole body is used, which ends
    // the loop.
    const std::size_t nl = want >= body.size() ? std::string_view::npos : body.find('\n', want);
    const bool whole = nl == std::string_view::npos;
    const std::string masked = store::redact_text(whole ? body : body.substr(0, nl), note.secrets);
    std::size_t read = 0;
    std::string joined = joined_words(masked, kMax, read);
    // If a cut text is 5000 bytes once masked, a preview that stopped by byte 2500 is accepted;
    // one that needed more is redone on a larger piece, as text near the cut may be masked
    // differently with its following lines present.
    if (whole || read <= masked.size() / 2) return joined;
  }
}

TaskCount task_count(std::string_view body) {
  TaskCount count;
  for (const auto& task : analysis::tasks(body)) {
    ++count.total;
    if (task.done) ++count.done;
  }
  return count;
}

std::string task_count_text(TaskCount count) { return fmt::format("{}/{}", count.done, count.total); }

int64_t representable_ms(int64_t ms) {
  // Days since 1970-01-01 of a proleptic Gregorian date (std::chrono::year stops at 32767).
  auto days_from_civil = [](int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the year's end.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years: year -1 gives era -1 and
    // year 399 of that era.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days. For 1970-01-01 the shifted year is 1969: era 4, year
    // 369, day 306, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
  };
  // Dates from year -262143 to year 262142, the range of the calendar the times are shown in.
  static const int64_t lo = days_from_civil(-262143, 1, 1) * 86'400'000;
  // The last day counts up to its final millisecond, as both bounds are inclusive.
  static const int64_t hi = days_from_civil(262142, 12, 31) * 86'400'000 + 86'399'999;
  return ms < lo || ms > hi ? 0 : ms;
}

std::string row_time_text(const timeutil::LocalTime& t, timeutil::Date today, bool english) {
  // The full dates are compared, so the same day of another year shows as a day and month, without
  // its year.
  if (t.date == today) return fmt::format("{:02}:{:02}", t.hour, t.minute);
  unsigned day = static_cast<unsigned>(t.date.day());
  std::size_t m = month_index(t.date);
  if (english) return fmt::format("{} {}", kEnglishMonths[m], day);
  // The usual abbreviations, as the editor's header writes them: a name cut after four letters
  // ("nove") reads as a cut-off text.
  return fmt::format("{} {}", day, kFrenchHeaderMonths[m]);
}

std::string row_time_label(int64_t modified_ms, timeutil::Date today, bool english) {
  return row_time_text(timeutil::local_time(representable_ms(modified_ms)), today, english);
}

RowTexts row_texts(const store::Note& note, const std::optional<std::string>& current, timeutil::Date today,
                   bool english, std::optional<TaskCount> tasks) {
  RowTexts r;
  r.id = note.id;
  r.title = row_title(note);
  r.preview = row_preview(note);
  r.time = row_time_label(note.modified, today, english);
  r.folder = note.folder;
  r.tasks = tasks ? *tasks : task_count(note.body);
  r.pinned = note.pinned;
  // With no open note, `current` is empty and the row is not selected.
  r.selected = current && *current == note.id;
  return r;
}

// ---- Editor header

std::string folder_label(std::string_view folder, bool english) {
  if (folder.empty()) return std::string(pick(english, "Aucun dossier", "No folder"));
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = folder.find('/', start);
    // Empty pieces count as well: "a//b" has three and becomes "…//b", while "a/b/c" becomes
    // "…/b/c".
    pieces.push_back(folder.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (pieces.size() <= 2) return std::string(folder);
  return fmt::format("…/{}/{}", pieces[pieces.size() - 2], pieces.back());
}

std::string change_text(const timeutil::LocalTime& t, int current_year, bool english) {
  int year = static_cast<int>(t.date.year());
  // The suffix carries its own leading space, so the formats below need no gap when it is empty:
  // "Mar 5 14:03" or "Mar 5 2023 14:03".
  std::string year_suffix = year == current_year ? std::string() : fmt::format(" {}", year);
  unsigned day = static_cast<unsigned>(t.date.day());
  std::size_t m = month_index(t.date);
  if (english) return fmt::format("edited {} {}{} {:02}:{:02}", kEnglishMonths[m], day, year_suffix, t.hour, t.minute);
  return fmt::format("modifiée {} {}{} {:02}:{:02}", day, kFrenchHeaderMonths[m], year_suffix, t.hour, t.minute);
}

// The current year comes from `today`, so the caller's date decides whether the year is shown.
std::string change_label(int64_t modified_ms, timeutil::Date today, bool english) {
  return change_text(timeutil::local_time(representable_ms(modified_ms)), static_cast<int>(today.year()), english);
}

// ---- Sizes

namespace look {
Margins editor_margins(bool narrow) { return narrow ? Margins{12, 16, 10} : Margins{18, 28, 10}; }
int header_reserve(bool button_shown, bool narrow) { return button_shown ? (narrow ? 56 : 44) : 0; }
}  // namespace look

}  // namespace ui::notes

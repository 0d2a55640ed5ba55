/*
 * Turns typed search text and the stored pictures into the rows, day groups and rectangles of the
 * photo wall, and builds the texts shown beside them. A `PhotoNotes` has to be updated with the
 * current notes before rows are collected, since a picture whose note it can't find is dropped.
 * The collected rows are sorted newest first and then cut into days; the grouping looks only at
 * neighbouring rows, so it relies on that sort. Widths from `thumb_width` go into
 * `layout_photo_wall` group by group, and its rectangles come back in the same order.
 */
#include "ui/photos/logic.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/text.hpp"
#include "remember/remember.hpp"
#include "store/i18n.hpp"
#include "ui/ground/note_facts.hpp"

namespace ui::photos {

// " ##Mer " gives "mer", while "# Mer" gives " mer" with its space. A lone "#" gives an empty
// query, which keeps every picture that has a live note.
std::string photo_query(std::string_view typed) {
  std::string_view q = text::trim(typed);
  while (!q.empty() && q.front() == '#') q.remove_prefix(1);
  return text::to_lower(q);
}

// The map's keys and values point into `notes` itself, so this must run again after that vector or
// its ids change, before the next `find`. `lower_` owns its keys and outlives the swap; with 100
// notes it is pruned only beyond 264 entries.
void PhotoNotes::update(const std::vector<store::Note>& notes, const NoteFactsTable* facts) {
  notes_ = &notes;
  facts_ = facts;
  by_id_.clear();
  by_id_.reserve(notes.size());
  for (const auto& n : notes) by_id_.emplace(std::string_view(n.id), &n);
  // Forget the lowered texts of notes that are gone, so the cache follows the live notes.
  if (lower_.size() > notes.size() * 2 + 64)
    std::erase_if(lower_, [&](const auto& kv) { return !by_id_.contains(kv.first); });
}

const store::Note* PhotoNotes::find(std::string_view id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

std::string PhotoNotes::title(const store::Note& note) const {
  if (facts_ && notes_)
    if (auto at = facts_->index_of(note.id)) return facts_->title_of(*notes_, *at);
  return remember::masked_title(note);
}

// The saved source text is compared with the note's, title and body apart, so editing a body
// doesn't lower the title again. A mismatch only clears the flag; the caller rebuilds the text.
PhotoNotes::Lower& PhotoNotes::entry(const store::Note& note) {
  Lower& e = lower_[note.id];
  if (e.title_done && e.title != note.title) e.title_done = false;
  if (e.body_done && e.body != note.body) e.body_done = false;
  return e;
}

const std::string& PhotoNotes::lower_title(const store::Note& note) {
  Lower& e = entry(note);
  if (!e.title_done) {
    e.title = note.title;
    e.title_lower = text::to_lower(note.title);
    e.title_done = true;
  }
  return e.title_lower;
}

const std::string& PhotoNotes::lower_body(const store::Note& note) {
  Lower& e = entry(note);
  if (!e.body_done) {
    e.body = note.body;
    e.body_lower = text::to_lower(note.body);
    e.body_done = true;
  }
  return e.body_lower;
}

// `query` must already be lower-cased, and the picture's words are compared as stored. The body
// comes last, so it is lowered only when neither the words nor the title match.
std::optional<PhotoRow> photo_search_row(PhotoNotes& notes, std::string_view query, const store::ImageInfo& image) {
  const store::Note* note = notes.find(image.note_id);
  if (!note) return std::nullopt;
  bool keep = query.empty();
  if (!keep)
    keep = std::any_of(image.words.begin(), image.words.end(),
                       [&](const std::string& w) { return w.find(query) != std::string::npos; });
  if (!keep) keep = notes.lower_title(*note).find(query) != std::string::npos;
  if (!keep) keep = notes.lower_body(*note).find(query) != std::string::npos;
  if (!keep) return std::nullopt;
  return PhotoRow{image, notes.title(*note)};
}

std::vector<PhotoRow> collect_photo_rows(PhotoNotes& notes, std::string_view query,
                                         const std::map<std::string, std::vector<store::ImageInfo>>& images_by_note) {
  std::vector<PhotoRow> rows;
  for (const auto& [note_id, images] : images_by_note)
    for (const auto& image : images)
      if (auto row = photo_search_row(notes, query, image)) rows.push_back(std::move(*row));
  return rows;
}

// Pictures created at the same millisecond keep the order they were collected in, so they don't
// trade places between redraws.
void sort_photo_rows(std::vector<PhotoRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const PhotoRow& a, const PhotoRow& b) { return a.image.created > b.image.created; });
}

timeutil::Date photo_day(int64_t created_ms) {
  // Whole seconds by floor division, so an instant just before 1970 stays on its own day.
  int64_t s = created_ms / 1000;
  // Division truncates toward zero: -1500 ms gives -1 with remainder -500, and the step down makes
  // it -2.
  if (created_ms % 1000 < 0) --s;
  return timeutil::local_time(s * 1000).date;
}

// The stored positions hold only for this order of `rows`; sorting again makes the groups stale.
std::vector<PhotoDayGroup> group_photo_days(const std::vector<PhotoRow>& rows) {
  std::vector<PhotoDayGroup> groups;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const timeutil::Date day = photo_day(rows[i].image.created);
    if (groups.empty() || groups.back().day != day) groups.push_back(PhotoDayGroup{day, {}});
    groups.back().rows.push_back(i);
  }
  return groups;
}

std::string photo_day_label(timeutil::Date day, timeutil::Date today, bool english) {
  static constexpr std::string_view fr_days[] = {"lundi",    "mardi",  "mercredi", "jeudi",
                                                 "vendredi", "samedi", "dimanche"};
  static constexpr std::string_view en_days[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                 "Friday", "Saturday", "Sunday"};
  static constexpr std::string_view fr_months[] = {"janvier",   "février", "mars",     "avril",
                                                   "mai",       "juin",    "juillet",  "août",
                                                   "septembre", "octobre", "novembre", "décembre"};
  static constexpr std::string_view en_months[] = {"January",   "February", "March",    "April",
                                                   "May",       "June",     "July",     "August",
                                                   "September", "October",  "November", "December"};
  // Day numbers make "yesterday" work across month and year ends: on January 1, December 31 is one
  // less.
  const int64_t d = timeutil::days_since_epoch(day), t = timeutil::days_since_epoch(today);
  if (d == t) return english ? "Today" : "Aujourd'hui";
  if (d == t - 1) return english ? "Yesterday" : "Hier";
  const int wd = timeutil::weekday_monday0(day);
  const unsigned m = static_cast<unsigned>(day.month()) - 1, dom = static_cast<unsigned>(day.day());
  if (english) return fmt::format("{}, {} {}", en_days[wd], en_months[m], dom);
  return fmt::format("{} {} {}", fr_days[wd], dom, fr_months[m]);
}

std::string photo_day_label(timeutil::Date day) {
  return photo_day_label(day, timeutil::today_local(), i18n::is_english());
}

// 4000 x 3000 gives about 253, 1000 x 2000 gives 95 raised to 110, and 3000 x 1000 gives 570 cut
// to 420. A clamped tile no longer has its picture's proportions.
float thumb_width(int width, int height) {
  const float w = static_cast<float>(width) * kThumbHeight / static_cast<float>(std::max(height, 1));
  return std::clamp(w, kThumbMinWidth, kThumbMaxWidth);
}

std::string caption_words(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += '#';
    out += w;
  }
  return out;
}

std::string photo_count_text(std::size_t n) { return fmt::format("{} photo(s)", n); }

// With default metrics and width 560, `inner` is 500 and a heading takes 44, so the first line
// starts at 50. Two tiles of 253 don't fit (257 + 253 = 510), so the second stands at 244 and the
// total height is 458.
PhotoWallLayout layout_photo_wall(float width, const std::vector<std::vector<float>>& tiles_of_group,
                                  const PhotoWallMetrics& m) {
  PhotoWallLayout out;
  const float inner = std::max(0.0f, width - 2 * m.side);
  float y = 0;
  bool first = true;
  for (const auto& tiles : tiles_of_group) {
    // The heading and the wrapping row are two children of the column, `gap` apart.
    if (!first) y += m.gap;
    first = false;
    const float heading_h = m.heading_above + m.heading_text + m.heading_below;
    out.headings.push_back(PhotoRect{m.side, y, inner, heading_h});
    y += heading_h + m.gap;
    float x = 0, line_h = 0, row_top = y;
    for (float w : tiles) {
      // `x > 0` keeps a tile wider than the line from wrapping away from an empty one, which would
      // leave a blank gap above it.
      if (x > 0 && x + w > inner) {
        row_top += line_h + m.tile_gap;
        x = 0;
        line_h = 0;
      }
      out.tiles.push_back(PhotoRect{m.side + x, row_top, w, kThumbHeight});
      x += w + m.tile_gap;
      line_h = std::max(line_h, kThumbHeight);
    }
    // A group without tiles has `line_h` 0 and adds only its heading and the gap.
    y = row_top + line_h;
  }
  out.height = y + m.bottom;
  return out;
}

std::string photo_date_text(int64_t created_ms) { return timeutil::format_local(created_ms, "%Y-%m-%d %H:%M"); }

std::string photo_job_name(std::string_view image_id) { return fmt::format("photo:{}", image_id); }

}  // namespace ui::photos

namespace ui::photos {

// The loop runs one step past the end to push the last piece: "mer, été" gives "mer", "" and
// "été", and an empty text gives one empty piece. Cutting at bytes is fine in UTF-8, where a comma
// or space byte never occurs inside a longer character.
void split_words(std::vector<std::string>& words, std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',' || text[i] == ' ') {
      words.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
}

}  // namespace ui::photos

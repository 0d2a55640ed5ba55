#pragma once
// What the Photos screen and the photo viewer show, without Qt: the search query, the pictures a
// query keeps and their order, the day groups, the thumbnail sizes, the flow of the wall and the
// typed search words.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/timeutil.hpp"
#include "store/records.hpp"

namespace ui::inline ground {
class NoteFactsTable;
}

namespace ui::photos {

// One picture to show: the picture's record and its note's display title, confirmed passwords
// masked.
struct PhotoRow {
  store::ImageInfo image;
  std::string title;
};

// One day of the wall: its local date and the positions (in the sorted rows) of its pictures.
struct PhotoDayGroup {
  timeutil::Date day;
  std::vector<std::size_t> rows;
};

// The query of a typed search text: white space trimmed at both ends, then every leading "#"
// removed (white space after them stays), then lower-cased.
std::string photo_query(std::string_view typed);

// The live notes by id, with their lower-cased title and body made once and kept while the note's
// text is unchanged. Searching a thousand pictures at every keystroke then lower-cases nothing.
class PhotoNotes {
 public:
  // Points at the notes (the first note of an id counts) and at the facts table that follows
  // them, when there is one; both must outlive the next calls.
  void update(const std::vector<store::Note>& notes, const NoteFactsTable* facts = nullptr);
  const store::Note* find(std::string_view id) const;
  // The title drawn for a note: the one the table keeps, else one made now.
  std::string title(const store::Note& note) const;
  // The note's stored title and body, lower-cased.
  const std::string& lower_title(const store::Note& note);
  const std::string& lower_body(const store::Note& note);

 private:
  struct Lower {
    std::string title, body;              // the texts lowered
    std::string title_lower, body_lower;  // their lower-cased forms
    bool title_done = false, body_done = false;
  };
  Lower& entry(const store::Note& note);
  std::unordered_map<std::string_view, const store::Note*> by_id_;
  const std::vector<store::Note>* notes_ = nullptr;
  const NoteFactsTable* facts_ = nullptr;
  std::unordered_map<std::string, Lower> lower_;
};

// The row of a picture under a query, or none: its note must be live, and a non-empty query must
// be found in one of its words, in the note's lower-cased title or in its lower-cased body.
std::optional<PhotoRow> photo_search_row(PhotoNotes& notes, std::string_view query, const store::ImageInfo& image);
// Every picture of the map (each list in its own order) that the query keeps.
std::vector<PhotoRow> collect_photo_rows(PhotoNotes& notes, std::string_view query,
                                         const std::map<std::string, std::vector<store::ImageInfo>>& images_by_note);
// Stable sort by created time, newest first.
void sort_photo_rows(std::vector<PhotoRow>& rows);

// The local calendar day of a UTC millisecond instant (whole seconds, floor division).
timeutil::Date photo_day(int64_t created_ms);
// Consecutive rows of one local day form one group, in row order.
std::vector<PhotoDayGroup> group_photo_days(const std::vector<PhotoRow>& rows);

// A day heading: "Aujourd'hui" / "Today", "Hier" / "Yesterday", else "lundi 6 janvier" /
// "Monday, January 6". The same rule as the timeline's day label.
std::string photo_day_label(timeutil::Date day, timeutil::Date today, bool english);
std::string photo_day_label(timeutil::Date day);

// Height of every thumbnail, and the bounds of its width, in px.
inline constexpr float kThumbHeight = 190.0f;
inline constexpr float kThumbMinWidth = 110.0f;
inline constexpr float kThumbMaxWidth = 420.0f;
// The size used when a picture's header cannot be read.
inline constexpr std::pair<int, int> kFallbackSize{4, 3};
// 190 x width / max(height, 1), kept within 110..420.
float thumb_width(int width, int height);

// The caption's second line: every word written "#{}", joined with one space; empty without words.
std::string caption_words(const std::vector<std::string>& words);
// "{} photo(s)".
std::string photo_count_text(std::size_t n);

// ---- The flow of the wall

// Sizes of the wall, in px.
struct PhotoWallMetrics {
  float side = 30;           // margin left and right
  float bottom = 24;         // margin below the last line
  float gap = 6;             // between the column's children (headings and wrapping rows)
  float heading_above = 18;  // padding of a day heading
  float heading_below = 6;
  float heading_text = 20;  // height of the heading's text line
  float tile_gap = 4;       // between thumbnails, in both directions
};

struct PhotoRect {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PhotoRect&) const = default;
};

// Where every heading and thumbnail of the wall stands.
struct PhotoWallLayout {
  std::vector<PhotoRect> headings;  // one per group
  std::vector<PhotoRect> tiles;     // one per entry of `widths`, in the same order
  float height = 0;                 // of the whole wall
};

// Lays the groups out for a wall `width` px wide: a heading, then its thumbnails from left to
// right, wrapping onto a new line when the next one does not fit (a thumbnail wider than the line
// stands alone on it). `tiles_of_group[g]` holds the widths of the thumbnails of group g.
PhotoWallLayout layout_photo_wall(float width, const std::vector<std::vector<float>>& tiles_of_group,
                                  const PhotoWallMetrics& m = {});

// The viewer's date: the created time in local time, "%Y-%m-%d %H:%M".
std::string photo_date_text(int64_t created_ms);

// The name of a picture's AI job in the assistant's jobs (`PhotosState::Host::ai_jobs`): "photo:{id}".
std::string photo_job_name(std::string_view image_id);

}  // namespace ui::photos

namespace ui::photos {

// Appends every piece of the text cut at each ',' and each ' ', in order, empty pieces included;
// nothing is trimmed or changed (the store normalises the words).
void split_words(std::vector<std::string>& words, std::string_view text);

}  // namespace ui::photos

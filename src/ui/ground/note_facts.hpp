#pragma once
// What the screens show about each live note, computed once per change of the note and never
// per redraw: its words, task lines, hashtags, the due rows of its task lines and whether its
// list row has a third line. The table follows the mirror's notes (same order); the totals, the
// hashtag counts and the due list are derived from it without reading the store again. Qt-free.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/timeutil.hpp"
#include "remember/remember.hpp"
#include "store/records.hpp"
#include "ui/ground/logic.hpp"

namespace ui::inline ground {

// Hashes ids so that a map keyed by std::string is searched with a string_view.
struct IdHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct NoteFacts {
  // Changes whenever the note's record changes (any field): a drawing made from the record may
  // be kept while the stamp stays.
  uint64_t stamp = 0;
  uint64_t words = 0;  // words of the title and of the body
  uint64_t tasks_done = 0;
  uint64_t tasks_total = 0;
  std::vector<std::string> tags;               // hashtags of "{title}\n{body}", each once
  std::vector<std::string> folders;            // its folder and the folders above it, as folder_rows counts them
  bool third_line = false;                     // the list row shows a folder or a task group
  std::string title;                           // the drawn title: display title, confirmed passwords masked
  std::vector<remember::TaskLine> task_items;  // its task lines, dues read on `today`
};

// The facts of one note read on `today`, without a stamp (Qt-free, any thread).
NoteFacts facts_of(const store::Note& note, timeutil::Date today);

class NoteFactsTable {
 public:
  // Brings the table in line with `notes`, the list that replaces `previous` (the list the table
  // followed so far). A note equal to its previous record keeps its facts; any other is analysed.
  void rebuild(const std::vector<store::Note>& previous, const std::vector<store::Note>& notes, timeutil::Date today);
  // Brings the table in line with `notes`, made from the list the table followed by taking out
  // the notes at `removed` (positions in that list, ascending; their ids in `removed_ids`) and
  // putting in those at `added` (positions in `notes`, ascending): only the added notes are
  // analysed, and only positions that moved are indexed again. `made`, when given, holds for
  // each added note its facts when they are known (facts_of for `today` made elsewhere, or facts
  // taken out with take), none to analyse it here.
  void splice(const std::vector<std::size_t>& removed, const std::vector<std::string>& removed_ids,
              const std::vector<store::Note>& notes, const std::vector<std::size_t>& added, timeutil::Date today,
              std::vector<std::optional<NoteFacts>> made = {});
  // Takes out the facts at that position, which the next splice removes: a note that moves
  // unchanged keeps them, stamp included.
  NoteFacts take(std::size_t index);
  // notes[index] was replaced in place by `note`: only that note is analysed again.
  // `made`, when given, holds facts_of(note, today) made elsewhere (on a worker); they are taken
  // while the table reads the same day.
  void update(std::size_t index, const store::Note& note, timeutil::Date today,
              std::optional<NoteFacts> made = std::nullopt);
  // The day changed: the task rows of every note are read again (dates like "demain" move).
  void set_today(const std::vector<store::Note>& notes, timeutil::Date today);

  std::size_t size() const { return facts_.size(); }
  const NoteFacts& at(std::size_t index) const { return facts_[index]; }
  // The title the screens draw for notes[index], `notes` being the list the table follows: the
  // kept one, or one made now (remember::masked_title) when the table does not follow `notes`.
  std::string title_of(const std::vector<store::Note>& notes, std::size_t index) const;
  // Position of a live note in the list; none for an unknown id.
  std::optional<std::size_t> index_of(std::string_view id) const;
  timeutil::Date today() const { return today_; }

  // Words of every title and body, task lines and ticked task lines of every body.
  Totals totals() const;
  // (hashtag, number of notes holding it), largest count first, then in byte order: the same
  // list as Store::hashtag_counts for these notes.
  std::vector<TagCount> tag_counts() const;
  // The same rows as folder_rows for these notes.
  std::vector<FolderRow> folder_rows() const { return {folder_totals_.begin(), folder_totals_.end()}; }
  // The due rows of the notes: their task rows and their points (by note id) under the marks,
  // stably sorted by due; the same list as remember::due_items.
  std::vector<remember::DueItem> due_items(const std::vector<store::Note>& notes,
                                           const std::map<std::string, std::vector<store::Point>>& points,
                                           const std::map<std::string, std::string>& marks, int64_t now_ms) const;

  // Brings `items`, the due list made before the notes with the ids in `changed` changed (their
  // records, their points, or both; the marks and the day unchanged), in line: their rows leave
  // it and their new rows take their places, the same list as due_items. False when `items` does
  // not follow the table: it must then be made again with due_items.
  bool update_due_items(std::vector<remember::DueItem>& items, const std::vector<std::string>& changed,
                        const std::vector<store::Note>& notes,
                        const std::map<std::string, std::vector<store::Point>>& points,
                        const std::map<std::string, std::string>& marks, int64_t now_ms) const;

  // Notes analysed since the table was made (tests count per-note work with it).
  uint64_t analysed() const { return analysed_; }

 private:
  NoteFacts analyse(const store::Note& note, timeutil::Date today);
  // Gives freshly made facts their stamp and adds them to the totals.
  void stamp(NoteFacts& facts);
  // Adds (delta +1) or takes away (-1) a note's hashtags and folders from the totals.
  void count(const NoteFacts& facts, int delta);

  std::vector<NoteFacts> facts_;
  std::unordered_map<std::string, std::size_t, IdHash, std::equal_to<>> index_;
  std::map<std::string, std::size_t> tag_totals_;
  std::map<std::string, std::size_t> folder_totals_;
  timeutil::Date today_{};
  uint64_t next_stamp_ = 1;
  uint64_t analysed_ = 0;
};

}  // namespace ui::inline ground

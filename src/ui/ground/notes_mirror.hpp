#pragma once
// The window's copy of the store: the live notes in list order with their per-note facts, the
// folders and hashtag counts, the live pictures by note, the ids of the notes in the trash, the AI
// points of the live notes, the point marks, and the due rows with the Due badge. Every screen
// draws from it; only a reload (or the note this connection just saved) changes it. A reload
// reads only the rows written since the last one when their changes can be applied exactly, else
// everything. Qt-free; used on one thread, through that thread's store connection.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/timeutil.hpp"
#include "remember/remember.hpp"
#include "store/records.hpp"
#include "store/store.hpp"
#include "ui/ground/logic.hpp"
#include "ui/ground/note_facts.hpp"
#include "ui/ground/work_counts.hpp"

namespace ui::inline ground {

class NotesMirror {
 public:
  // A mirror of `store` that has read nothing yet; its readings and due rebuilds are counted in
  // `work`. Both must outlive it.
  NotesMirror(store::Store& store, WorkCounts& work);
  NotesMirror(const NotesMirror&) = delete;
  NotesMirror& operator=(const NotesMirror&) = delete;

  // ---- Following the store

  // Brings notes, pictures, the trash ids, hashtag counts, folders, AI points, marks and due rows
  // in line with the store and records its data version. Reads only the rows written since the
  // last reload (and the points rows, compared by text) when their changes can be applied
  // exactly, else everything. Never fails: a failed read leaves its collection empty and is kept
  // in read_failure.
  void reload();
  // The next reload reads everything: the store now reads another file, whose revisions say
  // nothing about the last reading. Rows a worker read from the file before are dropped.
  void forget_reading();

  // ---- Long rows, read on a worker

  // Changed rows at least this long (title and body) may be read on a worker.
  static constexpr std::size_t kLongRowBytes = 256 * 1024;
  // A changed row left to a worker.
  struct LongRow {
    int64_t row = 0;  // its rowid
    int64_t rev = 0;  // its revision when it was listed
    std::string id;
  };
  // Rows a worker read, each with its facts when live.
  struct LongRows {
    struct Row {
      int64_t row = 0;
      int64_t rev = 0;  // the revision read
      store::Note note;
      std::optional<NoteFacts> facts;
    };
    uint64_t reading = 0;    // reading() when they were asked
    timeutil::Date today{};  // the day the facts were made for
    bool failed = false;     // a row could not be read: the next reload reads them itself
    std::vector<Row> rows;
  };
  // As reload, except that when the rows written since the last reading hold some of at least
  // kLongRowBytes, neither taken from a worker nor put here by this window's own save, nothing is
  // read nor applied: those rows are given back, to be read with read_long_rows on a worker and
  // handed to take_long_rows, and the reload is asked again then. Empty when it reloaded.
  std::vector<LongRow> reload_unless_long();
  // Reads the rows through `store`, a connection of the worker's own (any thread), and makes the
  // facts of the live ones for `today`.
  static LongRows read_long_rows(store::Store& store, const std::vector<LongRow>& rows, uint64_t reading,
                                 timeutil::Date today);
  // Keeps rows a worker read for the next reloads. A reload takes one only while the store's row
  // still holds the revision that was read, so a row written again meanwhile (by this window's
  // save too) is never applied over what came after it. Rows asked before the last forget_reading
  // are dropped; a full reading drops them all.
  void take_long_rows(LongRows rows);
  // Moves at each forget_reading.
  uint64_t reading() const { return reading_; }
  // With no write to read: the due rows follow the day (dates like "demain" move at midnight)
  // and a put-off point that comes back.
  bool follow_time();
  // The note as this connection has just written it: it replaces the live note with its id in
  // place (the order waits for the next reload), and its facts, the hashtag counts and its due
  // rows follow. A note not in the list changes nothing but the generation. Taken by value: a
  // long note handed over is moved in, not copied. `rev`, when given, is the revision the write
  // gave its row (this window's writes through another connection too): a reload that finds the
  // row still there does not read it back.
  void saved(store::Note note, std::optional<NoteFacts> facts = std::nullopt, int64_t rev = 0);
  // Keeps a live note's points in points_cache: an empty list removes its entry. The badge
  // follows at the next refresh_due_items.
  void keep_points(const std::string& note_id, std::vector<store::Point> points);
  // Reads the marks again (one query) and counts the Due badge afresh after a point mark or an
  // entry of points_cache changed; the due rows are made again at their next use.
  void refresh_due_items();

  // ---- What the last reading holds

  // Live notes: pinned first, then newest modified first.
  const std::vector<store::Note>& notes() const { return notes_; }
  // Per-note values of notes(), in the same order.
  const NoteFactsTable& facts() const { return facts_; }
  // The live note with that id; null for an unknown id.
  const store::Note* find_note(std::string_view id) const;
  // Moves whenever notes() changes (a reload, a save).
  uint64_t generation() const { return generation_; }
  // (folder path, note count), byte-wise by path: the navigation rail's rows.
  const std::vector<FolderRow>& folders() const { return folders_; }
  // (hashtag, note count), largest first. The cell is shared with the hashtag completion, which
  // sees each new list at once.
  std::shared_ptr<const std::vector<TagCount>> known_tags() const { return known_tags_; }
  // The pictures not removed, by note id, oldest first (the notes in the trash included).
  const std::map<std::string, std::vector<store::ImageInfo>>& images_by_note() const { return images_by_note_; }
  // The picture not removed with that id (of a live note or one in the trash); null for none.
  const store::ImageInfo* find_image(std::string_view id) const;
  // The AI points of the live notes that have any; a note with none has no entry.
  const std::map<std::string, std::vector<store::Point>>& points_cache() const { return points_cache_; }
  // Point marks as last read.
  const std::map<std::string, std::string>& marks() const { return marks_; }
  // Ids of the notes in the trash (purged ones are not).
  const std::unordered_set<std::string>& trash_ids() const { return trashed_; }
  // The notes in the trash, most recently modified first, as Store::trash reads them now (empty
  // when that read fails). Read at the first call after a full reading and whenever another
  // connection committed since the copy was made, else kept in line by each change reading; a
  // change whose place only the store can tell (two notes of the trash modified at the same time)
  // has it read again at the next call.
  const std::vector<store::Note>& trash();
  // Pictures of live notes, and notes in the trash (the rail's counts).
  std::size_t photo_total() const { return photo_total_; }
  std::size_t trash_total() const { return trash_total_; }
  // The due rows of every live note (task lines and AI points), exactly as remember::due_items
  // gives them. Made at the first call after a full reload, then kept in line with each change
  // of a note or of the points or marks it depends on, never per redraw.
  const std::vector<remember::DueItem>& due_items();
  // The Due badge: due rows not done whose due falls on today or earlier.
  std::size_t due_count() const { return due_count_; }
  // The store's data version read at the start of the last reload.
  int64_t seen_data_version() const { return seen_data_version_; }
  // The error of the last reading of the store, when it failed; none once a reading works.
  const std::optional<std::string>& read_failure() const { return read_failure_; }

 private:
  // What a reading keeps of a points row.
  struct StoredPoints {
    std::optional<std::string> text;  // the stored text; none when it is not text
    uint64_t pass = 0;                // the last reading that saw the row
  };

  // What a change reading did.
  enum class Reading : uint8_t {
    Applied,     // the changes were read and applied
    Everything,  // they cannot be applied exactly (some fields possibly already updated): the
                 // caller reads everything
    LeftLong,    // nothing was read nor applied: long rows are left to a worker
  };
  // reload and reload_unless_long: with `left`, long rows no worker read are put there.
  std::vector<LongRow> reload_reading(bool leave_long);
  // Reads everything again: notes, pictures, the trash and every points row.
  void read_all(timeutil::Date today);
  // Reads only the notes and pictures rows written since the last reading (long ones a worker
  // read taken from read_ahead_, those the mirror holds as saved not at all) and the points rows
  // whose text changed, and applies them. With `left`, long rows still to be read leave
  // everything as it is and are put there.
  Reading read_changes(timeutil::Date today, std::vector<LongRow>* left);
  // Reads the points rows into stored_points_; the ids of the notes whose points changed, or
  // none when the read failed.
  std::optional<std::vector<std::string>> read_points_rows();
  // Keeps a live note's points read from its text in stored_points_.
  void cache_points(const std::string& note_id);
  // The points of a stored row; none for no row, a text that is not text or does not read, as
  // Store::all_points reads them.
  static std::vector<store::Point> points_of(const StoredPoints* row);
  // A changed row in the kept copy of the trash: in at its place when it lies in the trash, else out.
  void follow_trash(const store::Note& note);
  // The Due badge (and due_items_ when made) from the notes' rows, points_cache_ and marks_; with
  // `changed`, when only the notes with those ids (their records or their points) changed since
  // the last time. Without, the badge is counted afresh and due_items_ left to be made.
  void rebuild_due_items(const std::vector<std::string>* changed = nullptr);
  // The badge's rows of the note at that place in notes_, whose points are `points`; and the
  // same kept for the live note with that id, counted again (none for a note gone).
  std::size_t due_rows_of(std::size_t at, const std::vector<store::Point>& points, int64_t now_ms) const;
  void recount_due(std::string_view id, int64_t now_ms);

  store::Store& store_;
  WorkCounts& work_;

  std::vector<store::Note> notes_;
  NoteFactsTable facts_;
  uint64_t generation_ = 0;
  std::vector<FolderRow> folders_;
  std::shared_ptr<std::vector<TagCount>> known_tags_ = std::make_shared<std::vector<TagCount>>();
  std::map<std::string, std::vector<store::ImageInfo>> images_by_note_;
  std::map<std::string, std::vector<store::Point>> points_cache_;
  std::size_t photo_total_ = 0;
  std::size_t trash_total_ = 0;
  int64_t seen_data_version_ = 0;
  std::optional<std::string> read_failure_;

  // What the last reading read, so that the next one reads only the rows that moved since.
  bool read_valid_ = false;                  // the fields below hold the last reading
  int64_t notes_rev_ = 0;                    // highest revision of a notes row read
  int64_t images_rev_ = 0;                   // highest revision of an images row read
  std::unordered_set<std::string> trashed_;  // ids of the notes in the trash
  std::vector<store::Note> trash_;           // valid while trash_made_
  bool trash_made_ = false;
  bool trash_failed_ = false;                                 // the last read of trash_ failed
  int64_t trash_version_ = 0;                                 // the data version trash_ follows
  std::unordered_map<std::string, std::string> image_notes_;  // picture not removed -> its note
  std::unordered_map<std::string, StoredPoints, IdHash, std::equal_to<>> stored_points_;
  uint64_t points_pass_ = 0;
  // The ids of the notes the last read_changes found changed (records or points).
  std::vector<std::string> read_changed_;
  // The revision of a live note's row when the mirror holds it as this window's save wrote it.
  std::unordered_map<std::string, int64_t, IdHash, std::equal_to<>> saved_revs_;
  // Long rows a worker read, by rowid, and the day of their facts.
  std::unordered_map<int64_t, LongRows::Row> read_ahead_;
  timeutil::Date read_ahead_day_{};
  bool read_long_here_ = false;  // a worker's read failed: the next reload reads long rows itself
  uint64_t reading_ = 0;         // see reading()

  // The due rows and the badge.
  std::map<std::string, std::string> marks_;  // point marks as read at the last reload
  std::optional<int64_t> due_wake_;           // when a put-off point comes back (UTC ms)
  std::vector<remember::DueItem> due_items_;  // valid while due_made_
  bool due_made_ = false;
  int64_t due_now_ms_ = 0;  // the time of the last full count, which due_items_ is made for
  // The Due badge, note by note (only notes with a counted row) and in all: counted from the
  // kept task rows and points, without the due list.
  std::unordered_map<std::string, std::size_t, IdHash, std::equal_to<>> due_by_note_;
  bool due_counted_ = false;  // due_by_note_ holds every note's count
  std::size_t due_count_ = 0;
};

}  // namespace ui::inline ground

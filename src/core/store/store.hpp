#pragma once
// The note store: one SQLite connection on "moravel.db" inside a data directory, plus the
// directory's "images" folder of picture files. One Store per thread and per process; a store is
// never shared or copied. Every write of a notes or images row takes the next store-wide revision
// and writes the row inside one immediate transaction, so revisions are unique across connections
// and follow commit order. The database layout is described in doc/schema.md.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "store/records.hpp"
#include "store/point.hpp"

namespace images {
struct Image;
}

namespace sqlite {
class Db;
}

namespace store::text_index {
struct Memory;
}

namespace store {

namespace fs = std::filesystem;

// Current UTC time in whole milliseconds since 1970-01-01.
int64_t now_ms();

// ---- times of changes ----
//
// Two records of one note (or picture) are ordered by their modified times. A time past
// TIME_CEILING (2^61 + 2^60 ms, some 110 million years ahead) is no clock's reading but a damaged
// file's or a broken clock's: it counts as FAR_FUTURE (2^61 ms). Such a record stays later than
// every real time, as before, and the changes that follow it have 2^60 steps of room to be
// later again. A note whose time stands at the ceiling itself (written so, or reached by those
// steps) counts its further changes instead (Note::past_ceiling), so each is still later than
// the one before it.
inline constexpr int64_t FAR_FUTURE = int64_t{1} << 61;
inline constexpr int64_t TIME_CEILING = FAR_FUTURE + (int64_t{1} << 60);
// The time a modified time counts as when two changes are compared.
int64_t change_time(int64_t modified);
// The earliest time that counts as later than modified: change_time + 1, at most TIME_CEILING.
int64_t next_time(int64_t modified);
// The modified time of a change made now: the larger of next_time(modified) and now_ms() (itself
// at most TIME_CEILING), so it never overflows. Every bump of a picture uses it; a note's goes
// through bump, which goes on past the ceiling.
int64_t bumped(int64_t modified);

// Where a note's record stands among the records of that note: its change_time, then, at the
// ceiling only, its count of changes made there. A stray count below the ceiling plays no part.
struct ChangeOrder {
  int64_t time = 0;
  int64_t past = 0;
  auto operator<=>(const ChangeOrder&) const = default;
};
ChangeOrder change_order(const Note& note);
// Makes the note a change made now after itself: modified = bumped(modified) below the ceiling
// (past_ceiling 0), else at the ceiling with one change more.
void bump(Note& note);
// Makes the note the earliest change that comes after `earlier` (a record of the same note),
// without the clock: next_time below the ceiling, one change more at it.
void stamp_after(Note& note, const Note& earlier);

// What two records of one id settle on when their times count the same but they differ in more
// than the time: the one whose compact JSON form, without its modified time, is the larger (byte
// order), stamped as the earliest change after both. Every device settles such a pair on the
// same record and writes it with a time that replaces both everywhere, so that a change made
// afterwards comes later still. None when the times do not count the same or the records are
// alike but for the time.
std::optional<Note> settle_tie(const Note& incoming, const Note& local);
std::optional<ImageInfo> settle_tie(const ImageInfo& incoming, const ImageInfo& local);

// The data directory: MORAVEL_DATA when set, non-empty and valid UTF-8 (unchanged, a relative
// value stays relative); else $XDG_DATA_HOME/moravel, or ~/.local/share/moravel; else ./moravel.
fs::path default_dir();

// A search word as stored: white space trimmed, leading "#"s removed, lower-cased; may be empty.
std::string normalize_word(std::string_view word);

// The title, body and folder an imported note had when it was last imported, kept beside it in
// this store only: a later import of the same source tells a change at the source (the source's
// text differs from it) from a change made here (the stored note differs from it).
struct ImportBase {
  std::string title;
  std::string body;
  std::string folder;
  bool operator==(const ImportBase&) const = default;
};

// Decides whether a note found by a search is kept.
using NoteFilter = std::function<bool(const Note&)>;

// What clean_left_behind did: files removed, displayed files drawn again.
struct LeftBehind {
  std::size_t removed = 0;
  std::size_t redrawn = 0;
};

class Store {
 public:
  // Opens (creating what is missing) the store in dir: dir and dir/images made with mode 0700,
  // "moravel.db" with mode 0600, WAL mode, synchronous NORMAL, 5 s busy timeout, schema and
  // column additions. Fails with "creating {dir}" (cause: the system's error) when the folders
  // cannot be made, else with SQLite's error.
  static Result<Store> open(const fs::path& dir);
  // open(default_dir()).
  static Result<Store> open_default();

  Store(Store&&) noexcept;
  Store& operator=(Store&&) noexcept;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

  // The data directory exactly as given to open.
  const fs::path& dir() const { return dir_; }
  // Every commit of this connection from now on waits until the write-ahead log is on the disk
  // (synchronous=FULL), also after a reopen: for connections whose writes are answered "done" to
  // another program (the MCP server, the command line), so that a power cut or a kernel crash
  // never takes back what was acknowledged. The window's own connections keep NORMAL, where a
  // crash of the process loses no commit either.
  Status commit_durably();
  // SQL statements this connection has run since it opened (tests count queries with it).
  uint64_t statements() const;

  // ---- the database file ----

  // True when the file at dir/moravel.db is no longer the one this store opened (another file
  // moved onto its path, or the file removed). From then on nothing commits through this
  // connection: writes fail with "the notes file was replaced on disk".
  bool replaced() const;
  // When replaced(), closes this connection and opens the store at its path anew, first emptying
  // the old file's write-ahead log at that path so the new file is never read through it. True
  // when reopened, false when the file is still the one opened. Fails, keeping this connection
  // (which still writes nothing), when the file now there cannot be opened or the log cannot be
  // emptied yet (another program of the old file empties it or reads it): a later call tries again.
  // A data folder that is gone (deleted, its drive unmounted) is never made again here: this
  // fails with "the data folder {dir} is gone" until it is back.
  Result<bool> reopen_if_replaced();
  // True when the data directory no longer exists (or is no folder).
  bool folder_gone() const;
  // After a write failed because the database could not be written (a file or folder made
  // read-only): once the file is writable again, gives back write permission to its -wal and -shm
  // files when they were created without it, and opens the connection again (SQLite keeps a
  // connection opened read-only so for good). True when reopened; false when no write failed that
  // way or the file is still read-only.
  Result<bool> reopen_if_writable_again();

  // ---- settings and revisions ----

  // The setting's value; none when absent or when the read fails.
  std::optional<std::string> meta(std::string_view key);
  // Inserts the setting or replaces its value.
  Status set_meta(std::string_view key, std::string_view value);
  // Runs body inside one immediate write transaction (joining one already open): committed when
  // body succeeds, rolled back when it fails. Lets a caller make many writes for one commit.
  Status batch_writes(const std::function<Status()>& body) { return write_txn(body); }
  // Opens a write transaction that the writes after it join, until end_writes: many writes for
  // one commit where they cannot be gathered in one body (an import commits every few hundred
  // notes). Fails when a transaction is already open on this connection.
  Status begin_writes();
  // Commits the transaction opened by begin_writes; when the commit fails it is rolled back.
  Status end_writes();
  // Takes the next revision and records it under "rev": one more than the stored counter (0 when
  // missing or not a decimal number), and never at or below a revision already on a notes or
  // images row. A read error fails rather than restarting the counter.
  Result<int64_t> next_rev();
  // SQLite's data version of this connection: changes when another connection commits,
  // not for this connection's own writes; 0 when the read fails.
  int64_t data_version();

  // ---- notes ----

  // Bumps the caller's record (store::bump) past both its own time and the stored row's, so a
  // record read before another writer's change still comes after it, then writes it as put_note.
  Status save_note(Note& note);
  // Writes the record unchanged (insert, or update every column but id), with a new revision.
  Status put_note(const Note& note);
  // Writes the record when no local row exists or its time counts as later than the local one
  // (change_time); a different record whose time counts the same is settled with settle_tie and
  // the settled record written. True when a row was written; `created`, when given, tells
  // whether no row of that id was there. Read and write happen in one transaction.
  Result<bool> merge_note(const Note& note, bool* created = nullptr);
  // Reads the note with that id, lets `change` edit the record and writes it back bumped, all in
  // one immediate write transaction (joining one already open), so that no other writer's change
  // falls between the read and the write. `change` returns false to write nothing; its failure
  // rolls everything back. The note as written; none when nothing was written (no such row, a
  // purged one, or `change` declined).
  Result<std::optional<Note>> change_note(std::string_view id, const std::function<Result<bool>(Note&)>& change);
  // Writes the record as put_note does and, in the same transaction, what it was imported as.
  Status put_imported_note(const Note& note, const ImportBase& base);
  // Records what the note was imported as, without writing the note.
  Status set_import_base(std::string_view note_id, const ImportBase& base);
  // What the note was last imported as; none when it was never recorded (a note not imported,
  // or imported by an older version, or brought by sync or an export).
  Result<std::optional<ImportBase>> import_base(std::string_view note_id);
  // Moves a note to the trash (bumped); an unknown id is no error and writes nothing.
  Status delete_note(std::string_view id);
  // Brings a trashed note back (bumped) with its removed pictures; unknown or purged ids change
  // nothing. A failure during the pictures leaves the note and the pictures done so far restored.
  Status restore_note(std::string_view id);
  // Turns a note in any state into a purged tombstone (bumped), marks its pictures removed and
  // deletes their files (file errors ignored); an unknown id is no error.
  Status purge_note(std::string_view id);
  // Purges every note in the trash, most recently modified first; the number purged.
  Result<std::size_t> empty_trash();
  // The note with that id, in any state; none when there is no such row.
  Result<std::optional<Note>> note(std::string_view id);
  // Live notes, most recently modified first.
  Result<std::vector<Note>> notes();
  // Calls visit with each live note in the order of notes() until it returns false; the note
  // lives for the call only. Fails as notes() fails (a row that cannot be read, even one after
  // where visit stopped), then visiting nothing.
  Status for_each_note(const std::function<bool(const Note&)>& visit);
  // Notes in the trash (not tombstones), most recently modified first.
  Result<std::vector<Note>> trash();
  // The ids of the notes of trash(), in no set order; fails as trash() fails.
  Result<std::vector<std::string>> trash_ids();
  // Live notes whose lower-cased title, else body, contains the lower-cased query (in the
  // order of notes()); the empty query keeps them all.
  Result<std::vector<Note>> search(std::string_view query);
  // The first `limit` notes of search(query), read only as far as they need: a word that every
  // note holds costs a page of rows, not the whole list. With `keep`, only the matching notes it
  // keeps count (a reader that sees less of a note than its stored text decides whether it
  // matches).
  Result<std::vector<Note>> search(std::string_view query, std::size_t limit, const NoteFilter& keep = {});
  // A note in any state whose source equals the argument; none for the empty text.
  Result<std::optional<Note>> note_by_source(std::string_view source);
  // Rows of any state with rev > since, by ascending rev, at most limit (negative: no limit).
  Result<std::vector<std::pair<int64_t, Note>>> notes_rev_since(int64_t since, int64_t limit);
  // A notes row of notes_rev_since without its texts: its revision, its rowid, its id and the
  // bytes of its title and body (0 for a value that is not text).
  struct RowRevision {
    int64_t rev = 0;
    int64_t row = 0;
    std::string id;
    std::size_t bytes = 0;
  };
  // The rows notes_rev_since gives, in its order, without reading their titles and bodies.
  Result<std::vector<RowRevision>> note_revisions_since(int64_t since, int64_t limit);
  // The notes rows with these rowids as they are now, with their revisions, in that order; none
  // for a rowid with no row. A row that cannot be read as a note fails them all.
  Result<std::vector<std::optional<std::pair<int64_t, Note>>>> notes_at(const std::vector<int64_t>& rows);
  // The revision this connection last gave a notes row (0 before any write): the row holds that
  // revision once the write's transaction committed, until another write of it.
  int64_t last_note_rev() const { return last_note_rev_; }
  // The highest revision on a notes row and on an images row (0 for a table with none); a row
  // written after this read has a higher one.
  Result<std::pair<int64_t, int64_t>> top_revisions();
  // True when every live row reads as a note (one lookup in the partial index of unreadable
  // rows); false too when the lookup fails.
  bool all_live_rows_readable();
  // True when the search index lags behind the notes (a read, no lock): a write too long to index
  // with it, or rows written without the index. Search stays complete meanwhile, reading the notes
  // the index does not follow yet.
  bool text_index_lags();
  // Indexes a slice of what the search index lags behind (about a megabyte of text) in a write
  // transaction of its own, waiting for no other writer; true when nothing lags any more.
  Result<bool> catch_up_text_index();
  // (tag, number of live notes holding it in title or body), largest count first, then tag.
  Result<std::vector<std::pair<std::string, std::size_t>>> hashtag_counts();

  // ---- pictures ----

  // Decodes bytes in any common format ("unreadable image", cause attached, writes nothing),
  // writes "{id}.orig.png" (the decoded picture as PNG) and gives it the second name "{id}.png"
  // (a copy where the file system makes no links), then the record.
  Result<ImageInfo> add_image(std::string_view note_id, std::string_view bytes);
  // The same from a picture already decoded (a caller that decodes first may stop before any
  // file is written): writes the files as add_image does, from one PNG encoding, then the record.
  Result<ImageInfo> add_decoded_image(std::string_view note_id, const images::Image& picture);
  // The picture with that id, in any state; none when there is no such row.
  Result<std::optional<ImageInfo>> image(std::string_view id);
  // The note's pictures in any state, in no defined order.
  Result<std::vector<ImageInfo>> images_of(std::string_view note_id);
  // Pictures not removed, oldest created first.
  Result<std::vector<ImageInfo>> all_images();
  // Writes the record unchanged (an existing row keeps its created), with a new revision.
  Status put_image(const ImageInfo& image);
  // Replaces the search words with the normalised words (empty ones and adjacent duplicates
  // dropped) and bumps modified; "unknown image" when there is no such row.
  Status set_image_words(std::string_view id, const std::vector<std::string>& words);
  // Renders the strokes over "{id}.orig.png" into "{id}.png", then stores them and bumps
  // modified; "unknown image" when there is no row, nothing written when reading or drawing fails.
  Status save_strokes(std::string_view id, std::vector<Stroke> strokes);
  // Removes from the images folder what a killed write left behind, among the files untouched for
  // `min_age` (younger ones may be another program's write under way): temporary files, the
  // displayed file of a drawing killed on its way (drawn again from the strokes its row holds),
  // and picture files whose row was never written.
  Result<LeftBehind> clean_left_behind(std::chrono::seconds min_age = std::chrono::seconds(60));
  // Marks the picture removed (bumped, files kept); an unknown id is no error.
  Status delete_image(std::string_view id);
  // Writes a received picture's two files, each name replaced whole: "{id}.orig.png" holds the
  // bytes unchanged; "{id}.png" holds `drawn` when given (the strokes burnt in), else it is a
  // second name of the received file (a copy where the file system makes no links), so a picture
  // without strokes is neither decoded nor encoded. Refuses an id that is not UUID text.
  Status write_image_files(std::string_view id, std::string_view received,
                           std::optional<std::string_view> drawn = std::nullopt);
  // dir/images/{id}.png and dir/images/{id}.orig.png. Touch no file and never fail; an id that
  // is not UUID text (8-4-4-4-12 hex) gives the empty path, so no file outside "images" is named.
  fs::path image_path(std::string_view id) const;
  fs::path image_original_path(std::string_view id) const;
  // Rows of any state with rev > since, by ascending rev, at most limit (negative: no limit).
  Result<std::vector<std::pair<int64_t, ImageInfo>>> images_rev_since(int64_t since, int64_t limit);

  // ---- AI points and point marks ----

  // Stores the note's points (compact JSON) with the fingerprint they came from and now_ms,
  // replacing an earlier row of the note.
  Status set_points(std::string_view note_id, std::string_view fingerprint, const std::vector<store::Point>& points);
  // The stored points of a note; empty when none are stored or the stored text is unreadable.
  Result<std::vector<store::Point>> points_of(std::string_view note_id);
  // The stored points of every note that has a row, by note id, in one query; a row whose text
  // is unreadable gives an empty list, as points_of does.
  Result<std::map<std::string, std::vector<store::Point>>> all_points();
  // Calls visit with each stored points row as all_points reads it: the note id and the stored
  // text (none when it is not text). Rows whose id is not text are passed over.
  Status for_each_points_text(
      const std::function<void(std::string_view note_id, std::optional<std::string_view> text)>& visit);
  // The fingerprint stored with the note's points; none when the note was never analysed.
  Result<std::optional<std::string>> points_fingerprint(std::string_view note_id);
  // Every point mark, key to state.
  Result<std::map<std::string, std::string>> point_marks();
  // Sets the mark of a key, or with no state removes it (an absent key is no error).
  Status set_point_mark(std::string_view key, std::optional<std::string_view> state);

 private:
  struct FileId;
  Store(fs::path dir, std::unique_ptr<sqlite::Db> db, std::unique_ptr<FileId> file);
  // Why nothing commits through this connection once replaced(): the folder gone, or the file.
  Error replaced_error() const;
  // Runs body inside one immediate write transaction (or inside the one already open),
  // committing when it succeeds and rolling back when it fails.
  Status write_txn(const std::function<Status()>& body);
  // Commits the open write transaction after bringing the search index up to its notes rows;
  // rolled back when the commit fails.
  Status commit();
  // Takes a revision and writes the row; callers hold a write transaction.
  Status write_note_row(const Note& note);
  Status write_image_row(const ImageInfo& image);
  // The notes of the rows of sql, room made for `expected` of them.
  Result<std::vector<Note>> query_notes(std::string_view sql, std::size_t expected = 0);
  // The revision above which search reads every row besides the index's candidates, after a
  // slice of catching up when the index lags (waiting for no other writer); none when the index
  // cannot narrow a search (its marker lost), and search then scans.
  std::optional<int64_t> text_index_marker();
  Result<std::vector<ImageInfo>> query_images(std::string_view sql);

  fs::path dir_;
  std::unique_ptr<sqlite::Db> db_;
  // The identity of the database file as opened; none for a "file:" name. Kept apart so that
  // the commit hook of the connection can point at it while the store moves.
  std::unique_ptr<FileId> file_;
  bool text_index_ = false;    // the search index exists
  bool durable_ = false;       // see commit_durably
  bool read_only_seen_ = false;  // a write failed as the database was read-only
  int64_t last_note_rev_ = 0;  // see last_note_rev
  // The rowids of the notes rows the open write transaction wrote, indexed when it commits.
  std::vector<int64_t> written_notes_;
  // What the index's last slice of a long note worked out.
  std::unique_ptr<text_index::Memory> index_memory_;
};

}  // namespace store

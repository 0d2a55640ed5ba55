// Opening the store, its schema, the settings table and the revision counter.
#include "store/store.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <chrono>
#include <thread>
#include <limits>

#include "base/fsutil.hpp"
#include "platform/sqlite.hpp"
#include "store/settings.hpp"
#include "store/text_index.hpp"
#include "base/timeutil.hpp"

namespace store {

namespace {

// Each statement creates its table or index only when missing, so opening is idempotent.
constexpr std::string_view SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS notes (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL DEFAULT '',
  body TEXT NOT NULL DEFAULT '',
  folder TEXT NOT NULL DEFAULT '',
  created INTEGER NOT NULL,
  modified INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  pinned INTEGER NOT NULL DEFAULT 0,
  source TEXT NOT NULL DEFAULT '',
  secrets TEXT NOT NULL DEFAULT '{}'
);
CREATE INDEX IF NOT EXISTS notes_modified ON notes(modified);
CREATE INDEX IF NOT EXISTS notes_source ON notes(source);
CREATE INDEX IF NOT EXISTS notes_trash ON notes(modified) WHERE deleted = 1;
CREATE TABLE IF NOT EXISTS images (
  id TEXT PRIMARY KEY,
  note_id TEXT NOT NULL,
  created INTEGER NOT NULL,
  modified INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  strokes TEXT NOT NULL DEFAULT '[]'
);
CREATE INDEX IF NOT EXISTS images_note ON images(note_id);
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS ai_points (
  note_id TEXT PRIMARY KEY,
  fingerprint TEXT NOT NULL,
  points TEXT NOT NULL,
  updated INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS point_marks (key TEXT PRIMARY KEY, state TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS import_bases (
  note_id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  folder TEXT NOT NULL
);
)sql";

struct Addition {
  const char* table;
  const char* column;
  const char* sql;
};
constexpr Addition ADDITIONS[] = {
    {"images", "words", "ALTER TABLE images ADD COLUMN words TEXT NOT NULL DEFAULT '[]'"},
    {"notes", "rev", "ALTER TABLE notes ADD COLUMN rev INTEGER NOT NULL DEFAULT 0"},
    {"images", "rev", "ALTER TABLE images ADD COLUMN rev INTEGER NOT NULL DEFAULT 0"},
    {"notes", "past_ceiling", "ALTER TABLE notes ADD COLUMN past_ceiling INTEGER NOT NULL DEFAULT 0"},
};

// Indexes made after the column additions, once their column exists.
struct LateIndex {
  const char* name;
  const char* table;
  const char* column;
  const char* sql;
};
constexpr LateIndex LATE_INDEXES[] = {
    // Sync pages through rows by revision: without these, every page is a scan of the table.
    {"notes_rev", "notes", "rev", "CREATE INDEX IF NOT EXISTS notes_rev ON notes(rev)"},
    {"images_rev", "images", "rev", "CREATE INDEX IF NOT EXISTS images_rev ON images(rev)"},
};

// Every table and index the schema script makes, by its kind in sqlite_schema. Opening checks
// them (and the added columns) with reads only and takes the write lock only when one is missing;
// an object added to the script is listed here too.
struct SchemaObject {
  const char* type;
  const char* name;
};
constexpr SchemaObject SCHEMA_OBJECTS[] = {
    {"table", "notes"},       {"index", "notes_modified"}, {"index", "notes_source"},
    {"index", "notes_trash"}, {"table", "images"},         {"index", "images_note"},
    {"table", "meta"},        {"table", "ai_points"},      {"table", "point_marks"},
    {"table", "import_bases"},
};

bool has_column(sqlite::Db& db, const char* table, const char* column) {
  auto st = db.prepare(fmt::format("SELECT 1 FROM pragma_table_info('{}') WHERE name = ?1", table));
  if (!st) return false;
  st->bind(1, column);
  auto row = st->step();
  return row && *row;
}

bool has_object(sqlite::Db& db, const char* type, const char* name) {
  auto st = db.prepare("SELECT 1 FROM sqlite_schema WHERE type = ?1 AND name = ?2");
  if (!st) return false;
  st->bind(1, type).bind(2, name);
  auto row = st->step();
  return row && *row;
}

// True when every table, index and added column is present: the open then writes nothing and
// needs no lock, so it never waits for another connection's write transaction. A failed read
// counts as missing.
bool schema_complete(sqlite::Db& db) {
  for (const auto& o : SCHEMA_OBJECTS)
    if (!has_object(db, o.type, o.name)) return false;
  for (const auto& a : ADDITIONS)
    if (!has_column(db, a.table, a.column)) return false;
  for (const auto& i : LATE_INDEXES)
    if (!has_object(db, "index", i.name)) return false;
  // The search index and the partial index of unreadable rows.
  return has_object(db, "index", "notes_unreadable") && text_index::present(db);
}

// A decimal signed 64-bit integer: an optional "+" or "-", digits, nothing else.
std::optional<int64_t> parse_i64(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

int64_t now_ms() { return timeutil::now_ms(); }

int64_t change_time(int64_t modified) { return modified > TIME_CEILING ? FAR_FUTURE : modified; }

int64_t next_time(int64_t modified) {
  const int64_t t = change_time(modified);
  return t < TIME_CEILING ? t + 1 : TIME_CEILING;
}

int64_t bumped(int64_t modified) { return std::max(next_time(modified), std::min(now_ms(), TIME_CEILING)); }

ChangeOrder change_order(const Note& note) {
  const int64_t t = change_time(note.modified);
  return {t, t == TIME_CEILING ? std::max<int64_t>(note.past_ceiling, 0) : 0};
}

namespace {

// The earliest record after `order`, with the clock's reading when `now` is given.
void stamp_next(Note& n, ChangeOrder order, std::optional<int64_t> now) {
  if (order.time < TIME_CEILING) {
    n.modified = now ? std::max(order.time + 1, std::min(*now, TIME_CEILING)) : order.time + 1;
    n.past_ceiling = 0;
    return;
  }
  n.modified = TIME_CEILING;
  n.past_ceiling = order.past < std::numeric_limits<int64_t>::max() ? order.past + 1 : order.past;
}

// The stored form of a record without its time: what two records of one id must share to be alike.
std::string content_key(Note n) {
  n.modified = 0;
  n.past_ceiling = 0;
  n.deleted = n.deleted || n.purged;
  return n.serialize();
}

std::string content_key(ImageInfo im) {
  im.modified = 0;
  return im.serialize();
}

ChangeOrder order_of(const Note& n) { return change_order(n); }
ChangeOrder order_of(const ImageInfo& im) { return {change_time(im.modified), 0}; }

void restamp_after(Note& settled, const Note& local) { stamp_next(settled, change_order(local), std::nullopt); }
void restamp_after(ImageInfo& settled, const ImageInfo& local) { settled.modified = next_time(local.modified); }

template <class Record>
std::optional<Record> settle(const Record& incoming, const Record& local) {
  // The same record coming back (the common case) is told apart without writing either out.
  if (incoming == local || order_of(incoming) != order_of(local)) return std::nullopt;
  std::string in = content_key(incoming), here = content_key(local);
  if (in == here) return std::nullopt;
  Record settled = in > here ? incoming : local;
  restamp_after(settled, local);
  return settled;
}

}  // namespace

void bump(Note& note) { stamp_next(note, change_order(note), now_ms()); }

void stamp_after(Note& note, const Note& earlier) { stamp_next(note, change_order(earlier), std::nullopt); }

std::optional<Note> settle_tie(const Note& incoming, const Note& local) { return settle(incoming, local); }
std::optional<ImageInfo> settle_tie(const ImageInfo& incoming, const ImageInfo& local) {
  return settle(incoming, local);
}

fs::path default_dir() {
  if (auto d = fsutil::env("MORAVEL_DATA")) return fs::path(*d);
  // XDG: a relative XDG_DATA_HOME is invalid and ignored.
  if (auto x = fsutil::env("XDG_DATA_HOME"); x && fs::path(*x).is_absolute()) return fs::path(*x) / "moravel";
  if (auto h = fsutil::home_dir()) return *h / ".local" / "share" / "moravel";
  return fs::path(".") / "moravel";
}

// The database file by device and inode, as it was when the store opened it.
struct Store::FileId {
  fs::path path;
  dev_t dev = 0;
  ino_t ino = 0;

  static std::unique_ptr<FileId> of(const fs::path& file) {
    struct stat st {};
    if (file.string().starts_with("file:") || ::stat(file.c_str(), &st) != 0) return nullptr;
    return std::make_unique<FileId>(FileId{file, st.st_dev, st.st_ino});
  }
  // The file at the path is another one, or none. A stat that fails otherwise tells nothing.
  bool replaced() const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    return st.st_dev != dev || st.st_ino != ino;
  }
  // The file beside the store that the first connection to notice the replacement creates, and
  // writes to once it has emptied the log.
  fs::path emptied_mark() const {
    return path.parent_path() /
           fmt::format("moravel.db-moved-{}-{}", static_cast<uint64_t>(dev), static_cast<uint64_t>(ino));
  }
};

namespace {

const std::string& replaced_message() {
  static const std::string message = "the notes file was replaced on disk";
  return message;
}

// Whether the file now at the path can be opened as a store: none or empty (a new store is
// made), or an SQLite database this process may read and write.
bool openable(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode) || ::access(file.c_str(), R_OK | W_OK) != 0) return false;
  if (st.st_size == 0) return true;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char head[16] = {};
  const bool sqlite = ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                      std::string_view(head, sizeof head) == std::string_view("SQLite format 3\0", 16);
  ::close(fd);
  return sqlite;
}

}  // namespace

Store::Store(fs::path dir, std::unique_ptr<sqlite::Db> db, std::unique_ptr<FileId> file)
    : dir_(std::move(dir)),
      db_(std::move(db)),
      file_(std::move(file)),
      index_memory_(std::make_unique<text_index::Memory>()) {
  // Every commit turns into a rollback once the file at the path is not the one opened: the old
  // file is gone from the path, and its write-ahead log, which keeps the path's name, would be
  // read by whoever opens the new file.
  if (file_)
    sqlite3_commit_hook(
        db_->raw(), [](void* file) { return static_cast<const FileId*>(file)->replaced() ? 1 : 0; }, file_.get());
}
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;
Store::~Store() = default;

Result<Store> Store::open(const fs::path& dir) {
  if (auto made = fsutil::make_dirs(dir / "images", 0700); !made)
    return fail(std::move(made).error().context(fmt::format("creating {}", dir.string())));

  // The database holds private notes: create it 0600 (SQLite gives its -wal and -shm files the
  // same mode). A "file:" name is a URI that SQLite resolves itself, so it is left to SQLite.
  fs::path file = dir / "moravel.db";
  if (!file.string().starts_with("file:")) {
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }

  TRY(db, sqlite::Db::open(file));
  auto file_id = FileId::of(file);
  // A mark left by an earlier file that had this identity: that file is closed everywhere now.
  if (file_id) ::unlink(file_id->emptied_mark().c_str());
  db.busy_timeout(5000);
  // Switching a new file to WAL and reading a schema another connection is writing can answer
  // "locked" at once, without waiting: connections opening one new store together retry here
  // for as long as the busy timeout would have waited.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto with_retry = [&](auto&& step) -> Status {
    for (;;) {
      Status st = step();
      int code = sqlite3_errcode(db.raw()) & 0xff;
      if (st || (code != SQLITE_BUSY && code != SQLITE_LOCKED) || std::chrono::steady_clock::now() >= deadline)
        return st;
      if (db.in_transaction()) (void)db.exec("ROLLBACK");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  TRYV(with_retry([&] { return db.exec("PRAGMA journal_mode=WAL"); }));
  TRYV(with_retry([&] { return db.exec("PRAGMA synchronous=NORMAL"); }));
  // Whole-table reads (the lists, search, tags) stay in memory rather than re-reading pages.
  (void)db.exec("PRAGMA cache_size=-32768");
  // No mapping of the file: when another program shortens a mapped file, reading a page past its
  // new end kills the process (SIGBUS) instead of failing the read.
  (void)db.exec("PRAGMA mmap_size=0");
  // A store opened before holds everything already: reading that costs no lock. Otherwise the
  // schema, its column additions and the indexes in one write transaction, so connections
  // opening together see either none of it or all of it.
  if (!schema_complete(db)) {
    TRYV(with_retry([&]() -> Status {
      TRYV(db.exec("BEGIN IMMEDIATE"));
      if (auto st = db.exec(SCHEMA); !st) {
        (void)db.exec("ROLLBACK");
        return st;
      }
      // Column additions never fail an open; each runs only when its column is missing.
      for (const auto& a : ADDITIONS) {
        if (!has_column(db, a.table, a.column)) (void)db.exec(a.sql);
      }
      for (const auto& i : LATE_INDEXES) {
        if (has_column(db, i.table, i.column)) (void)db.exec(i.sql);
      }
      // The indexes of search and of the streamed list; a store without them reads by the plain scan.
      (void)db.exec(fmt::format("CREATE INDEX IF NOT EXISTS notes_unreadable ON notes(deleted) WHERE {}",
                                text_index::UNREADABLE));
      if (!text_index::present(db)) {
        // Built (or rebuilt from an earlier form) whole or not at all: a half-filled index would
        // hide notes from search.
        if (auto made = db.exec("SAVEPOINT text_index"); made) {
          if (text_index::create(db))
            (void)db.exec("RELEASE text_index");
          else
            (void)db.exec("ROLLBACK TO text_index; RELEASE text_index");
        }
      }
      auto done = db.exec("COMMIT");
      if (!done) (void)db.exec("ROLLBACK");
      return done;
    }));
  }
  bool indexed = text_index::present(db);
  Store store(dir, std::make_unique<sqlite::Db>(std::move(db)), std::move(file_id));
  store.text_index_ = indexed;
  return store;
}

Result<Store> Store::open_default() {
  const fs::path dir = default_dir();
  auto opened = open(dir);
  if (opened) return opened;
  // The user is told where the store is and why it did not open, the causes included.
  return failf("cannot open the store {}: {}", (dir / "moravel.db").string(), opened.error().full());
}

std::optional<std::string> Store::meta(std::string_view key) {
  auto st = db_->prepare("SELECT value FROM meta WHERE key = ?1");
  if (!st) return std::nullopt;
  st->bind(1, key);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  auto v = st->text(0);
  if (!v) return std::nullopt;
  return std::move(*v);
}

Status Store::set_meta(std::string_view key, std::string_view value) {
  TRY(st, db_->prepare("INSERT INTO meta(key, value) VALUES(?1, ?2) "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  st.bind(1, key).bind(2, value);
  return st.run();
}

bool Store::replaced() const { return file_ && file_->replaced(); }

bool Store::folder_gone() const {
  struct stat st {};
  if (::stat(dir_.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  return !S_ISDIR(st.st_mode);
}

Error Store::replaced_error() const {
  // A folder that went (deleted, an unmounted drive) is said as such: nothing was moved in.
  if (folder_gone()) return Error(fmt::format("the data folder {} is gone", dir_.string()));
  return Error(replaced_message());
}

Result<bool> Store::reopen_if_replaced() {
  if (!replaced()) return false;
  // An empty store is never made in place of a folder that went: it may come back (a drive
  // mounted again), and the notes are in it.
  if (folder_gone()) return fail(replaced_error());
  // The first connection of the old file to notice moves the log's pages into the old file
  // and empties the log; the others wait for its mark before they open the new file.
  const fs::path mark = file_->emptied_mark();
  if (int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) {
    bool emptied = false;
    if (auto st = db_->prepare("PRAGMA wal_checkpoint(TRUNCATE)")) {
      auto row = st->step();
      auto busy = row && *row ? st->int64(0) : Result<int64_t>(fail("no answer"));
      emptied = busy && *busy == 0;
    }
    emptied = emptied && ::write(fd, "1", 1) == 1;
    ::close(fd);
    if (!emptied) {
      ::unlink(mark.c_str());
      return fail(fmt::format("{}: its log cannot be emptied yet", replaced_message()));
    }
  } else if (errno == EEXIST) {
    auto done = fsutil::read_file(mark);
    for (int i = 0; i < 100 && (!done || done->empty()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      done = fsutil::read_file(mark);
    }
    if (!done || done->empty())
      return fail(fmt::format("{}: another program is still emptying its log", replaced_message()));
  } else {
    return fail(Error(std::strerror(errno)).context(fmt::format("{}: marking {}", replaced_message(), mark.string())));
  }
  if (!openable(file_->path)) return fail(fmt::format("{}: the new file is not a notes file", replaced_message()));
  // Closed before the new file opens: two connections of one process to two files of one name
  // would share the log's lock file, and closing one drops the other's locks.
  db_.reset();
  auto fresh = open(dir_);
  if (!fresh) {
    // Nothing to read or write until a later call opens the file: a connection with no tables,
    // so reads fail as for a store that cannot be read, and no write lands anywhere.
    auto none = sqlite::Db::open(":memory:");
    if (none) {
      (void)none->exec("PRAGMA query_only=1");
      db_ = std::make_unique<sqlite::Db>(std::move(*none));
    }
    return fail(std::move(fresh).error().context(replaced_message()));
  }
  const bool durable = durable_;
  *this = std::move(*fresh);
  if (durable) TRYV(commit_durably());
  return true;
}

Result<bool> Store::reopen_if_writable_again() {
  if (!read_only_seen_ || !file_ || folder_gone()) return false;
  const fs::path& file = file_->path;
  struct stat db_st {};
  if (::stat(file.c_str(), &db_st) != 0 || ::access(file.c_str(), R_OK | W_OK) != 0) return false;
  // Log files made while the database was read-only carry its mode then: SQLite would open them
  // read-only, and the store with them, until they are deleted by hand.
  for (const char* suffix : {"-wal", "-shm"}) {
    const fs::path side = file.string() + suffix;
    struct stat st {};
    if (::stat(side.c_str(), &st) == 0 && st.st_uid == ::geteuid() && !(st.st_mode & S_IWUSR))
      ::chmod(side.c_str(), (db_st.st_mode & 0666) | S_IRUSR | S_IWUSR);
  }
  TRY(fresh, open(dir_));
  const bool durable = durable_;
  *this = std::move(fresh);
  if (durable) TRYV(commit_durably());
  return true;
}

Status Store::write_txn(const std::function<Status()>& body) {
  if (db_->in_transaction()) return body();
  if (replaced()) return fail(replaced_error());
  {
    // IMMEDIATE takes the write lock at once (waiting up to the busy timeout), so the reads
    // inside see the latest commit and no other connection can write before this one commits.
    TRY(begin, db_->prepare("BEGIN IMMEDIATE"));
    if (Status began = begin.run(); !began) {
      if ((sqlite3_extended_errcode(db_->raw()) & 0xff) == SQLITE_READONLY) read_only_seen_ = true;
      return began;
    }
  }
  Status st = body();
  if (st) return commit();
  if ((sqlite3_extended_errcode(db_->raw()) & 0xff) == SQLITE_READONLY) read_only_seen_ = true;
  written_notes_.clear();
  if (db_->in_transaction()) (void)db_->exec("ROLLBACK");
  return st;
}

Status Store::commit() {
  // The notes rows of this transaction are indexed together, after the last of them: FTS5 then
  // writes them as one batch, which costs a fraction of indexing each row as it is written. A
  // failure undoes the index's part only: the rows stay above its marker, where search reads them.
  if (text_index_ && !written_notes_.empty()) {
    if (db_->exec("SAVEPOINT text_index")) {
      if (text_index::follow(*db_, written_notes_, *index_memory_))
        (void)db_->exec("RELEASE text_index");
      else
        (void)db_->exec("ROLLBACK TO text_index; RELEASE text_index");
    }
  }
  written_notes_.clear();
  Status st;
  if (auto done = db_->prepare("COMMIT"))
    st = done->run();
  else
    st = std::unexpected(done.error());
  if (!st && (sqlite3_extended_errcode(db_->raw()) & 0xff) == SQLITE_READONLY) read_only_seen_ = true;
  if (!st && db_->in_transaction()) (void)db_->exec("ROLLBACK");
  if (!st && replaced()) return fail(replaced_error());
  return st;
}

Status Store::begin_writes() {
  if (db_->in_transaction()) return fail("a transaction is already open");
  TRY(begin, db_->prepare("BEGIN IMMEDIATE"));
  return begin.run();
}

Status Store::end_writes() { return commit(); }

Result<int64_t> Store::next_rev() {
  int64_t rev = 0;
  TRYV(write_txn([&]() -> Status {
    // Read "rev" directly rather than through meta(): a read error must fail, not count as 0.
    int64_t base = 0;
    {
      TRY(st, db_->prepare("SELECT value FROM meta WHERE key = ?1"));
      st.bind(1, settings::REV);
      TRY(row, st.step());
      if (row) {
        // Missing, not a decimal number, or of another SQL type: counts as 0.
        if (auto v = st.text(0)) base = parse_i64(*v).value_or(0);
      }
    }
    // The counter never gives a row a revision at or below one already stored (a lost or
    // lowered "rev"): a peer that paged past those would never see the new write. Both
    // lookups walk the rev indexes from the top; with no rows there is no floor.
    {
      // A damaged rev value (not an integer) is passed over rather than failing every write.
      TRY(st, db_->prepare("SELECT (SELECT rev FROM notes WHERE typeof(rev) = 'integer' ORDER BY rev DESC LIMIT 1), "
                           "(SELECT rev FROM images WHERE typeof(rev) = 'integer' ORDER BY rev DESC LIMIT 1)"));
      TRY(row, st.step());
      for (int col = 0; row && col < 2; ++col) {
        if (st.type_name(col) == "NULL") continue;  // no rows in that table
        TRY(highest, st.int64(col));
        base = std::max(base, highest);
      }
    }
    if (base == std::numeric_limits<int64_t>::max()) return fail("revision counter exhausted");
    rev = base + 1;
    return set_meta(settings::REV, std::to_string(rev));
  }));
  return rev;
}

Result<std::pair<int64_t, int64_t>> Store::top_revisions() {
  TRY(st, db_->prepare("SELECT (SELECT rev FROM notes WHERE typeof(rev) = 'integer' ORDER BY rev DESC LIMIT 1), "
                       "(SELECT rev FROM images WHERE typeof(rev) = 'integer' ORDER BY rev DESC LIMIT 1)"));
  TRY(row, st.step());
  int64_t top[2] = {0, 0};
  for (int col = 0; row && col < 2; ++col) {
    if (st.type_name(col) == "NULL") continue;
    TRY(highest, st.int64(col));
    top[col] = highest;
  }
  return std::pair<int64_t, int64_t>(top[0], top[1]);
}

uint64_t Store::statements() const { return db_->statements(); }

Status Store::commit_durably() {
  TRYV(db_->exec("PRAGMA synchronous=FULL"));
  durable_ = true;
  return {};
}

int64_t Store::data_version() {
  auto st = db_->prepare("PRAGMA data_version");
  if (!st) return 0;
  auto row = st->step();
  if (!row || !*row) return 0;
  auto v = st->int64(0);
  return v ? *v : 0;
}

}  // namespace store

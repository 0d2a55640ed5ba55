/*
 * Wraps a SQLite connection, its prepared statements and a column-size lookup, turning result
 * codes into errors with readable text. Db::prepare lends out a Stmt, taken from a small cache or
 * newly compiled, and the Stmt's destructor gives the statement back under its SQL text. Binds can
 * be chained; the first failure is remembered and comes out of the next step. A Stmt points at its
 * Db, so the Db must not be moved or closed while one is out. The connection is opened without
 * SQLite's own mutex, so two threads must not use it at once.
 */
#include "platform/sqlite.hpp"

#include <fmt/format.h>

#include <sqlite3.h>

#include "base/fsutil.hpp"

#include <algorithm>
#include <cerrno>

namespace sqlite {

namespace {
// A write that found no room on the disk is said so, whichever file it was: the shared-memory
// index and a sync fail with a generic I/O error where the database and its log say "full".
bool out_of_room(sqlite3* db, int code) {
  // The mask keeps the primary code, so an extended one such as 778 (10 + 3 * 256) also counts as
  // SQLITE_IOERR, which is 10.
  return db && (code & 0xff) == SQLITE_IOERR && sqlite3_system_errno(db) == ENOSPC;
}
}  // namespace

// Call this before any other SQLite call on db, since the message and the system error belong to
// the latest one. A null db is allowed and gives the text of the code.
Error error_of(sqlite3* db, int code) {
  const char* msg = db ? sqlite3_errmsg(db) : nullptr;
  // sqlite3_errmsg speaks of the last call; fall back to the code's own text when it is generic.
  if (!msg || std::string_view(msg) == "not an error") msg = sqlite3_errstr(code);
  if (out_of_room(db, code)) msg = sqlite3_errstr(SQLITE_FULL);
  return Error(msg);
}

// ---- Stmt ----

Stmt::Stmt(Stmt&& other) noexcept
    : db_(other.db_), sql_(std::move(other.sql_)), stmt_(other.stmt_), bind_status_(std::move(other.bind_status_)) {
  // With stmt_ null, the destructor of the moved-from object returns at once, and the statement is
  // given back only once.
  other.stmt_ = nullptr;
  other.db_ = nullptr;
}

Stmt::~Stmt() {
  if (!stmt_) return;
  // Ends a read still in progress, which could otherwise hold its transaction open from the cache.
  // The result repeats an error that step has already reported, so it is dropped.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  if (db_) {
    db_->give_back(std::move(sql_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

// Parameters count from 1. The overloads all keep only the first failure: once bind_status_ holds
// an error, later ones do not replace it.
Stmt& Stmt::bind(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK && bind_status_) bind_status_ = fail(error_of(db_->raw(), rc));
  return *this;
}

Stmt& Stmt::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT: SQLite copies the text, so the caller's buffer may go away.
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK && bind_status_) bind_status_ = fail(error_of(db_->raw(), rc));
  return *this;
}

// SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the text must stay alive and
// unchanged until the parameter is bound again or this Stmt ends.
Stmt& Stmt::bind_in_place(int index, std::string_view text) {
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK && bind_status_) bind_status_ = fail(error_of(db_->raw(), rc));
  return *this;
}

Stmt& Stmt::bind_null(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK && bind_status_) bind_status_ = fail(error_of(db_->raw(), rc));
  return *this;
}

Result<bool> Stmt::step() {
  // A failed bind stops the statement before it runs, so it does not execute with a parameter left
  // null.
  if (!bind_status_) return std::unexpected(bind_status_.error());
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Error e = error_of(db_->raw(), rc);
  sqlite3_reset(stmt_);
  return fail(std::move(e));
}

// Steps past any rows, so a statement that returns some, such as INSERT with RETURNING, still runs
// to its end.
Status Stmt::run() {
  for (;;) {
    TRY(row, step());
    if (!row) return {};
  }
}

std::string Stmt::type_name(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

Result<int64_t> Stmt::int64(int column) const {
  // SQLite would convert silently, turning the text "abc" or a NULL into 0; checking the stored
  // type first makes both an error.
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER)
    return failf("invalid column type {} at index {}", type_name(column), column);
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
}

// The view points into SQLite's memory and holds only until the next step or the end of the Stmt;
// text makes a copy that lasts.
Result<std::string_view> Stmt::text_view(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT)
    return failf("invalid column type {} at index {}", type_name(column), column);
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  // Asked after sqlite3_column_text, which may convert the value to UTF-8: the length has to be
  // that of the converted text.
  int n = sqlite3_column_bytes(stmt_, column);
  if (!p) return std::string_view();
  return std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

Result<std::string> Stmt::text(int column) const {
  TRY(v, text_view(column));
  return std::string(v);
}

// ---- Db ----

Result<Db> Db::open(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  // SQLITE_OPEN_URI means that a path starting with "file:" is read as a URI and not as a plain
  // file name.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error e = error_of(raw, rc);
    // "unable to open database file" alone does not say why: the system's reason follows it.
    if (const int sys = raw ? sqlite3_system_errno(raw) : 0; (rc & 0xff) == SQLITE_CANTOPEN && sys != 0)
      e = Error(fmt::format("{} ({})", e.message(), fsutil::errno_text(sys)));
    // A failed open usually still hands back a handle. It carries the error text, so it is closed
    // only after that has been read.
    sqlite3_close_v2(raw);
    return fail(std::move(e));
  }
  sqlite3_extended_result_codes(raw, 0);
  return Db(raw);
}

Db::Db(Db&& other) noexcept : db_(other.db_), cache_(std::move(other.cache_)), statements_(other.statements_) {
  other.db_ = nullptr;
  // A moved-from vector has no promised content; clearing it makes sure the old object finalizes
  // none of the statements handed over.
  other.cache_.clear();
}

Db& Db::operator=(Db&& other) noexcept {
  if (this != &other) {
    close();
    db_ = other.db_;
    cache_ = std::move(other.cache_);
    statements_ = other.statements_;
    other.db_ = nullptr;
    other.cache_.clear();
  }
  return *this;
}

Db::~Db() { close(); }

ColumnSize::~ColumnSize() {
  if (blob_) sqlite3_blob_close(blob_);
}

// Gives the stored size in bytes without loading the content. There is none when the row is
// missing or its value is neither text nor blob, such as NULL or an integer.
std::optional<std::size_t> ColumnSize::of(int64_t rowid) {
  // Moving an open handle to another row runs its program again without compiling it; a handle
  // that failed to move is closed and opened anew.
  if (blob_ && sqlite3_blob_reopen(blob_, rowid) != SQLITE_OK) {
    sqlite3_blob_close(blob_);
    blob_ = nullptr;
    return std::nullopt;
  }
  if (!blob_ && sqlite3_blob_open(db_.raw(), "main", table_.c_str(), column_.c_str(), rowid, 0, &blob_) != SQLITE_OK) {
    // A failed open may still hand back a handle, which must be closed.
    if (blob_) sqlite3_blob_close(blob_);
    blob_ = nullptr;
    return std::nullopt;
  }
  return static_cast<std::size_t>(sqlite3_blob_bytes(blob_));
}

void Db::close() {
  // Cached statements go first, because sqlite3_close_v2 puts off the real close while any remain.
  // A second call finds an empty cache and a null db_ and does nothing.
  for (auto& e : cache_) sqlite3_finalize(e.stmt);
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Status Db::exec(std::string_view sql) {
  ++statements_;
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  std::string owned(sql);
  char* err = nullptr;
  int rc = sqlite3_exec(db_, owned.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    // The message is copied into msg before sqlite3_free releases SQLite's buffer.
    std::string msg = out_of_room(db_, rc) ? sqlite3_errstr(SQLITE_FULL) : err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return fail(std::move(msg));
  }
  return {};
}

Result<Stmt> Db::prepare(std::string_view sql) {
  ++statements_;
  auto it = std::find_if(cache_.begin(), cache_.end(), [&](const Entry& e) { return e.sql == sql; });
  if (it != cache_.end()) {
    // The entry leaves the cache while it is lent out. A second prepare of the same text meanwhile
    // compiles its own copy, so two Stmt objects never step the same statement.
    Entry e = std::move(*it);
    cache_.erase(it);
    return Stmt(this, std::move(e.sql), e.stmt);
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    Error e = error_of(db_, rc);
    sqlite3_finalize(stmt);
    return fail(std::move(e));
  }
  // Text holding only spaces or comments compiles without an error but yields no statement.
  if (!stmt) return fail("empty statement");
  return Stmt(this, std::string(sql), stmt);
}

void Db::give_back(std::string sql, sqlite3_stmt* stmt) {
  // Two borrowers of the same text: keep one prepared copy.
  auto it = std::find_if(cache_.begin(), cache_.end(), [&](const Entry& e) { return e.sql == sql; });
  if (it != cache_.end()) {
    sqlite3_finalize(stmt);
    return;
  }
  // Statements return to the back, so the front is the one unused longest. In a full cache of A, B
  // and C, using A again makes B the next to go.
  if (cache_.size() >= CACHE_SIZE) {
    sqlite3_finalize(cache_.front().stmt);
    cache_.erase(cache_.begin());
  }
  cache_.push_back(Entry{std::move(sql), stmt});
}

// Autocommit is off between BEGIN and the matching COMMIT or ROLLBACK.
bool Db::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// Counts the rows of the latest INSERT, UPDATE or DELETE; a SELECT in between leaves the number as
// it was.
int64_t Db::changes() const { return sqlite3_changes64(db_); }

std::string Db::last_error() const { return sqlite3_errmsg(db_); }

void Db::busy_timeout(int ms) { sqlite3_busy_timeout(db_, ms); }

}  // namespace sqlite

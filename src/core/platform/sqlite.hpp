#pragma once
// A small RAII wrapper over the SQLite C API: a connection with a cache of prepared statements.
// A connection is used by one thread at a time.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_blob;

namespace sqlite {

class Db;

// A prepared statement borrowed from its connection's cache. Binding indexes start at 1, column
// indexes at 0. When the Stmt ends, the statement is reset and goes back to the cache.
class Stmt {
 public:
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&&) = delete;
  Stmt(const Stmt&) = delete;
  ~Stmt();

  Stmt& bind(int index, int64_t value);
  Stmt& bind(int index, std::string_view text);
  Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  // Binds the text without a copy: it must stay as it is until this Stmt ends (which clears the
  // bindings). For long texts, which a copy would cost as much as their write.
  Stmt& bind_in_place(int index, std::string_view text);
  Stmt& bind_null(int index);

  // Runs to the next row: true when a row is ready, false when done; SQLite's error otherwise.
  Result<bool> step();
  // Runs a statement that returns no rows (or ignores them) to its end.
  Status run();

  // Column readers that insist on the SQL type: a column of another type (null included) is an
  // error "invalid column type {type} at index {i}".
  Result<int64_t> int64(int column) const;
  Result<std::string> text(int column) const;
  // The same without a copy; valid until the next step or the end of the Stmt.
  Result<std::string_view> text_view(int column) const;
  // The column's SQL type name ("INTEGER", "REAL", "TEXT", "BLOB", "NULL").
  std::string type_name(int column) const;

 private:
  friend class Db;
  Stmt(Db* db, std::string sql, sqlite3_stmt* stmt) : db_(db), sql_(std::move(sql)), stmt_(stmt) {}
  Db* db_;
  std::string sql_;
  sqlite3_stmt* stmt_;
  Status bind_status_;  // the first binding error, reported by step()
};

class Db {
 public:
  // Statements kept prepared per connection.
  static constexpr std::size_t CACHE_SIZE = 16;

  // Opens (creating) a database file read-write, URI names allowed, without SQLite's own mutex.
  static Result<Db> open(const std::filesystem::path& path);

  Db(Db&& other) noexcept;
  Db& operator=(Db&& other) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  // Runs one or more statements without results.
  Status exec(std::string_view sql);
  // A prepared statement from the cache, or newly prepared.
  Result<Stmt> prepare(std::string_view sql);
  // True while a transaction is open on this connection.
  bool in_transaction() const;
  // Rows changed by the last statement.
  int64_t changes() const;
  // The connection's last error message.
  std::string last_error() const;
  // Sets the busy timeout in milliseconds.
  void busy_timeout(int ms);
  sqlite3* raw() const { return db_; }
  // Number of statements currently kept in the cache.
  std::size_t cached() const { return cache_.size(); }
  // Statements run on this connection since it opened (prepared or taken from the cache, and
  // exec calls); tests count queries with it.
  uint64_t statements() const { return statements_; }

 private:
  friend class Stmt;
  explicit Db(sqlite3* db) : db_(db) {}
  void give_back(std::string sql, sqlite3_stmt* stmt);
  void close();

  sqlite3* db_ = nullptr;
  struct Entry {
    std::string sql;
    sqlite3_stmt* stmt;
  };
  std::vector<Entry> cache_;  // most recently used last
  uint64_t statements_ = 0;
};

// The byte size of one text or blob column in rows of a table, read from each row's header
// without loading the value: one handle, moved from row to row. Used like a statement: on the
// connection's thread, ended before the connection.
class ColumnSize {
 public:
  ColumnSize(Db& db, std::string table, std::string column)
      : db_(db), table_(std::move(table)), column_(std::move(column)) {}
  ~ColumnSize();
  ColumnSize(const ColumnSize&) = delete;
  ColumnSize& operator=(const ColumnSize&) = delete;
  // The size of the value in the row with that rowid; none when there is no such row or the
  // value is neither text nor blob.
  std::optional<std::size_t> of(int64_t rowid);

 private:
  Db& db_;
  std::string table_, column_;
  sqlite3_blob* blob_ = nullptr;
};

// SQLite's error for a result code on a connection: its message, as SQLite words it.
Error error_of(sqlite3* db, int code);

}  // namespace sqlite

#pragma once
// Sets the pictures' creation times of a generated library: the store stamps a picture when it
// is added, so a library spread over days is dated afterwards, in its database file directly.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Each (picture id, creation time in ms) of `created` written into the database `db_file`, in one
// transaction.
inline void set_images_created(const std::filesystem::path& db_file,
                               const std::vector<std::pair<std::string, int64_t>>& created) {
  sqlite3* db = nullptr;
  sqlite3_open(db_file.c_str(), &db);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "UPDATE images SET created = ?1 WHERE id = ?2", -1, &st, nullptr);
  for (const auto& [id, at] : created) {
    sqlite3_bind_int64(st, 1, at);
    sqlite3_bind_text(st, 2, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace bench

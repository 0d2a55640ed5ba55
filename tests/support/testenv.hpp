#pragma once
// Test helpers: temporary folders, environment changes undone at scope end, child processes.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/sqlite.hpp"
#include "store/store.hpp"

namespace testenv {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary directory, removed with its content at scope end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Sets (or with nullopt unsets) an environment variable until scope end.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A whole private environment: HOME, XDG_* and MORAVEL_DATA under one temporary folder,
// MORAVEL_NO_LINK=1 and MORAVEL_KEYCHAIN=file.
class Sandbox {
 public:
  Sandbox();
  const fs::path& root() const { return dir_.path(); }
  fs::path data() const { return dir_.path() / "data"; }
  fs::path home() const { return dir_.path() / "home"; }

 private:
  TempDir dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

struct ProcessResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  std::string out;
  std::string err;
};

// Runs a program with an argument vector (no shell), feeding `input` to its standard input.
// Extra environment entries are added to (or replace) the current environment.
ProcessResult run(const std::vector<std::string>& argv, const std::string& input = "",
                  const std::map<std::string, std::string>& extra_env = {}, int timeout_s = 60);

// The moravel executable under test.
std::string moravel_exe();
// Writes bytes to a file, creating parent folders.
void write_file(const fs::path& p, const std::string& bytes);
std::string read_file(const fs::path& p);

// The store in dir, opened (throws when it cannot be).
store::Store open_store(const fs::path& dir);
// A second, raw connection on the store's database in dir, for looking under the store.
sqlite::Db raw_db(const fs::path& dir);
// The integer in the first column of the first row of sql (a test failure when there is none).
int64_t query_int(sqlite::Db& db, const std::string& sql);

// The PNG with a text chunk after its header, correctly checksummed: a decode and re-encode drops
// it, so a file that still holds it was never re-encoded.
std::string with_text_chunk(const std::string& png);

}  // namespace testenv

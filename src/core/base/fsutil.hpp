#pragma once
// File helpers: whole-file reads, atomic writes, directories with modes.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace fsutil {

namespace fs = std::filesystem;

// A file descriptor closed with the object (none: -1).
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Reads a whole file; the error names the path with the system's reason as cause.
Result<std::string> read_file(const fs::path& path);

// An open regular file: its descriptor (owned by the caller), size and modification time.
struct RegularFile {
  int fd = -1;
  uint64_t size = 0;
  int64_t mtime_ms = 0;
};
// Whether a symbolic link at a path's last component is followed.
enum class Links { Followed, NotFollowed };
// The reason given for a symbolic link that is not followed.
inline constexpr std::string_view SYMLINK_REFUSED = "symbolic link, not followed";
// Opens a regular file for reading without blocking: a folder, FIFO, socket or device fails with
// "not a regular file" (opening a FIFO never waits for a writer), and with Links::NotFollowed a
// symbolic link with SYMLINK_REFUSED. Errors name the path ("reading {}") with the reason as cause.
Result<RegularFile> open_regular(const fs::path& path, Links links = Links::Followed);
// The same for the entry `name` of an open folder, never following a link; errors name `shown`.
Result<RegularFile> open_regular_at(int dir_fd, const std::string& name, const fs::path& shown);
// Reads a whole regular file of at most max_bytes; a larger one fails with
// "too large ({} bytes, at most {})", a file that is no regular file as open_regular does.
Result<std::string> read_regular_file(const fs::path& path, uint64_t max_bytes, Links links = Links::Followed);
// Reads the whole of a file opened by open_regular (closing it); errors name `shown`.
Result<std::string> read_regular(const RegularFile& f, uint64_t max_bytes, const fs::path& shown);
// Writes bytes to a temporary file beside path, flushes it and renames it over path, so a reader
// sees either the old file or the new one. The new file gets `mode` (or the old file's mode when
// keep_mode is set and the file exists).
Status write_file_atomic(const fs::path& path, std::string_view bytes, unsigned mode = 0644, bool keep_mode = false);
// The same through the named temporary file `tmp` (beside path; a leftover file of that name is
// replaced). Where another program expects that name.
Status write_file_atomic_via(const fs::path& path, const fs::path& tmp, std::string_view bytes, unsigned mode = 0644,
                             bool keep_mode = false);
// write_file_atomic, except that when the folder refuses a new file (no write permission, a
// read-only mount) an existing regular file at path is truncated and written in place, as a plain
// write would be; a failure there can leave a partial file.
Status write_file_replacing(const fs::path& path, std::string_view bytes, unsigned mode = 0644, bool keep_mode = false);
// Creates dir and its missing parents; a directory created here gets `mode`.
Status make_dirs(const fs::path& dir, unsigned mode = 0700);
// The system's message for errno.
std::string errno_text(int err);
// The home directory ($HOME, else the password database); none when neither gives one.
std::optional<fs::path> home_dir();
// A non-empty, valid UTF-8 environment variable.
std::optional<std::string> env(const char* name);
// The path of the running executable.
std::optional<fs::path> current_exe();

}  // namespace fsutil

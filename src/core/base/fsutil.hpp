#pragma once
// File helpers: whole-file reads, atomic writes, directories with modes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace fsutil {

namespace fs = std::filesystem;

// Reads a whole file; the error names the path with the system's reason as cause.
Result<std::string> read_file(const fs::path& path);
// Writes bytes to a temporary file beside path, flushes it and renames it over path, so a reader
// sees either the old file or the new one. The new file gets `mode` (or the old file's mode when
// keep_mode is set and the file exists).
Status write_file_atomic(const fs::path& path, std::string_view bytes, unsigned mode = 0644,
                         bool keep_mode = false);
// The same through the named temporary file `tmp` (beside path; a leftover file of that name is
// replaced). Where another program expects that name.
Status write_file_atomic_via(const fs::path& path, const fs::path& tmp, std::string_view bytes,
                             unsigned mode = 0644, bool keep_mode = false);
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

/*
 * Wraps POSIX calls for reading, replacing and creating files, turning errno into errors that
 * mostly carry the path. Bounded reads open without blocking, check through the descriptor that
 * the target is a regular file, then hand that descriptor to a reader that closes it on success
 * and failure alike. Replacing writes meet in one routine: fill a temporary file, flush it, rename
 * it over the target. One variant falls back to overwriting the existing file when the temporary
 * file cannot be created. The remaining helpers look up the environment, the home directory and
 * the running program.
 */
#include "base/fsutil.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/ids.hpp"
#include "base/text.hpp"

namespace fsutil {

namespace {
// Declared ahead because the public writers above the definitions call them. folder_refused is an
// output that is written only when creating the temporary file fails, so a caller that passes it
// sets it to false first.
Status write_file_atomic_impl(const fs::path& path, std::string_view bytes, unsigned mode, bool keep_mode,
                              bool* folder_refused);
Status write_file_atomic_via_impl(const fs::path& path, const fs::path& tmp, std::string_view bytes, unsigned mode,
                                  bool keep_mode, bool* folder_refused);
}  // namespace

std::string errno_text(int err) {
  char buf[256];
  // This relies on the GNU strerror_r, which returns the message pointer. That text may lie
  // outside buf, so the returned pointer is formatted and not the buffer.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return fmt::format("{} (os error {})", msg, err);
}

Result<std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error(errno_text(errno)).context(fmt::format("reading {}", path.string())));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may overwrite errno, so the reason is saved before the descriptor is released.
      int e = errno;
      ::close(fd);
      return fail(Error(errno_text(e)).context(fmt::format("reading {}", path.string())));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {

// The regular file behind a descriptor just opened (or the failure to open it, with its errno).
Result<RegularFile> regular_from(int fd, int open_errno, const fs::path& path) {
  auto where = [&](std::string why) {
    return fail(Error(std::move(why)).context(fmt::format("reading {}", path.string())));
  };
  if (fd < 0) return where(open_errno == ELOOP ? std::string(SYMLINK_REFUSED) : errno_text(open_errno));
  struct stat st {};
  // The type is checked on the open descriptor and not on the path, so the answer concerns the
  // very file that will be read, even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return where(errno_text(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return where("not a regular file");
  }
  // O_NONBLOCK was needed only to get through open; once the file is known to be regular, the flag
  // is cleared and the other status flags stay as they were.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  RegularFile f;
  f.fd = fd;
  f.size = static_cast<uint64_t>(st.st_size);
  // Nanoseconds are cut down to whole milliseconds: 12 s and 345678901 ns give 12345.
  f.mtime_ms = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  return f;
}

}  // namespace

Result<RegularFile> open_regular(const fs::path& path, Links links) {
  // O_NONBLOCK: opening a FIFO for reading returns at once instead of waiting for a writer; it
  // changes nothing for a regular file.
  const int nofollow = links == Links::NotFollowed ? O_NOFOLLOW : 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | nofollow);
  // errno is taken straight after open, before another call can change it; regular_from looks at
  // it only when fd is negative.
  return regular_from(fd, errno, path);
}

Result<RegularFile> open_regular_at(int dir_fd, const std::string& name, const fs::path& shown) {
  int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  return regular_from(fd, errno, shown);
}

Result<std::string> read_regular_file(const fs::path& path, uint64_t max_bytes, Links links) {
  TRY(f, open_regular(path, links));
  return read_regular(f, max_bytes, path);
}

// Takes over f.fd: each way out closes it, so the caller must not use or close the descriptor
// afterwards, even though f is const.
Result<std::string> read_regular(const RegularFile& f, uint64_t max_bytes, const fs::path& path) {
  auto where = [&](std::string why) {
    return fail(Error(std::move(why)).context(fmt::format("reading {}", path.string())));
  };
  // Checked before reserve, so an oversized file costs no allocation. A file of exactly max_bytes
  // passes.
  if (f.size > max_bytes) {
    ::close(f.fd);
    return where(fmt::format("too large ({} bytes, at most {})", f.size, max_bytes));
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(f.size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(f.fd);
      return where(errno_text(e));
    }
    if (n == 0) break;
    // A file that grows while it is read stops at the bound as well.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      ::close(f.fd);
      return where(fmt::format("too large (more than {} bytes)", max_bytes));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(f.fd);
  return out;
}

Status write_file_atomic(const fs::path& path, std::string_view bytes, unsigned mode, bool keep_mode) {
  fs::path tmp = path;
  // += appends to the file name without a separator, so the temporary file stays in the target's
  // folder, as rename cannot cross file systems. Eight characters are the UUID's first group,
  // before its first hyphen.
  tmp += ".tmp-" + ids::new_uuid().substr(0, 8);
  return write_file_atomic_via(path, tmp, bytes, mode, keep_mode);
}

namespace {

// Writes all bytes to fd; 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes) {
  // write may take fewer bytes than offered; done marks where the next call resumes. Empty input
  // makes no call and returns 0.
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Truncates the existing regular file at path and writes bytes into it.
Status write_in_place(const fs::path& path, std::string_view bytes) {
  auto where = [&](int e) { return fail(Error(errno_text(e)).context(fmt::format("writing {}", path.string()))); };
  // O_NONBLOCK: a FIFO without a reader fails at once instead of blocking.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return where(errno);
  struct stat st {};
  // O_TRUNC is left out of the open above so that this check comes before any content is lost.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(Error("not a regular file").context(fmt::format("writing {}", path.string())));
  }
  int e = ::ftruncate(fd, 0) != 0 ? errno : write_all(fd, bytes);
  // The first failure is the one kept: fsync is skipped after an earlier error, while close always
  // runs but reports its own error only if none came before.
  if (e == 0 && ::fsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0) return where(e);
  return {};
}

}  // namespace

Status write_file_replacing(const fs::path& path, std::string_view bytes, unsigned mode, bool keep_mode) {
  bool folder_refused = false;
  auto atomic = write_file_atomic_impl(path, bytes, mode, keep_mode, &folder_refused);
  // Only a refused creation leads to the fallback. Other failures, such as a full disk or a failed
  // rename, return here with the old file untouched.
  if (atomic || !folder_refused) return atomic;
  struct stat st {};
  // Without an existing regular file there is nothing to overwrite, so the first error is
  // returned. stat follows links, so the fallback writes into a link's target, whereas rename
  // replaces the link itself. The fallback applies neither mode nor keep_mode; the file keeps its
  // permissions.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return atomic;
  // The folder takes no new file, but the file itself may be writable: written in place, as a
  // plain write would do. A failure there leaves a partial file, which the atomic path avoids.
  return write_in_place(path, bytes);
}

Status write_file_atomic_via(const fs::path& path, const fs::path& tmp, std::string_view bytes, unsigned mode,
                             bool keep_mode) {
  return write_file_atomic_via_impl(path, tmp, bytes, mode, keep_mode, nullptr);
}

namespace {

Status write_file_atomic_impl(const fs::path& path, std::string_view bytes, unsigned mode, bool keep_mode,
                              bool* folder_refused) {
  fs::path tmp = path;
  tmp += ".tmp-" + ids::new_uuid().substr(0, 8);
  return write_file_atomic_via_impl(path, tmp, bytes, mode, keep_mode, folder_refused);
}

Status write_file_atomic_via_impl(const fs::path& path, const fs::path& tmp, std::string_view bytes, unsigned mode,
                                  bool keep_mode, bool* folder_refused) {
  auto where = [&](int e) { return fail(Error(errno_text(e)).context(fmt::format("writing {}", path.string()))); };
  if (keep_mode) {
    struct stat st {};
    // The mask drops the file type and keeps the permission, set-id and sticky bits. If stat
    // fails, for instance because the file is new, the mode passed in stands.
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  }
  // A leftover of an earlier failed write (or anything planted under that name) is removed, and
  // O_EXCL then never follows a link.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return where(errno);
  // The umask reduces the mode given to open, so fchmod sets it again exactly: with umask 077,
  // 0644 is created as 0600 and then becomes 0644.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    int e = errno;
    // These three codes mean the folder or mount takes no new file; they are what lets
    // write_file_replacing try the file itself.
    if (folder_refused) *folder_refused = e == EACCES || e == EPERM || e == EROFS;
    return where(e);
  }
  ::fchmod(fd, mode);
  if (int e = write_all(fd, bytes); e != 0) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return where(e);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return where(e);
  }
  // Runs only after the data has been flushed, so the final name is not given to content still
  // waiting to be written.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return where(e);
  }
  return {};
}

}  // namespace

Status make_dirs(const fs::path& dir, unsigned mode) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(errno_text(EEXIST));
  }
  fs::path parent = dir.parent_path();
  // Parents are made first: for "a/b/c" the calls create "a", then "a/b", then "a/b/c". The
  // recursion ends at an existing directory, at an empty parent, or at the root, whose parent is
  // itself.
  if (!parent.empty() && parent != dir) {
    auto up = make_dirs(parent, mode);
    if (!up) return up;
  }
  // EEXIST is accepted because another process may have created the name since the first stat; the
  // stat below then makes sure it is a directory.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return fail(errno_text(errno));
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(errno_text(ENOTDIR));
  return {};
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  // Copied because a later change to the environment may invalidate the pointer from getenv.
  std::string s(v);
  if (!text::valid_utf8(s)) return std::nullopt;
  return s;
}

std::optional<fs::path> home_dir() {
  if (auto h = env("HOME")) return fs::path(*h);
  struct passwd pw {};
  struct passwd* res = nullptr;
  char buf[4096];
  // getpwuid_r returns 0 with a null res when the user has no entry, hence both tests. pw_dir
  // points into buf, so the path is built before buf goes out of scope.
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir && *res->pw_dir)
    return fs::path(res->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> current_exe() {
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  // Where /proc is not available the link cannot be read, and the result is none instead of an
  // exception.
  if (ec) return std::nullopt;
  return p;
}

}  // namespace fsutil

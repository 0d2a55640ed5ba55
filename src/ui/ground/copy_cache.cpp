/*
 * Names, seals, reads back and clears out the small copies of pictures. A name carries a
 * fingerprint of the source file's identity, so a changed file leads to another name, and
 * remove_other_copies can then delete the earlier ones. The content carries its own fingerprint:
 * sealed_copy appends it, and bytes from read_kept_copy have to pass unsealed_copy before they
 * count as a picture.
 */
#include "ui/ground/copy_cache.hpp"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

#include "base/fsutil.hpp"
#include "base/ids.hpp"
#include "store/secrets.hpp"

namespace ui::inline ground {

namespace fs = std::filesystem;

namespace {
// Part of every name: a change of the copies' size or format makes new names, so copies of the
// older form are never read as copies of this one.
constexpr std::string_view kForm = "small-2";
// What precedes the fingerprint at the end of a kept copy.
constexpr std::string_view kSeal = "\nmoravel-seal ";
// 14 bytes of marker and 16 hex digits make 30, so a picture of 1000 bytes is kept as 1030. The 16
// must match the length of the fingerprint.
constexpr std::size_t kSealSize = kSeal.size() + 16;
}  // namespace

std::string sealed_copy(std::string_view encoded) {
  std::string out;
  out.reserve(encoded.size() + kSealSize);
  out.append(encoded);
  out.append(kSeal);
  out.append(secrets::fingerprint(encoded));
  return out;
}

// The seal is found by its fixed length from the end, so the picture's own bytes may contain the
// marker. The view returned points into `kept`, which must outlive it.
std::optional<std::string_view> unsealed_copy(std::string_view kept) {
  if (kept.size() <= kSealSize) return std::nullopt;
  const std::string_view encoded = kept.substr(0, kept.size() - kSealSize);
  const std::string_view seal = kept.substr(encoded.size());
  if (!seal.starts_with(kSeal) || seal.substr(kSeal.size()) != secrets::fingerprint(encoded)) return std::nullopt;
  return encoded;
}

// stat follows symbolic links, so a linked picture has the identity of the file it leads to.
std::optional<FileIdentity> file_identity(const fs::path& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino),
                      static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                      static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

std::optional<std::string> read_kept_copy(const fs::path& path) {
  // A copy of at most 1024 x 256 px, even as PNG with transparency, is far below this.
  constexpr off_t kLargest = 8 << 20;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  // Checked on the open descriptor, so the file examined is the one that is read, even if the path
  // is replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLargest) {
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A file that shrank during the read gives none. An empty file gives an empty string, which
    // unsealed_copy then refuses.
    if (got == bytes.size()) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

std::optional<fs::path> copies_folder() {
  if (auto x = fsutil::env("XDG_CACHE_HOME"); x && fs::path(*x).is_absolute())
    return fs::path(*x) / "moravel" / "thumbnails";
  if (auto h = fsutil::home_dir()) return *h / ".cache" / "moravel" / "thumbnails";
  return std::nullopt;
}

std::optional<std::string> small_copy_name(std::string_view id, const FileIdentity& file) {
  if (!ids::is_uuid(id)) return std::nullopt;
  // The separators keep neighbouring numbers apart: 1 and 23 must not read like 12 and 3.
  const std::string facts =
      fmt::format("{}|{}|{}|{}|{}|{}|{}", kForm, id, file.device, file.inode, file.size, file.mtime_s, file.mtime_ns);
  return fmt::format("{}-{}.thumb", id, secrets::fingerprint(facts));
}

// The length is compared first, which keeps the index and the substring below in range. For an id
// of 36 characters it must be 59.
bool is_small_copy_of(std::string_view file_name, std::string_view id) {
  // "{id}-" + 16 hex digits + ".thumb"
  if (file_name.size() != id.size() + 1 + 16 + 6) return false;
  if (!file_name.starts_with(id) || file_name[id.size()] != '-' || !file_name.ends_with(".thumb")) return false;
  const std::string_view hex = file_name.substr(id.size() + 1, 16);
  return std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::size_t remove_other_copies(const fs::path& folder, std::string_view id, std::string_view keep) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name == keep || !is_small_copy_of(name, id)) continue;
    // A separate error code: a failed removal written to `ec` would end the loop and leave the
    // remaining copies.
    std::error_code gone;
    if (fs::remove(it->path(), gone)) ++removed;
  }
  return removed;
}

std::pair<int, int> small_copy_size(int w, int h) {
  w = std::max(w, 1);
  h = std::max(h, 1);
  const double shorter = std::min(w, h), longer = std::max(w, h);
  // The stricter limit wins. 4000 x 3000 is scaled by 256/3000 to 341 x 256; 8000 x 1000 by
  // 1024/8000 to 1024 x 128, below the usual shorter side.
  const double scale = std::min({1.0, kSmallSide / shorter, kSmallLongest / longer});
  if (scale >= 1.0) return {w, h};
  return {std::max(1, static_cast<int>(std::lround(w * scale))), std::max(1, static_cast<int>(std::lround(h * scale)))};
}

}  // namespace ui::inline ground

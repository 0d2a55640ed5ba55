/*
 * Decides where the small copies of pictures lie on disk, what they are named and how large they
 * are. A name joins the picture's id with a fingerprint of its file's identity, so a changed file
 * leads to a new name and a stale copy is no longer found. Since old names stay behind,
 * remove_other_copies clears them by the id and the shape of the name, without knowing the old
 * fingerprints.
 */
#include "ui/photos/copy_cache.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "base/fsutil.hpp"
#include "base/ids.hpp"
#include "store/secrets.hpp"

namespace ui::photos {

namespace fs = std::filesystem;

namespace {
// Part of every name: a change of the copies' size or format makes new names, so copies of the
// older form are never read as copies of this one.
constexpr std::string_view kForm = "small-1";
}  // namespace

std::optional<FileIdentity> file_identity(const fs::path& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileIdentity{static_cast<int64_t>(st.st_dev), static_cast<int64_t>(st.st_ino),
                      static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec),
                      static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

std::optional<fs::path> copies_folder() {
  // A relative XDG_CACHE_HOME counts as unset and falls through to the home folder.
  if (auto x = fsutil::env("XDG_CACHE_HOME"); x && fs::path(*x).is_absolute())
    return fs::path(*x) / "moravel" / "thumbnails";
  if (auto h = fsutil::home_dir()) return *h / ".cache" / "moravel" / "thumbnails";
  return std::nullopt;
}

std::optional<std::string> small_copy_name(std::string_view id, const FileIdentity& file) {
  if (!ids::is_uuid(id)) return std::nullopt;
  const std::string facts =
      fmt::format("{}|{}|{}|{}|{}|{}|{}", kForm, id, file.device, file.inode, file.size, file.mtime_s, file.mtime_ns);
  return fmt::format("{}-{}.thumb", id, secrets::fingerprint(facts));
}

bool is_small_copy_of(std::string_view file_name, std::string_view id) {
  // "{id}-" + 16 hex digits + ".thumb"
  if (file_name.size() != id.size() + 1 + 16 + 6) return false;
  // The length test above keeps this index and the substr below in range: a 36-character id needs
  // a name of exactly 59.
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
    // Separate from the walk's ec, so a file that cannot be removed does not end the loop.
    std::error_code gone;
    if (fs::remove(it->path(), gone)) ++removed;
  }
  return removed;
}

std::pair<int, int> small_copy_size(int w, int h) {
  w = std::max(w, 1);
  h = std::max(h, 1);
  const double shorter = std::min(w, h), longer = std::max(w, h);
  // The stricter limit wins, and 1.0 keeps a small picture from being enlarged.
  const double scale = std::min({1.0, kSmallSide / shorter, kSmallLongest / longer});
  if (scale >= 1.0) return {w, h};
  // At scale 0.01 a side of 20 rounds to 0, hence the floor of 1.
  return {std::max(1, static_cast<int>(std::lround(w * scale))), std::max(1, static_cast<int>(std::lround(h * scale)))};
}

}  // namespace ui::photos

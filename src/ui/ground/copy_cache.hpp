#pragma once
// Where the small copies of pictures are kept and what they are called, without Qt. A small copy
// belongs to one picture file: its name is made from the picture's id and the file's identity
// (device, inode, size and modification time), so a file written anew (strokes burnt in, a newer
// picture received by sync) gets a new copy and the old one is never shown for it. The copies
// live in the user's cache folder, outside the data directory that sync and the export carry.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ui::inline ground {

// What tells one file from another written in its place.
struct FileIdentity {
  int64_t device = 0;
  int64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_s = 0;
  int64_t mtime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path`; none when it cannot be read (missing, no permission) or is
// no regular file.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// The folder of the small copies: "moravel/thumbnails" in $XDG_CACHE_HOME when that is an
// absolute path, else in ~/.cache; none without either.
std::optional<std::filesystem::path> copies_folder();

// The file name of the small copy of a picture file: "{id}-{16 hex digits}.thumb", the digits a
// fingerprint of the identity and of the copy's form. None for an id that is no UUID text (no
// path is built from it).
std::optional<std::string> small_copy_name(std::string_view id, const FileIdentity& file);

// Whether `file_name` is the name of a small copy of the picture `id` (of any of its files).
bool is_small_copy_of(std::string_view file_name, std::string_view id);

// Removes from `folder` every small copy of the picture `id` but the one named `keep`; returns
// how many went. Errors are ignored: the folder is only a cache.
std::size_t remove_other_copies(const std::filesystem::path& folder, std::string_view id, std::string_view keep);

// A small copy as it is kept: the encoded picture followed by a seal, a fingerprint of the
// picture's bytes. A copy cut short or written over in part still decodes, as a picture grey or
// blotched in places; its seal no longer matches, and it is made again.
std::string sealed_copy(std::string_view encoded);
// The encoded picture of a kept copy; none when the seal is missing or does not match.
std::optional<std::string_view> unsealed_copy(std::string_view kept);
// The bytes of the kept copy at `path`; none when it cannot be read, is no regular file, is a
// symbolic link or is larger than any copy (a sparse file is never read whole).
std::optional<std::string> read_kept_copy(const std::filesystem::path& path);

// The shorter side of a small copy, in pixels: enough for a Photos tile 190 px high and a timeline
// card's 84 x 64 box.
inline constexpr int kSmallSide = 256;
// The longer side of a small copy never exceeds this (a panorama is shrunk further).
inline constexpr int kSmallLongest = 1024;

// The pixel size of the small copy of a w x h picture: shrunk (never enlarged), the aspect kept,
// so that the shorter side is kSmallSide and the longer at most kSmallLongest; each side at
// least 1. A picture already that small keeps its size.
std::pair<int, int> small_copy_size(int w, int h);

}  // namespace ui::inline ground

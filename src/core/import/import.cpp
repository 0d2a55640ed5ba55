// The import driver: recognises the program's own export, otherwise gathers the importable
// entries of a folder, zip archive or file and hands each to the reader of its kind.
#include "import/import.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "import/export.hpp"
#include "base/fsutil.hpp"
#include "base/ids.hpp"
#include "store/store.hpp"
#include "base/text.hpp"

namespace import {

namespace {

constexpr std::string_view OWN_DOC = "moravel-export.json";

// Bytes of Markdown files read ahead of one write group, at most (one file larger than this
// makes a group of its own).
constexpr uint64_t GROUP_BYTES = uint64_t{16} << 20;

bool is_zip_name(std::string_view name) { return extension_of(name) == "zip"; }

Error too_large(std::string_view what, uint64_t size, uint64_t limit) {
  return Error(fmt::format("{} is too large to import ({} bytes unpacked, at most {})", what, size, limit));
}

Error too_much(uint64_t limit) { return Error(fmt::format("too much to import: more than {} bytes unpacked", limit)); }

// A zip archive read from its open file: entries are unpacked one at a time, never all at once.
class ZipReader {
 public:
  // `label` names the archive in the messages of its entries.
  static Result<ZipReader> open(const fs::path& p, std::string label) {
    auto file = fsutil::open_regular(p);
    if (!file) return fail(fs_cause(file.error()));
    int err = 0;
    ZipReader z;
    z.label_ = std::move(label);
    // The reader gives only its error's code; the system's part comes from errno, which must not
    // be an earlier call's.
    errno = 0;
    z.za_ = zip_fdopen(file->fd, 0, &err);  // owns the descriptor once it succeeds
    if (!z.za_) {
      const int sys = errno;
      ::close(file->fd);
      zip_error_t e;
      zip_error_init_with_code(&e, err);
      std::string message = zip_error_strerror(&e);
      if (auto colon = message.rfind(": "); sys == 0 && zip_error_system_type(&e) == ZIP_ET_SYS && colon != std::string::npos)
        message.resize(colon);
      zip_error_fini(&e);
      return fail(Error(std::move(message)));
    }
    return z;
  }
  ZipReader(ZipReader&& o) noexcept : za_(o.za_), label_(std::move(o.label_)) { o.za_ = nullptr; }
  ZipReader& operator=(ZipReader&&) = delete;
  ~ZipReader() {
    if (za_) zip_discard(za_);
  }

  zip_uint64_t count() const { return static_cast<zip_uint64_t>(zip_get_num_entries(za_, 0)); }
  Result<std::string> name(zip_uint64_t i) const {
    const char* n = zip_get_name(za_, i, ZIP_FL_ENC_GUESS);
    if (!n) return fail(error(zip_strerror(za_)));
    return text::sanitize_utf8(n);
  }
  std::optional<zip_uint64_t> locate(std::string_view name) const {
    zip_int64_t i = zip_name_locate(za_, std::string(name).c_str(), ZIP_FL_ENC_GUESS);
    if (i < 0) return std::nullopt;
    return static_cast<zip_uint64_t>(i);
  }
  bool is_symlink(zip_uint64_t i) const {
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    if (zip_file_get_external_attributes(za_, i, 0, &opsys, &attr) != 0) return false;
    return opsys == ZIP_OPSYS_UNIX && ((attr >> 16) & S_IFMT) == S_IFLNK;
  }
  // Fails, with the archive reader's message, when the entry cannot be opened for reading
  // (encrypted, an unsupported compression method, a broken local header).
  Status check_open(zip_uint64_t i) const {
    zip_file_t* f = zip_fopen_index(za_, i, 0);
    if (!f) return fail(error(zip_strerror(za_)));
    zip_fclose(f);
    return {};
  }
  // The size the central directory declares for the entry (unpacked).
  Result<uint64_t> declared_size(zip_uint64_t i) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za_, i, 0, &st) != 0) return fail(error(zip_strerror(za_)));
    if (!(st.valid & ZIP_STAT_SIZE)) return fail("zip entry without a size");
    return static_cast<uint64_t>(st.size);
  }
  // Unpacks the entry, handing its bytes to `sink` (when given) chunk by chunk; the CRC is
  // checked at the last byte. The declared size does not bind the unpacker, so reading stops one
  // chunk past `cap` and the result is then larger than cap: the caller refuses it.
  Result<uint64_t> stream(zip_uint64_t i, uint64_t cap, std::string* sink) const {
    zip_file_t* f = zip_fopen_index(za_, i, 0);
    if (!f) return fail(error(zip_strerror(za_)));
    char buf[65536];
    uint64_t total = 0;
    for (;;) {
      zip_int64_t n = zip_fread(f, buf, sizeof buf);
      if (n < 0) {
        Error e = error(zip_file_strerror(f));
        zip_fclose(f);
        return fail(std::move(e));
      }
      if (n == 0) break;
      total += static_cast<uint64_t>(n);
      if (total > cap) {
        zip_fclose(f);
        return total;
      }
      if (sink) sink->append(buf, static_cast<std::size_t>(n));
    }
    if (zip_fclose(f) != 0) return fail(error(zip_strerror(za_)));
    return total;
  }
  // The entry's whole contents, which must not be larger than `size` (its declared or verified
  // size): a larger entry fails before more than one chunk past it is held.
  Result<std::string> read(zip_uint64_t i, uint64_t size) const {
    std::string out;
    out.reserve(static_cast<std::size_t>(size));
    TRY(got, stream(i, size, &out));
    if (got > size) return fail(error("zip entry larger than it declares"));
    return out;
  }

 private:
  ZipReader() = default;
  // The reader's message about an entry, with the archive it is in.
  Error error(std::string_view message) const { return Error(fmt::format("{} (in {})", message, label_)); }
  zip_t* za_ = nullptr;
  std::string label_;
};

// Where the bytes of one importable entry are: a file, or an entry of a zip archive.
struct Source {
  std::optional<int64_t> modified;  // only for files found by the folder walk
  std::string name;
  fs::path file;                        // a file, when zip is npos
  std::size_t zip = std::string::npos;  // else the archive, by its place in Collection::zips
  zip_uint64_t index = 0;               // and the entry in it
  uint64_t size = 0;                    // the file's size, or the entry's declared size
  // Why the entry cannot be read (an archive that does not open, an entry that does not unpack
  // or fails its CRC, a file that cannot be read): it is named in the report and the rest is read.
  std::optional<Error> damage;
};

// An Evernote file on disk is read as a stream, whatever its size; an archive's entry is unpacked.
bool streamed(const Source& src) { return src.zip == std::string::npos && extension_of(src.name) == "enex"; }

bool in_items_folder(std::string_view name) {
  return text::starts_with(name, "Items/") || name.find("/Items/") != std::string_view::npos;
}

// True when the JSON value is a Standard Notes backup holding at least one note.
bool holds_standard_notes(const json::Value& v) {
  const json::Value* items = v.is_object() ? v.find("items") : nullptr;
  if (!items || !items->is_array()) return false;
  for (const auto& item : items->items) {
    const json::Value* ct = item.is_object() ? item.find("content_type") : nullptr;
    if (ct && ct->is_string() && ct->string == "Note") return true;
  }
  return false;
}

// The folder part of an entry name ("" at the top).
std::string_view dir_of(std::string_view name) {
  auto slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
}

// What the JSON documents of one path say about the other entries beside them.
struct Beside {
  bool standard_notes = false;  // a Standard Notes backup: its "Items" folder repeats it
  // Simplenote exports, by archive (npos: the folder) and the export's own folder (the one that
  // holds "source/notes.json"): the ".txt" copies of the notes there, and "trash/", repeat it.
  std::set<std::pair<std::size_t, std::string>> simplenote;
  // Folders holding Google Keep notes, whose "Labels.txt" lists label names, not a note.
  std::set<std::pair<std::size_t, std::string>> keep;
};

// Looks at one JSON or text entry for what it says about the others.
void look_beside(const Source& src, std::string_view bytes, Beside& found) {
  const bool sn = !found.standard_notes && bytes.find("\"items\"") != std::string_view::npos;
  const bool simplenote = bytes.find("\"activeNotes\"") != std::string_view::npos;
  const bool keep =
      bytes.find("\"textContent\"") != std::string_view::npos || bytes.find("\"listContent\"") != std::string_view::npos;
  if (!sn && !simplenote && !keep && bytes.find("\\u") == std::string_view::npos) return;
  auto v = json::parse(bytes);
  if (!v || !v->is_object()) return;
  if (holds_standard_notes(*v)) found.standard_notes = true;
  if (v->find("items")) return;
  std::string dir(dir_of(src.name));
  if (v->find("activeNotes")) {
    // Simplenote's export writes its document as "source/notes.json", the copies beside "source".
    const bool own_place = text::ends_with(src.name, "/notes.json") && (dir == "source" || text::ends_with(dir, "/source"));
    if (own_place) found.simplenote.insert({src.zip, dir.substr(0, dir.size() == 6 ? 0 : dir.size() - 7)});
  } else if (v->find("textContent") || v->find("listContent")) {
    found.keep.insert({src.zip, dir});
  }
}

// True for an entry that only repeats another export's notes, or lists labels.
bool repeats_beside(const Source& src, const Beside& found) {
  if (found.standard_notes && in_items_folder(src.name)) return true;
  const std::string dir(dir_of(src.name));
  const std::string_view file = std::string_view(src.name).substr(dir.empty() ? 0 : dir.size() + 1);
  if (file == "Labels.txt" && found.keep.contains({src.zip, dir})) return true;
  for (const auto& [zip, root] : found.simplenote) {
    if (zip != src.zip) continue;
    if (dir == root && extension_of(src.name) == "txt") return true;
    const std::string trash = root.empty() ? "trash/" : root + "/trash/";
    if (text::starts_with(src.name, trash)) return true;
  }
  return false;
}

// True for a name with a ".." part, or an absolute one: a zip entry that would land outside the
// folder the archive is unpacked in.
bool climbs_out(std::string_view name) {
  if (name.starts_with("/") || name.starts_with("\\")) return true;
  std::size_t start = 0;
  while (start <= name.size()) {
    auto end = name.find_first_of("/\\", start);
    if (name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

bool importable_extension(std::string_view name) {
  std::string ext = extension_of(name);
  return name.find('.') != std::string_view::npos &&
         (ext == "md" || ext == "txt" || ext == "json" || ext == "enex" || ext == "markdown");
}

// The entries of one path, found without reading them, checked against the limits before any
// is read, then read one at a time: memory holds one entry, not the whole import.
class Collection {
 public:
  explicit Collection(const Limits& limits) : limits_(limits) {}

  // Lists the entries of a folder, a zip archive or a single file, refusing the path when one
  // entry or their total is larger than the limits allow.
  Status add_path(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return walk(path, "");
    if (is_zip_name(path.string())) return add_zip(path, std::nullopt);
    auto file = fsutil::open_regular(path);
    if (!file) return fail(fs_cause(file.error()));
    ::close(file->fd);
    return add(
        Source{std::nullopt, text::sanitize_utf8(path.filename().string()), path, std::string::npos, 0, file->size});
  }

  // Reads every zip entry once without keeping it, so that an entry larger than it declares is
  // left out before anything is written, and looks at the JSON documents for what they say about
  // the entries beside them (Beside). An entry that does not unpack is marked damaged, not read
  // again. An Evernote file on disk is streamed when it is imported, not read here.
  Result<Beside> verify() {
    Beside found;
    for (auto& src : items) {
      if (src.damage) continue;
      std::string ext = extension_of(src.name);
      bool look = ext == "json" || ext == "txt";
      if (src.zip != std::string::npos) {
        auto zip = reader(src.zip);
        if (!zip) {
          src.damage = zip.error();
          continue;
        }
        std::string bytes;
        auto got = (*zip)->stream(src.index, src.size, look ? &bytes : nullptr);
        if (!got) {
          src.damage = got.error();
          continue;
        }
        if (*got > src.size) {
          src.damage = Error(fmt::format("zip entry larger than it declares (in {})", zip_paths_[src.zip].second));
          continue;
        }
        if (look) look_beside(src, bytes, found);
      } else if (look) {
        auto bytes = fsutil::read_regular_file(src.file, limits_.note_file);
        if (!bytes) {
          src.damage = fs_cause(bytes.error());
          continue;
        }
        look_beside(src, *bytes, found);
      }
    }
    return found;
  }

  // One entry's bytes.
  Result<std::string> read(const Source& src) {
    if (src.damage) return fail(*src.damage);
    if (src.zip != std::string::npos) {
      TRY(zip, reader(src.zip));
      return zip->read(src.index, src.size);
    }
    auto bytes = fsutil::read_regular_file(src.file, limits_.note_file);
    if (!bytes) return fail(fs_cause(bytes.error()));
    // The limits were checked on the listed size: a file holding more (it grew, or it is made as
    // it is read, as the files of /proc are, whose size is 0) is refused for what it is.
    if (bytes->size() > src.size)
      return failf(
          "holds more than the {} bytes its size gives: a file that changes while it is read "
          "(such as those of /proc) is not imported",
          src.size);
    return bytes;
  }

  std::vector<Source> items;

 private:
  Status add(Source src) {
    if (src.size > limits_.note_file && !streamed(src)) {
      // An entry of an archive is unpacked whole: one too large costs that entry only.
      if (src.zip == std::string::npos) return fail(too_large(src.name, src.size, limits_.note_file));
      src.damage = Error(fmt::format("too large to import ({} bytes unpacked, at most {}) (in {})", src.size,
                                     limits_.note_file, zip_paths_[src.zip].second));
      items.push_back(std::move(src));
      return {};
    }
    total_ += src.size;
    if (total_ > limits_.total) return fail(too_much(limits_.total));
    items.push_back(std::move(src));
    return {};
  }

  // The importable entries of an archive; one that cannot be opened for reading (encrypted, an
  // unknown method, a broken header) is listed as damaged. An archive found in a folder (`in_folder`
  // is its relative name there) that does not open at all is one damaged entry of the folder; the
  // archive given itself fails the import.
  Status add_zip(const fs::path& p, std::optional<std::string> in_folder) {
    const std::string archive = in_folder ? *in_folder : text::sanitize_utf8(p.filename().string());
    auto opened = ZipReader::open(p, archive);
    if (!opened) {
      if (!in_folder) return fail(opened.error());
      Source src{std::nullopt, std::move(*in_folder), p};
      src.damage = opened.error();
      items.push_back(std::move(src));
      return {};
    }
    const ZipReader& zip = *opened;
    std::size_t at = zip_paths_.size();
    zip_paths_.push_back({p, archive});
    for (zip_uint64_t i = 0; i < zip.count(); ++i) {
      TRY(name, zip.name(i));
      if (name.empty() || name.back() == '/' || name.back() == '\\') continue;
      if (zip.is_symlink(i)) continue;
      if (climbs_out(name)) {
        if (!importable_extension(name)) continue;
        Source src{std::nullopt, std::move(name), {}, at, i, 0};
        src.damage = Error(fmt::format("its name leads out of the folder of {}: not imported", archive));
        items.push_back(std::move(src));
        continue;
      }
      if (!is_importable(name)) continue;
      if (auto open = zip.check_open(i); !open) {
        Source src{std::nullopt, std::move(name), {}, at, i, 0};
        src.damage = open.error();
        items.push_back(std::move(src));
        continue;
      }
      TRY(size, zip.declared_size(i));
      TRYV(add(Source{std::nullopt, std::move(name), {}, at, i, size}));
    }
    return {};
  }

  // Depth-first walk without following links; a folder's contents come right after it, in name order.
  Status walk(const fs::path& dir, const std::string& rel_dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
      const int err = errno;
      // The folder given must be readable; one inside it that is not is named in the report,
      // unless it is hidden, like everything in it.
      if (rel_dir.empty()) return fail(Error(fsutil::errno_text(err)));
      std::string rel = rel_dir.substr(0, rel_dir.size() - 1);
      if (is_importable(rel + "/x.md")) {
        Source src{std::nullopt, std::move(rel), dir};
        src.damage = Error(fmt::format("folder not read: {}", fsutil::errno_text(err)));
        items.push_back(std::move(src));
      }
      return {};
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(std::move(n));
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      fs::path p = dir / n;
      std::string rel = rel_dir + text::sanitize_utf8(n);
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        TRYV(walk(p, rel + "/"));
        continue;
      }
      std::replace(rel.begin(), rel.end(), '\\', '/');
      if (!S_ISREG(st.st_mode)) {
        // A pipe, socket or device named as a note is named in the report; links are passed over.
        if (!S_ISLNK(st.st_mode) && is_importable(rel)) {
          Source src{std::nullopt, std::move(rel), p};
          src.damage = Error("not a regular file (a pipe, socket or device): not imported");
          items.push_back(std::move(src));
        }
        continue;
      }
      if (is_zip_name(p.string())) {
        TRYV(add_zip(p, rel));
        continue;
      }
      if (!is_importable(rel)) continue;
      int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
      TRYV(add(Source{mtime, std::move(rel), p, std::string::npos, 0, static_cast<uint64_t>(st.st_size)}));
    }
    return {};
  }

  // The archive of an entry, opened again when the entry before came from another one: one
  // archive is open at a time, however many a folder holds.
  Result<ZipReader*> reader(std::size_t at) {
    if (!open_ || open_at_ != at) {
      open_.reset();
      TRY(zip, ZipReader::open(zip_paths_[at].first, zip_paths_[at].second));
      open_ = std::make_unique<ZipReader>(std::move(zip));
      open_at_ = at;
    }
    return open_.get();
  }

  Limits limits_;
  uint64_t total_ = 0;
  std::vector<std::pair<fs::path, std::string>> zip_paths_;  // each archive and its name
  std::unique_ptr<ZipReader> open_;
  std::size_t open_at_ = 0;
};

// Refuses bytes that are no text: a NUL byte, or mostly bytes that are neither UTF-8 nor the
// control characters text holds (an archive, a picture, a program), which as a note would be
// a page of replacement characters.
Status check_text(std::string_view b) {
  if (b.find('\0') != std::string_view::npos)
    return fail("not a text file (it holds NUL bytes): not imported");
  std::size_t odd = 0;
  for (std::size_t i = 0; i < b.size();) {
    auto c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1b) ++odd;
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t cp = text::decode_at(b, i, &len);
    if (cp == 0xFFFD && len == 1) ++odd;
    i += len;
  }
  if (odd * 10 > b.size() * 3) return fail("not a text file (mostly bytes that are not UTF-8 text): not imported");
  return {};
}

bool is_folder(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<ImportReport> own_export_report(store::Store& store, std::string_view doc, const import::ImageLookup& images) {
  TRY(counts, import::import_export_lookup(store, doc, images));
  ImportReport report;
  report.add_source("Moravel");
  report.created = counts.created;
  report.updated = counts.written - counts.created;
  report.skipped = counts.unchanged;
  // Each record or picture left out is an entry not read: the import did not take the whole path.
  for (auto& m : counts.skipped) {
    report.stopped.push_back(report.messages.size());
    report.messages.push_back(std::move(m));
  }
  return report;
}

// An unpacked export: the document and "images/{id}.png" files (names that are not ids are left
// out), sizes checked before anything is read; each picture is read when it is applied (one that
// cannot be costs that picture only). No symbolic link inside the folder is followed, "images"
// itself included: a picture linked to a file elsewhere would bring that file into the store and
// on to every device. A picture behind one is named in the report and left out.
Result<ImportReport> import_own_folder(store::Store& store, const fs::path& dir, std::string doc,
                                       const Limits& limits) {
  struct Picture {
    std::string name;
    std::optional<Error> unreadable;
  };
  std::map<std::string, Picture> pictures;
  uint64_t total = doc.size();
  const fs::path images_dir = dir / "images";
  int images_fd = ::open(images_dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const bool images_linked = images_fd < 0 && (errno == ELOOP || errno == ENOTDIR) && [&] {
    struct stat st {};
    return ::lstat(images_dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }();
  const fsutil::Fd images_closer(images_fd);
  if (images_fd >= 0) {
    std::vector<std::string> names;
    if (int listed = ::dup(images_fd); listed >= 0) {
      if (DIR* d = ::fdopendir(listed)) {
        while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
        ::closedir(d);
      } else {
        ::close(listed);
      }
    }
    std::sort(names.begin(), names.end());
    for (const auto& raw : names) {
      std::string n = text::sanitize_utf8(raw);
      if (n.size() < 4 || !text::ends_with(n, ".png")) continue;
      std::string id = n.substr(0, n.size() - 4);
      if (!ids::is_uuid(id)) continue;
      auto file = fsutil::open_regular_at(images_fd, raw, images_dir / raw);
      if (!file) {
        pictures[id] = {raw, fs_cause(file.error())};
        continue;
      }
      ::close(file->fd);
      if (file->size > limits.picture) return fail(too_large(fmt::format("images/{}", n), file->size, limits.picture));
      total += file->size;
      if (total > limits.total) return fail(too_much(limits.total));
      pictures[id] = {raw, std::nullopt};
    }
  }
  auto lookup = [&](const std::string& id) -> Result<std::optional<std::string>> {
    if (images_linked) return fail(fmt::format("images: {}", fsutil::SYMLINK_REFUSED));
    auto it = pictures.find(id);
    if (it == pictures.end()) return std::optional<std::string>();
    if (it->second.unreadable) return fail(*it->second.unreadable);
    const fs::path shown = images_dir / it->second.name;
    auto file = fsutil::open_regular_at(images_fd, it->second.name, shown);
    if (!file) return fail(fs_cause(file.error()));
    auto bytes = fsutil::read_regular(*file, limits.picture, shown);
    if (!bytes) return fail(fs_cause(bytes.error()));
    return std::optional<std::string>(std::move(*bytes));
  };
  return own_export_report(store, doc, lookup);
}

// An export archive: the declared sizes of the document and the pictures are checked before
// anything is read; each picture is unpacked when it is applied (one that cannot be, encrypted
// or failing its CRC, costs that picture only).
Result<ImportReport> import_own_zip(store::Store& store, const ZipReader& zip, zip_uint64_t doc_at,
                                    const Limits& limits) {
  TRY(doc_size, zip.declared_size(doc_at));
  if (doc_size > limits.document) return fail(too_large(OWN_DOC, doc_size, limits.document));
  uint64_t total = doc_size;
  std::map<std::string, std::pair<zip_uint64_t, uint64_t>> pictures;
  for (zip_uint64_t i = 0; i < zip.count(); ++i) {
    TRY(name, zip.name(i));
    if (name.size() < 11 || !text::starts_with(name, "images/") || !text::ends_with(name, ".png")) continue;
    std::string id = name.substr(7, name.size() - 11);
    // Only an id ever names a picture file; anything else in the archive is left out.
    if (!ids::is_uuid(id)) continue;
    TRY(size, zip.declared_size(i));
    if (size > limits.picture) return fail(too_large(name, size, limits.picture));
    total += size;
    if (total > limits.total) return fail(too_much(limits.total));
    pictures[id] = {i, size};
  }
  TRY(doc, zip.read(doc_at, doc_size));
  auto lookup = [&](const std::string& id) -> Result<std::optional<std::string>> {
    auto it = pictures.find(id);
    if (it == pictures.end()) return std::optional<std::string>();
    TRY(bytes, zip.read(it->second.first, it->second.second));
    return std::optional<std::string>(std::move(bytes));
  };
  return own_export_report(store, doc, lookup);
}

}  // namespace

void ImportReport::add_source(std::string_view label) {
  if (std::find(sources.begin(), sources.end(), label) == sources.end()) sources.emplace_back(label);
}

std::string extension_of(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return text::to_lower(name.substr(dot + 1));
}

bool is_importable(std::string_view name) {
  std::size_t start = 0;
  while (start <= name.size()) {
    auto slash = name.find('/', start);
    std::string_view part =
        name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty() && (part.front() == '.' || part == "__MACOSX")) return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return importable_extension(name);
}

void skip_items_folder(std::vector<Entry>& entries) {
  std::erase_if(entries, [](const Entry& e) { return in_items_folder(e.name); });
}

Error fs_cause(const Error& e) { return e.chain().empty() ? e : Error(e.chain().back()); }

Result<ImportReport> import_path(store::Store& store, const fs::path& path, const Limits& limits) {
  // The program's own export comes first: a folder, a zip or the document itself.
  if (is_folder(path)) {
    auto doc = fsutil::read_regular_file(path / OWN_DOC, limits.document, fsutil::Links::NotFollowed);
    if (doc) return import_own_folder(store, path, std::move(*doc), limits);
    // A document that is there but too large, or a link to one elsewhere, is refused; any other
    // failure makes a plain folder.
    const std::string& why = doc.error().chain().back();
    if (why.starts_with("too large")) return fail(fs_cause(doc.error()));
    if (why == fsutil::SYMLINK_REFUSED) return failf("{}: {}", OWN_DOC, why);
  } else if (is_zip_name(path.string())) {
    TRY(zip, ZipReader::open(path, text::sanitize_utf8(path.filename().string())));
    auto at = zip.locate(OWN_DOC);
    // A document entry that cannot even be opened does not make the archive an own export.
    if (at && zip.check_open(*at)) return import_own_zip(store, zip, *at, limits);
  } else if (path.filename() == OWN_DOC) {
    auto doc = fsutil::read_regular_file(path, limits.document);
    if (!doc) return fail(fs_cause(doc.error()));
    return own_export_report(store, *doc, [](const std::string&) { return Result<std::optional<std::string>>(); });
  }

  // Every entry is listed and checked against the limits before any is read or written.
  Collection found(limits);
  TRYV(found.add_path(path));
  auto nothing = [&] { return failf("nothing importable in {}", path.string()); };
  if (found.items.empty()) return nothing();
  TRY(beside, found.verify());
  // The copies another export keeps beside its notes are left out (a Standard Notes backup's
  // "Items", a Simplenote export's ".txt" copies and trash), and so is Google Keep's list of labels.
  std::erase_if(found.items, [&](const Source& s) { return repeats_beside(s, beside); });
  if (found.items.empty()) return nothing();

  ImportReport report;
  auto failed = [&](std::string_view name, const Error& e) {
    report.messages.push_back(fmt::format("{}: {}", name, e.message()));
  };
  auto stopped = [&](std::string_view name, const Error& e) {
    report.stopped.push_back(report.messages.size());
    failed(name, e);
  };
  // Markdown and text files are written in groups (a commit for many notes, not one each). Their
  // bytes are read before the group opens, so the write lock is never held while files are
  // read; a group is written before anything else is reported, so the report keeps the order of
  // the entries.
  std::vector<Entry> markdown;
  uint64_t markdown_bytes = 0;
  auto write_markdown = [&] {
    if (markdown.empty()) return;
    WriteGroup group(store, report);
    for (const auto& entry : markdown) {
      Status r = import_markdown(store, entry, report);
      if (r) r = group.added();
      if (!r) failed(entry.name, r.error());
    }
    if (auto closed = group.close(); !closed) failed(markdown.back().name, closed.error());
    markdown.clear();
    markdown_bytes = 0;
  };
  for (const auto& src : found.items) {
    if (!src.damage && streamed(src)) {
      write_markdown();
      report.add_source("Evernote");
      if (Status r = import_enex_file(store, src.name, src.file, report); !r) stopped(src.name, r.error());
      continue;
    }
    auto bytes = found.read(src);
    if (!bytes) {
      write_markdown();
      stopped(src.name, bytes.error());
      continue;
    }
    Entry entry{src.modified, src.name, std::move(*bytes)};
    std::string ext = extension_of(entry.name);
    std::optional<json::Value> doc;
    if (ext == "json" || ext == "txt") {
      auto v = json::parse(entry.bytes);
      // A text file that holds JSON of no export's shape (a year, a PIN, a quotation) is a note.
      if (v && (ext == "json" || is_json_export(*v))) {
        doc = std::move(*v);
      } else if (!v && ext == "json") {
        // A JSON file that does not parse (cut short, damaged) is not read: named, the import failed.
        write_markdown();
        stopped(src.name, v.error());
        continue;
      }
    }
    if (!doc && ext != "enex") {
      if (auto text = check_text(entry.bytes); !text) {
        write_markdown();
        stopped(src.name, text.error());
        continue;
      }
      markdown_bytes += entry.bytes.size();
      markdown.push_back(std::move(entry));
      if (markdown.size() >= WriteGroup::NOTES || markdown_bytes >= GROUP_BYTES) write_markdown();
      continue;
    }
    write_markdown();
    if (doc) {
      if (Status r = import_json_backup(store, entry, *doc, report); !r) failed(src.name, r.error());
    } else {
      report.add_source("Evernote");
      if (Status r = import_enex(store, entry, report); !r) stopped(src.name, r.error());
    }
  }
  write_markdown();
  return report;
}

}  // namespace import

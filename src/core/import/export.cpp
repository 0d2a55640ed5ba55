#include "import/export.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <memory>
#include <optional>

#include "base/fsutil.hpp"
#include "base/ids.hpp"
#include "base/json.hpp"
#include "platform/images.hpp"
#include "store/store.hpp"
#include "sync/changes.hpp"

namespace import {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DOC_NAME = "moravel-export.json";
// What follows an archive's name in the name of its temporary file, before 8 random hex digits.
constexpr std::string_view kTmpMark = ".tmp-";
constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};
// 1980-01-01 00:00:00 in MS-DOS form: the earliest time a zip entry can carry.
constexpr zip_uint16_t DOS_TIME = 0;
constexpr zip_uint16_t DOS_DATE = (0 << 9) | (1 << 5) | 1;

Error zip_error_of(zip_t* za) { return Error(zip_strerror(za)); }

Error zip_error_code(zip_error_t* err) {
  Error e(zip_error_strerror(err));
  zip_error_fini(err);
  return e;
}

// PNG and JPEG files are compressed already: deflating them again gains nothing.
bool is_compressed_picture(std::string_view head) {
  return head.starts_with(PNG_SIGNATURE) || head.starts_with("\xff\xd8\xff");
}

// The failure that stopped writing an archive, when one of our sources saw it: the file system's
// message, which libzip's own would only paraphrase.
using Failure = std::shared_ptr<std::optional<Error>>;

void note_failure(const Failure& failure, Error e) {
  if (!*failure) *failure = std::move(e);
}

// One picture's entry, read from its file while the archive is written, a chunk at a time: memory
// never holds a whole picture, and only one file is open at a time however many there are.
struct PictureSource {
  fs::path path;
  std::string entry;
  uint64_t size = 0;  // as last seen; the file must still have it when it is read
  uint64_t done = 0;
  int fd = -1;
  Failure failure;
  zip_error_t error;
};

zip_int64_t picture_source(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* p = static_cast<PictureSource*>(user);
  auto failed = [&](int zip_code, int sys) -> zip_int64_t {
    zip_error_set(&p->error, zip_code, sys);
    if (sys != 0) note_failure(p->failure, Error(fmt::format("{}: {}", p->entry, fsutil::errno_text(sys))));
    return -1;
  };
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &p->error);
      if (!st) return -1;
      // Asked again right before the entry is written: a picture rewritten since the listing
      // (by sync, under a new file) is taken as it is now.
      struct stat sb {};
      if (::stat(p->path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode)) p->size = static_cast<uint64_t>(sb.st_size);
      zip_stat_init(st);
      st->size = p->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN: {
      p->fd = ::open(p->path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
      if (p->fd < 0) return failed(ZIP_ER_OPEN, errno);
      struct stat sb {};
      if (::fstat(p->fd, &sb) != 0 || static_cast<uint64_t>(sb.st_size) != p->size) {
        ::close(p->fd);
        p->fd = -1;
        note_failure(p->failure, Error(fmt::format("{}: the file changed while it was exported", p->entry)));
        return failed(ZIP_ER_CHANGED, 0);
      }
      p->done = 0;
      return 0;
    }
    case ZIP_SOURCE_READ: {
      const uint64_t want = std::min<uint64_t>(len, p->size - p->done);
      if (want == 0) return 0;
      for (;;) {
        ssize_t n = ::read(p->fd, data, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(ZIP_ER_READ, errno);
        if (n == 0) {
          note_failure(p->failure, Error(fmt::format("{}: the file changed while it was exported", p->entry)));
          return failed(ZIP_ER_CHANGED, 0);
        }
        p->done += static_cast<uint64_t>(n);
        return n;
      }
    }
    case ZIP_SOURCE_CLOSE:
      if (p->fd >= 0) ::close(p->fd);
      p->fd = -1;
      return 0;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&p->error, data, len);
    case ZIP_SOURCE_FREE:
      if (p->fd >= 0) ::close(p->fd);
      zip_error_fini(&p->error);
      delete p;
      return 0;
    default: zip_error_set(&p->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// The archive's own file: written to a temporary file beside the target and renamed over it when
// libzip commits, so a failure, a full disk or a kill leaves the earlier file whole. A folder that
// takes no new file is refused: writing the earlier archive over in place would destroy it at the
// first failure. The temporary file is locked while it is written, so a later export can tell a
// leftover of a killed one (removed) from one being written.
struct ArchiveTarget {
  fs::path target;
  fs::path tmp;
  int fd = -1;
  Failure failure = std::make_shared<std::optional<Error>>();
  zip_error_t error;
};

zip_int64_t archive_target(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* t = static_cast<ArchiveTarget*>(user);
  auto failed = [&](int zip_code, int sys) -> zip_int64_t {
    zip_error_set(&t->error, zip_code, sys);
    if (sys != 0) note_failure(t->failure, Error(fsutil::errno_text(sys)));
    return -1;
  };
  auto drop_tmp = [&] {
    if (t->fd >= 0) ::close(t->fd);
    t->fd = -1;
    if (!t->tmp.empty()) ::unlink(t->tmp.c_str());
    t->tmp.clear();
  };
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_STAT: {
      // An empty, new archive: nothing of an earlier file is read.
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &t->error);
      if (!st) return -1;
      zip_stat_init(st);
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_REMOVE: return 0;
    case ZIP_SOURCE_SEEK: return zip_source_seek_compute_offset(0, 0, data, len, &t->error) < 0 ? -1 : 0;
    case ZIP_SOURCE_BEGIN_WRITE: {
      t->tmp = t->target;
      t->tmp += std::string(kTmpMark) + ids::new_uuid().substr(0, 8);
      // The archive holds every note, confirmed passwords included: only its owner reads it.
      t->fd = ::open(t->tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (t->fd < 0) {
        const int e = errno;
        t->tmp.clear();
        if (e != EACCES && e != EPERM && e != EROFS) return failed(ZIP_ER_TMPOPEN, e);
        zip_error_set(&t->error, ZIP_ER_TMPOPEN, e);
        note_failure(
            t->failure,
            Error(fmt::format("{} takes no new file ({}): the archive is written beside {} and then "
                              "renamed over it, so an existing archive there is left as it was",
                              t->target.parent_path().string(), fsutil::errno_text(e), t->target.filename().string())));
        return -1;
      }
      ::flock(t->fd, LOCK_EX | LOCK_NB);
      ::fchmod(t->fd, 0600);
      return 0;
    }
    case ZIP_SOURCE_WRITE: {
      const char* at = static_cast<const char*>(data);
      zip_uint64_t left = len;
      while (left > 0) {
        ssize_t n = ::write(t->fd, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed(ZIP_ER_WRITE, errno);
        at += n;
        left -= static_cast<zip_uint64_t>(n);
      }
      return static_cast<zip_int64_t>(len);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &t->error);
      if (!args) return -1;
      if (::lseek(t->fd, args->offset, args->whence) < 0) return failed(ZIP_ER_SEEK, errno);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: {
      off_t at = ::lseek(t->fd, 0, SEEK_CUR);
      if (at < 0) return failed(ZIP_ER_TELL, errno);
      return at;
    }
    case ZIP_SOURCE_COMMIT_WRITE: {
      // Renamed while still open and locked, so no other export takes it for a leftover; the
      // folder is synced too, so that the new name outlives a power cut.
      int e = ::fsync(t->fd) != 0 ? errno : 0;
      if (e == 0 && ::rename(t->tmp.c_str(), t->target.c_str()) != 0) e = errno;
      if (e != 0) {
        drop_tmp();
        return failed(ZIP_ER_WRITE, e);
      }
      t->tmp.clear();
      const int closed = ::close(t->fd);
      t->fd = -1;
      if (closed != 0) return failed(ZIP_ER_WRITE, errno);
      const fs::path folder = t->target.has_parent_path() ? t->target.parent_path() : fs::path(".");
      if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
      return 0;
    }
    case ZIP_SOURCE_ROLLBACK_WRITE: drop_tmp(); return 0;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&t->error, data, len);
    case ZIP_SOURCE_FREE: drop_tmp(); return 0;
    default: zip_error_set(&t->error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

// Gives an added entry its method and the fixed date.
Status finish_entry(zip_t* za, zip_int64_t idx, zip_int32_t method, zip_uint32_t level) {
  auto i = static_cast<zip_uint64_t>(idx);
  // Entries carry mode 0600: unpacked, the notes are readable by their owner only.
  if (zip_set_file_compression(za, i, method, level) != 0 || zip_file_set_dostime(za, i, DOS_TIME, DOS_DATE, 0) != 0 ||
      zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, (S_IFREG | 0600u) << 16) != 0)
    return fail(zip_error_of(za));
  return {};
}

// The export's document and records, read from the store.
Result<Export> read_export(store::Store& store) {
  Export doc;
  TRY(live, store.notes());
  TRY(trashed, store.trash());
  TRY(images, store.all_images());
  doc.notes = std::move(live);
  doc.notes.insert(doc.notes.end(), std::make_move_iterator(trashed.begin()), std::make_move_iterator(trashed.end()));
  doc.images = std::move(images);
  return doc;
}

// Adds every entry of the export to an open, empty archive: each picture whose received file can
// be opened now (read when the archive is written, stored as it is when it is a PNG or JPEG), then
// the document, whose bytes `document` holds until the archive is closed.
Status add_entries(zip_t* za, store::Store& store, const Export& doc, const std::string& document,
                   const Failure& failure) {
  for (const auto& img : doc.images) {
    if (!ids::is_uuid(img.id)) continue;  // no path is built from anything but an id
    fs::path orig = store.image_original_path(img.id);
    auto file = fsutil::open_regular(orig);
    if (!file) continue;  // a missing received file: the record stays, the entry is left out
    char head[8] = {};
    ssize_t got = ::pread(file->fd, head, sizeof head, 0);
    ::close(file->fd);
    if (got < 0) continue;
    const bool stored = is_compressed_picture(std::string_view(head, static_cast<std::size_t>(got)));

    auto* picture = new PictureSource{orig, fmt::format("images/{}.png", img.id), file->size, 0, -1, failure, {}};
    zip_error_init(&picture->error);
    zip_source_t* src = zip_source_function(za, picture_source, picture);
    if (!src) {
      zip_error_fini(&picture->error);
      delete picture;
      return fail(zip_error_of(za));
    }
    zip_int64_t idx = zip_file_add(za, picture->entry.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      zip_source_free(src);
      return fail(zip_error_of(za));
    }
    TRYV(stored ? finish_entry(za, idx, ZIP_CM_STORE, 0) : finish_entry(za, idx, ZIP_CM_DEFLATE, 6));
  }
  zip_source_t* src = zip_source_buffer(za, document.data(), document.size(), 0);
  if (!src) return fail(zip_error_of(za));
  zip_int64_t idx = zip_file_add(za, std::string(DOC_NAME).c_str(), src, ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);
    return fail(zip_error_of(za));
  }
  return finish_entry(za, idx, ZIP_CM_DEFLATE, 6);
}

// Closes the archive, writing it; on failure the archive is discarded and the error is the file
// system's message when one of our sources saw it, else libzip's.
Status close_archive(zip_t* za, const Failure& failure) {
  if (zip_close(za) == 0) return {};
  Error e = *failure ? **failure : zip_error_of(za);
  zip_discard(za);
  return fail(std::move(e));
}

// Removes what killed exports to this target left beside it: temporary files of its name that no
// running export holds locked.
void remove_stale_temporaries(const fs::path& target) {
  const std::string prefix = target.filename().string() + std::string(kTmpMark);
  std::error_code ec;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 8) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat sb {};
    if (::fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(it->path().c_str());
    ::close(fd);
  }
}

}  // namespace

std::string Export::serialize() const {
  json::Writer w(true);
  w.begin_object();
  w.key("moravel_export");
  w.unsigned_(moravel_export);
  w.key("notes");
  w.begin_array();
  for (const auto& n : notes) n.write(w);
  w.end_array();
  w.key("images");
  w.begin_array();
  for (const auto& i : images) i.write(w);
  w.end_array();
  w.end_object();
  return w.take();
}

Result<Export> Export::deserialize(std::string_view text) {
  TRY(v, json::parse(text));
  static constexpr std::array<store::Field, 3> FIELDS{{{"moravel_export", true}, {"notes", true}, {"images", true}}};
  Export out;
  TRYV(store::read_fields(v, "Export", FIELDS, [&](std::size_t i, const json::Value& m) -> Status {
    switch (i) {
      case 0: {
        TRY(version, store::read_u32(m));
        out.moravel_export = version;
        return {};
      }
      case 1: {
        TRY(notes, store::read_note_list(m));
        out.notes = std::move(notes);
        return {};
      }
      default: {
        TRY(images, store::read_image_list(m));
        out.images = std::move(images);
        return {};
      }
    }
  }));
  return out;
}

Result<ArchiveBytes> build_archive(store::Store& store) {
  TRY(doc, read_export(store));
  const std::string document = doc.serialize();

  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!buffer) return fail(zip_error_code(&err));
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, zip_source_free);
  zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
  if (!za) return fail(zip_error_code(&err));  // the source is still only ours: `keep` frees it
  zip_error_fini(&err);
  zip_source_keep(buffer);  // the archive now holds a reference; ours outlives its close

  auto failure = std::make_shared<std::optional<Error>>();
  if (auto added = add_entries(za, store, doc, document, failure); !added) {
    zip_discard(za);
    return fail(added.error());
  }
  TRYV(close_archive(za, failure));

  ArchiveBytes out;
  out.notes = doc.notes.size();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0)
    return fail(Error(zip_error_strerror(zip_source_error(buffer))));
  out.bytes.resize(static_cast<std::size_t>(st.size));
  zip_int64_t n = zip_source_read(buffer, out.bytes.data(), st.size);
  zip_source_close(buffer);
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) return fail("archive buffer could not be read");
  return out;
}

Result<std::size_t> export_archive(store::Store& store, const fs::path& path) {
  TRY(doc, read_export(store));
  const std::string document = doc.serialize();

  ArchiveTarget target;
  target.target = path;
  std::error_code ec;
  // Writing through a symbolic link replaces the file it points to, as an in-place write would.
  if (fs::is_symlink(target.target, ec)) {
    fs::path resolved = fs::canonical(target.target, ec);
    if (!ec) target.target = resolved;
  }
  // A folder or another non-file in the way is refused before anything is written.
  if (struct stat sb{}; ::stat(target.target.c_str(), &sb) == 0 && !S_ISREG(sb.st_mode))
    return fail(Error(fsutil::errno_text(S_ISDIR(sb.st_mode) ? EISDIR : EEXIST)));
  remove_stale_temporaries(target.target);
  zip_error_init(&target.error);

  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* sink = zip_source_function_create(archive_target, &target, &err);
  if (!sink) {
    zip_error_fini(&target.error);
    return fail(zip_error_code(&err));
  }
  zip_t* za = zip_open_from_source(sink, ZIP_TRUNCATE, &err);
  if (!za) {
    zip_source_free(sink);
    zip_error_fini(&target.error);
    return fail(zip_error_code(&err));
  }
  zip_error_fini(&err);

  // The file is created only now, when the archive is closed: entries are written one after the
  // other straight from their files.
  Status written = add_entries(za, store, doc, document, target.failure);
  if (written) {
    written = close_archive(za, target.failure);
  } else {
    zip_discard(za);
  }
  zip_error_fini(&target.error);
  if (!written) return fail(written.error());
  return doc.notes.size();
}

Result<ImportCounts> import_export(store::Store& store, std::string_view document,
                                   const std::map<std::string, std::string>& images) {
  return import_export_lookup(store, document, [&](const std::string& id) -> Result<std::optional<std::string>> {
    auto found = images.find(id);
    if (found == images.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  });
}

namespace {

// How a record of the document is named in the report: its place in its list, from 1, and its
// id when it has one as text.
std::string record_name(std::string_view kind, std::size_t index, const json::Value& record) {
  const json::Value* id = record.is_object() ? record.find("id") : nullptr;
  if (id && id->is_string()) return fmt::format("{} {} {}", kind, index + 1, json::quote(id->string));
  return fmt::format("{} {}", kind, index + 1);
}

// The id of a record that read: only UUID text keeps a note or picture the same on every device
// and may name a picture file.
Status check_id(const std::string& id) {
  if (ids::is_uuid(id)) return {};
  json::Value v;
  v.kind = json::Value::Kind::String;
  v.string = id;
  return failf("invalid value: {}, expected a UUID", v.describe());
}

// The records of one list that read, in order; each one that does not is named in `skipped`.
template <class T, class Read>
Result<std::vector<T>> read_records(const json::Value& list, std::string_view kind, Read read,
                                    std::vector<std::string>& skipped) {
  if (!list.is_array()) return fail(Error(fmt::format("invalid type: {}, expected a sequence", list.describe())));
  std::vector<T> out;
  out.reserve(list.items.size());
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    auto r = read(list.items[i]);
    Status ok = r ? check_id(r->id) : Status(std::unexpected(r.error()));
    if (!ok) {
      skipped.push_back(fmt::format("{}: {}: {}", DOC_NAME, record_name(kind, i, list.items[i]), ok.error().message()));
      continue;
    }
    out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace

Result<ImportCounts> import_export_lookup(store::Store& store, std::string_view document, const ImageLookup& images) {
  // The document must read as a whole; a record in it that does not read is left out and named.
  TRY(v, json::parse(document));
  static constexpr std::array<store::Field, 3> FIELDS{{{"moravel_export", true}, {"notes", true}, {"images", true}}};
  ImportCounts counts;
  std::vector<store::Note> notes;
  std::vector<store::ImageInfo> pictures;
  TRYV(store::read_fields(v, "Export", FIELDS, [&](std::size_t i, const json::Value& m) -> Status {
    switch (i) {
      case 0: {
        TRY(version, store::read_u32(m));
        (void)version;
        return {};
      }
      case 1: {
        TRY(read, read_records<store::Note>(m, "note", store::Note::read_buffered, counts.skipped));
        notes = std::move(read);
        return {};
      }
      default: {
        TRY(read, read_records<store::ImageInfo>(m, "picture", store::ImageInfo::read_buffered, counts.skipped));
        pictures = std::move(read);
        return {};
      }
    }
  }));
  for (const auto& note : notes) {
    bool created = false;
    TRY(wrote, store.merge_note(note, &created));
    if (wrote) {
      ++counts.written;
      if (created) ++counts.created;
    } else {
      ++counts.unchanged;
    }
  }
  for (const auto& img : pictures) {
    const std::string entry = fmt::format("images/{}.png", img.id);
    // One picture at a time, its bytes as read: held only while it is applied. An entry that
    // cannot be read costs that picture only, which is then not stored at all, so that a later
    // import brings it whole.
    auto bytes = images(img.id);
    if (!bytes) {
      counts.skipped.push_back(fmt::format("{}: {}", entry, bytes.error().message()));
      continue;
    }
    std::string_view received = *bytes ? std::string_view(**bytes) : std::string_view();
    TRY(applied, synchro::apply_image_received(store, img, received));
    if (applied.undecodable && !received.starts_with(PNG_SIGNATURE)) {
      // A readable picture of another format (a JPEG under a ".png" name, as other tools write
      // it) is stored as a pasted one is: decoded and kept as PNG.
      auto decoded = images::decode(received);
      if (!decoded) {
        applied.undecodable = std::move(decoded).error().context("unreadable image");
      } else {
        TRY(png, images::encode_png(*decoded));
        TRY(again, synchro::apply_image_received(store, img, png));
        applied = std::move(again);
      }
    }
    if (applied.undecodable) counts.skipped.push_back(fmt::format("{}: {}", entry, applied.undecodable->full()));
  }
  return counts;
}

}  // namespace import

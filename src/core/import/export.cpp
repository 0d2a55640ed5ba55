#include "import/export.hpp"

#include <sys/stat.h>

#include <zip.h>

#include <array>
#include <fstream>
#include <memory>

#include "base/base64.hpp"
#include "base/fsutil.hpp"
#include "base/ids.hpp"
#include "base/json.hpp"
#include "store/store.hpp"
#include "sync/sync.hpp"

namespace synchro {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DOC_NAME = "moravel-export.json";
// 1980-01-01 00:00:00 in MS-DOS form: the earliest time a zip entry can carry.
constexpr zip_uint16_t DOS_TIME = 0;
constexpr zip_uint16_t DOS_DATE = (0 << 9) | (1 << 5) | 1;

Error zip_error_of(zip_t* za) { return Error(zip_strerror(za)); }

Error zip_error_code(zip_error_t* err) {
  Error e(zip_error_strerror(err));
  zip_error_fini(err);
  return e;
}

// The file system's own message (the innermost of the chain): what the user needs to read.
Error fs_cause(const Error& e) { return e.chain().empty() ? e : Error(e.chain().back()); }

// The process's file-creation mask, read without changing it.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

// Adds one deflated entry with the fixed date; the archive copies the bytes.
Status add_entry(zip_t* za, const std::string& name, std::string_view bytes) {
  zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
  if (!src) return fail(zip_error_of(za));
  zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);
    return fail(zip_error_of(za));
  }
  auto i = static_cast<zip_uint64_t>(idx);
  if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 6) != 0 || zip_file_set_dostime(za, i, DOS_TIME, DOS_DATE, 0) != 0)
    return fail(zip_error_of(za));
  return {};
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
  Export doc;
  TRY(live, store.notes());
  TRY(trashed, store.trash());
  TRY(images, store.all_images());
  doc.notes = std::move(live);
  doc.notes.insert(doc.notes.end(), std::make_move_iterator(trashed.begin()), std::make_move_iterator(trashed.end()));
  doc.images = std::move(images);

  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!buffer) return fail(zip_error_code(&err));
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, zip_source_free);
  zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
  if (!za) return fail(zip_error_code(&err));  // the source is still only ours: `keep` frees it
  zip_error_fini(&err);
  zip_source_keep(buffer);  // the archive now holds a reference; ours outlives its close

  // Picture bytes must live until the archive is closed: the sources point into them.
  std::vector<std::string> held;
  held.reserve(doc.images.size() + 1);
  auto abandon = [&](Error e) {
    zip_discard(za);
    return fail(std::move(e));
  };
  for (const auto& img : doc.images) {
    if (!ids::is_uuid(img.id)) continue;  // no path is built from anything but an id
    fs::path orig = store.image_original_path(img.id);
    if (orig.empty()) continue;
    auto bytes = fsutil::read_file(orig);
    if (!bytes) continue;  // a missing received file: the record stays, the entry is left out
    held.push_back(std::move(*bytes));
    if (auto r = add_entry(za, fmt::format("images/{}.png", img.id), held.back()); !r) return abandon(r.error());
  }
  held.push_back(doc.serialize());
  if (auto r = add_entry(za, std::string(DOC_NAME), held.back()); !r) return abandon(r.error());
  if (zip_close(za) != 0) {
    Error e = zip_error_of(za);
    zip_discard(za);
    return fail(std::move(e));
  }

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
  TRY(archive, build_archive(store));
  fs::path target = path;
  std::error_code ec;
  // Writing through a symbolic link replaces the file it points to, as an in-place write would.
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::canonical(target, ec);
    if (!ec) target = resolved;
  }
  unsigned mode = 0666 & ~current_umask();
  if (auto w = fsutil::write_file_replacing(target, archive.bytes, mode, true); !w) return fail(fs_cause(w.error()));
  return archive.notes;
}

Result<ImportCounts> import_export(store::Store& store, std::string_view document,
                                   const std::map<std::string, std::string>& images) {
  return import_export_lookup(store, document, [&](const std::string& id) -> Result<std::optional<std::string>> {
    auto found = images.find(id);
    if (found == images.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  });
}

Result<ImportCounts> import_export_lookup(store::Store& store, std::string_view document, const ImageLookup& images) {
  TRY(doc, Export::deserialize(document));
  ImportCounts counts;
  for (const auto& note : doc.notes) {
    TRY(wrote, store.merge_note(note));
    if (wrote)
      ++counts.written;
    else
      ++counts.unchanged;
  }
  for (const auto& img : doc.images) {
    if (!ids::is_uuid(img.id)) continue;
    TRY(bytes, images(img.id));
    std::string png = bytes ? base64::encode(*bytes) : std::string();
    bytes.reset();  // one picture at a time: its bytes are dropped once encoded
    TRY(applied, synchro::apply_image(store, img, png));
    (void)applied;
  }
  return counts;
}

}  // namespace synchro

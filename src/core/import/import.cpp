// The import driver: recognises the program's own export, otherwise gathers the importable
// entries of a folder, zip archive or file and hands each to the reader of its kind.
#include "import/import.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <zip.h>

#include <algorithm>
#include <map>

#include "import/export.hpp"
#include "base/fsutil.hpp"
#include "base/ids.hpp"
#include "store/store.hpp"
#include "base/text.hpp"

namespace import {

namespace {

constexpr std::string_view OWN_DOC = "moravel-export.json";
// No single entry is read past this size: a hostile archive cannot exhaust memory.
constexpr zip_uint64_t MAX_ENTRY = zip_uint64_t{1} << 30;

// The file system's own message (the innermost of the chain).
Error fs_cause(const Error& e) { return e.chain().empty() ? e : Error(e.chain().back()); }

Result<std::string> read_whole(const fs::path& p) {
  auto r = fsutil::read_file(p);
  if (!r) return fail(fs_cause(r.error()));
  return r;
}

bool is_zip_name(std::string_view name) { return extension_of(name) == "zip"; }

// A zip archive read from memory.
class ZipReader {
 public:
  static Result<ZipReader> open(std::string bytes) {
    ZipReader z;
    z.bytes_ = std::make_unique<std::string>(std::move(bytes));
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(z.bytes_->data(), z.bytes_->size(), 0, &err);
    if (!src) return fail(take(&err));
    z.za_ = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!z.za_) {
      zip_source_free(src);
      return fail(take(&err));
    }
    zip_error_fini(&err);
    return z;
  }
  ZipReader(ZipReader&& o) noexcept : za_(o.za_), bytes_(std::move(o.bytes_)) { o.za_ = nullptr; }
  ZipReader& operator=(ZipReader&&) = delete;
  ~ZipReader() {
    if (za_) zip_discard(za_);
  }

  zip_uint64_t count() const { return static_cast<zip_uint64_t>(zip_get_num_entries(za_, 0)); }
  Result<std::string> name(zip_uint64_t i) const {
    const char* n = zip_get_name(za_, i, ZIP_FL_ENC_GUESS);
    if (!n) return fail(Error(zip_strerror(za_)));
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
    if (!f) return fail(Error(zip_strerror(za_)));
    zip_fclose(f);
    return {};
  }
  // The entry's whole contents; the CRC is checked when the last byte is read.
  Result<std::string> read(zip_uint64_t i) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za_, i, 0, &st) != 0) return fail(Error(zip_strerror(za_)));
    if ((st.valid & ZIP_STAT_SIZE) && st.size > MAX_ENTRY) return fail("zip entry too large");
    zip_file_t* f = zip_fopen_index(za_, i, 0);
    if (!f) return fail(Error(zip_strerror(za_)));
    std::string out;
    if (st.valid & ZIP_STAT_SIZE) out.reserve(static_cast<std::size_t>(st.size));
    char buf[65536];
    for (;;) {
      zip_int64_t n = zip_fread(f, buf, sizeof buf);
      if (n < 0) {
        Error e(zip_file_strerror(f));
        zip_fclose(f);
        return fail(std::move(e));
      }
      if (n == 0) break;
      out.append(buf, static_cast<std::size_t>(n));
      if (out.size() > MAX_ENTRY) {
        zip_fclose(f);
        return fail("zip entry too large");
      }
    }
    if (zip_fclose(f) != 0) return fail(Error(zip_strerror(za_)));
    return out;
  }

 private:
  ZipReader() = default;
  static Error take(zip_error_t* err) {
    Error e(zip_error_strerror(err));
    zip_error_fini(err);
    return e;
  }
  zip_t* za_ = nullptr;
  std::unique_ptr<std::string> bytes_;
};

Result<ZipReader> open_zip(const fs::path& p) {
  TRY(bytes, read_whole(p));
  return ZipReader::open(std::move(bytes));
}

Status collect_zip(const fs::path& p, std::vector<Entry>& out) {
  TRY(zip, open_zip(p));
  for (zip_uint64_t i = 0; i < zip.count(); ++i) {
    TRYV(zip.check_open(i));
    TRY(name, zip.name(i));
    if (name.empty() || name.back() == '/' || name.back() == '\\') continue;
    if (zip.is_symlink(i)) continue;
    if (!is_importable(name)) continue;
    TRY(bytes, zip.read(i));
    out.push_back(Entry{std::nullopt, std::move(name), std::move(bytes)});
  }
  return {};
}

std::optional<int64_t> mtime_ms(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// Depth-first walk without following links; a folder's contents come right after it, in name order.
Status walk(const fs::path& dir, const std::string& rel_dir, std::vector<Entry>& out) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};  // an unreadable folder is passed over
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
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      TRYV(walk(p, rel + "/", out));
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (is_zip_name(p.string())) {
      TRYV(collect_zip(p, out));
      continue;
    }
    std::replace(rel.begin(), rel.end(), '\\', '/');
    if (!is_importable(rel)) continue;
    TRY(bytes, read_whole(p));
    out.push_back(Entry{mtime_ms(st), std::move(rel), std::move(bytes)});
  }
  return {};
}

bool is_folder(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<ImportReport> own_export_report(store::Store& store, std::string_view doc,
                                       const std::map<std::string, std::string>& images) {
  TRY(counts, synchro::import_export(store, doc, images));
  ImportReport report;
  report.add_source("Moravel");
  report.updated = counts.written;
  report.skipped = counts.unchanged;
  return report;
}

// The pictures of an unpacked export: "images/{id}.png" files; names that are not ids are left out.
Result<std::map<std::string, std::string>> folder_images(const fs::path& dir) {
  std::map<std::string, std::string> images;
  DIR* d = ::opendir((dir / "images").c_str());
  if (!d) return images;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  std::sort(names.begin(), names.end());
  for (const auto& raw : names) {
    std::string n = text::sanitize_utf8(raw);
    if (n.size() < 4 || !text::ends_with(n, ".png")) continue;
    std::string id = n.substr(0, n.size() - 4);
    if (!ids::is_uuid(id)) continue;
    TRY(bytes, read_whole(dir / "images" / raw));
    images[id] = std::move(bytes);
  }
  return images;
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
    std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty() && (part.front() == '.' || part == "__MACOSX")) return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (name.find('.') == std::string_view::npos) return false;
  std::string ext = extension_of(name);
  return ext == "md" || ext == "txt" || ext == "json" || ext == "enex" || ext == "markdown";
}

void skip_items_folder(std::vector<Entry>& entries) {
  std::erase_if(entries, [](const Entry& e) {
    return text::starts_with(e.name, "Items/") || e.name.find("/Items/") != std::string::npos;
  });
}

Result<std::vector<Entry>> collect_entries(const fs::path& path) {
  std::vector<Entry> out;
  if (is_folder(path)) {
    TRYV(walk(path, "", out));
    return out;
  }
  if (is_zip_name(path.string())) {
    TRYV(collect_zip(path, out));
    return out;
  }
  TRY(bytes, read_whole(path));
  std::string name = text::sanitize_utf8(path.filename().string());
  out.push_back(Entry{std::nullopt, std::move(name), std::move(bytes)});
  return out;
}

Result<ImportReport> import_path(store::Store& store, const fs::path& path) {
  // The program's own export comes first: a folder, a zip or the document itself.
  if (is_folder(path)) {
    if (auto doc = fsutil::read_file(path / OWN_DOC)) {
      TRY(images, folder_images(path));
      return own_export_report(store, *doc, images);
    }
  } else if (is_zip_name(path.string())) {
    TRY(zip, open_zip(path));
    auto at = zip.locate(OWN_DOC);
    // A document entry that cannot even be opened does not make the archive an own export.
    if (at && zip.check_open(*at)) {
      TRY(doc, zip.read(*at));
      std::map<std::string, std::string> images;
      for (zip_uint64_t i = 0; i < zip.count(); ++i) {
        TRYV(zip.check_open(i));
        TRY(name, zip.name(i));
        if (name.size() < 11 || !text::starts_with(name, "images/") || !text::ends_with(name, ".png")) continue;
        std::string id = name.substr(7, name.size() - 11);
        // Only an id ever names a picture file; anything else in the archive is left out.
        if (!ids::is_uuid(id)) continue;
        TRY(bytes, zip.read(i));
        images[id] = std::move(bytes);
      }
      return own_export_report(store, doc, images);
    }
  } else if (path.filename() == OWN_DOC) {
    TRY(doc, read_whole(path));
    return own_export_report(store, doc, {});
  }

  TRY(entries, collect_entries(path));
  auto nothing = [&] { return failf("nothing importable in {}", path.string()); };
  if (entries.empty()) return nothing();

  // A JSON parse per json/txt entry, shared by the backup check and the dispatch below.
  std::vector<std::optional<Result<json::Value>>> parsed(entries.size());
  auto parse_of = [&](std::size_t i) -> const Result<json::Value>& {
    if (!parsed[i]) parsed[i] = json::parse(entries[i].bytes);
    return *parsed[i];
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string ext = extension_of(entries[i].name);
    if (ext != "json" && ext != "txt") continue;
    const auto& v = parse_of(i);
    if (v && holds_standard_notes(*v)) {
      skip_items_folder(entries);
      parsed.assign(entries.size(), std::nullopt);
      break;
    }
  }
  if (entries.empty()) return nothing();

  ImportReport report;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    std::string ext = extension_of(entry.name);
    Status r;
    if (ext == "json" || ext == "txt") {
      const auto& v = parse_of(i);
      if (v)
        r = import_json_backup(store, entry, *v, report);
      else if (ext == "txt")
        r = import_markdown(store, entry, report);
    } else if (ext == "enex") {
      report.add_source("Evernote");
      r = import_enex(store, entry, report);
    } else {
      r = import_markdown(store, entry, report);
    }
    if (!r) report.messages.push_back(fmt::format("{}: {}", entry.name, r.error().message()));
    parsed[i].reset();  // the parsed document is not needed any more
  }
  return report;
}

}  // namespace import

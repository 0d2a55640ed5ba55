#include "store/recovery.hpp"

#include <fmt/format.h>

#include <system_error>

#include "base/fsutil.hpp"
#include "base/ids.hpp"
#include "base/json.hpp"
#include "store/i18n.hpp"
#include "store/store.hpp"

namespace store {

namespace {

constexpr std::string_view kPrefix = "moravel-recovery-";
constexpr std::string_view kSuffix = ".json";

// The data folder as recovery files name it: absolute, without "." or "..".
std::string folder_name(const fs::path& data_dir) {
  std::error_code ec;
  fs::path abs = fs::absolute(data_dir, ec);
  return (ec ? data_dir : abs).lexically_normal().string();
}

std::string serialize(const fs::path& data_dir, const Recovery& r) {
  json::Writer w(true);
  w.begin_object();
  w.key("dir");
  w.string(folder_name(data_dir));
  w.key("note_id");
  w.string(r.note_id);
  w.key("title");
  w.string(r.title);
  w.key("body");
  w.string(r.body);
  w.key("base_title");
  w.string(r.base_title);
  w.key("base_body");
  w.string(r.base_body);
  w.end_object();
  return w.take();
}

struct ReadRecovery {
  std::string dir;
  Recovery edits;
};

Result<ReadRecovery> read_recovery(const fs::path& file) {
  TRY(text, fsutil::read_regular_file(file, uint64_t{1} << 30));
  TRY(v, json::parse(text));
  ReadRecovery out;
  auto member = [&](std::string_view key, std::string& into) -> Status {
    const json::Value* m = v.is_object() ? v.find(key) : nullptr;
    if (!m || !m->is_string()) return failf("{}: no text \"{}\"", file.string(), key);
    into = m->string;
    return {};
  };
  TRYV(member("dir", out.dir));
  TRYV(member("note_id", out.edits.note_id));
  TRYV(member("title", out.edits.title));
  TRYV(member("body", out.edits.body));
  TRYV(member("base_title", out.edits.base_title));
  TRYV(member("base_body", out.edits.base_body));
  return out;
}

// The recovery files in a folder; none when it cannot be listed.
std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(kPrefix) && name.ends_with(kSuffix) && it->is_regular_file(ec)) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Puts one file's edits into the store, in one write.
Result<Recovered> put_back(Store& store, const Recovery& r) {
  Recovered done{r.note_id, false};
  TRYV(store.batch_writes([&]() -> Status {
    TRY(row, store.note(r.note_id));
    if (row && !row->purged) {
      if (row->title == r.title && row->body == r.body) return {};  // saved after all
      if (!row->deleted && row->title == r.base_title && row->body == r.base_body) {
        row->title = r.title;
        row->body = r.body;
        return store.save_note(*row);
      }
    }
    // The note changed meanwhile, or is gone: the edits become a note of their own beside it.
    const bool whole_note = !row && ids::is_uuid(r.note_id);
    Note copy = Note::create(whole_note ? r.title : conflict_copy_title(r.title), r.body, row ? row->folder : "");
    if (whole_note) copy.id = r.note_id;
    done = {copy.id, !whole_note};
    return store.save_note(copy);
  }));
  return done;
}

}  // namespace

fs::path recovery_fallback_dir() {
  if (auto x = fsutil::env("XDG_STATE_HOME"); x && fs::path(*x).is_absolute()) return fs::path(*x) / "moravel";
  if (auto h = fsutil::home_dir()) return *h / ".local" / "state" / "moravel";
  return fs::path(".") / "moravel-state";
}

Result<fs::path> keep_recovery(const fs::path& data_dir, const Recovery& edits) {
  const std::string bytes = serialize(data_dir, edits);
  const std::string name = fmt::format("{}{}{}", kPrefix, ids::new_uuid(), kSuffix);
  const fs::path beside = data_dir / name;
  auto first = fsutil::write_file_atomic(beside, bytes, 0600);
  if (first) return beside;
  const fs::path fallback = recovery_fallback_dir();
  Status made = fsutil::make_dirs(fallback, 0700);
  if (made) made = fsutil::write_file_atomic(fallback / name, bytes, 0600);
  if (!made)
    return fail(std::move(made).error().context(fmt::format("keeping the edits ({})", first.error().message())));
  return fallback / name;
}

Result<std::vector<Recovered>> restore_recoveries(Store& store) {
  std::vector<Recovered> out;
  const std::string here = folder_name(store.dir());
  std::vector<fs::path> files = files_in(store.dir());
  if (const fs::path fallback = recovery_fallback_dir(); folder_name(fallback) != here)
    for (fs::path& f : files_in(fallback)) files.push_back(std::move(f));
  std::optional<Error> first_error;
  for (const fs::path& file : files) {
    auto read = read_recovery(file);
    if (!read) {
      if (!first_error) first_error = read.error();
      continue;
    }
    if (read->dir != here && file.parent_path() != store.dir()) continue;  // another data folder's
    auto done = put_back(store, read->edits);
    if (!done) {
      if (!first_error) first_error = done.error();
      continue;
    }
    std::error_code ec;
    fs::remove(file, ec);
    out.push_back(std::move(*done));
  }
  if (out.empty() && first_error) return fail(std::move(*first_error));
  return out;
}

std::string conflict_copy_title(std::string_view title) {
  return fmt::format("{}{}", title, i18n::tr(" (copie en conflit)", " (conflict copy)"));
}

}  // namespace store

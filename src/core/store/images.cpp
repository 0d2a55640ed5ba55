// Picture operations of the store: the rows, the two picture files and the drawing.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>

#include "base/fsutil.hpp"
#include "base/ids.hpp"
#include "platform/images.hpp"
#include "store/scribble.hpp"
#include "platform/sqlite.hpp"
#include "store/store.hpp"
#include "base/text.hpp"

namespace store {

namespace {

// What follows "{id}.png" in the name of a drawn picture whose row is not yet written.
constexpr std::string_view kPendingMark = ".pending-";

constexpr std::string_view IMAGE_COLUMNS = "id, note_id, created, modified, deleted, strokes, words";

std::vector<std::string> read_words(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return {};
  auto words = read_buffered_strings(*v);
  if (!words) return {};
  return std::move(*words);
}

// Reads the seven picture columns starting at column `at`; unreadable JSON reads as empty lists.
Result<ImageInfo> image_from_row(const sqlite::Stmt& st, int at) {
  ImageInfo im;
  TRY(id, st.text(at + 0));
  TRY(note_id, st.text(at + 1));
  TRY(created, st.int64(at + 2));
  TRY(modified, st.int64(at + 3));
  TRY(deleted, st.int64(at + 4));
  TRY(strokes, st.text(at + 5));
  TRY(words, st.text(at + 6));
  im.id = std::move(id);
  im.note_id = std::move(note_id);
  im.created = created;
  im.modified = modified;
  im.deleted = deleted != 0;
  if (auto s = read_stroke_list(strokes)) im.strokes = std::move(*s);
  im.words = read_words(words);
  return im;
}

Error invalid_id(std::string_view id) { return Error(fmt::format("invalid image id {}", json::quote(id))); }

}  // namespace

std::string normalize_word(std::string_view word) {
  std::string_view w = text::trim(word);
  while (!w.empty() && w.front() == '#') w.remove_prefix(1);
  return text::to_lower(w);
}

fs::path Store::image_path(std::string_view id) const {
  if (!ids::is_uuid(id)) return {};
  return dir_ / "images" / fmt::format("{}.png", id);
}

fs::path Store::image_original_path(std::string_view id) const {
  if (!ids::is_uuid(id)) return {};
  return dir_ / "images" / fmt::format("{}.orig.png", id);
}

Status Store::write_image_row(const ImageInfo& im) {
  TRY(rev, next_rev());
  TRY(st, db_->prepare("INSERT INTO images(id, note_id, created, modified, deleted, strokes, words, rev) "
                       "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
                       "ON CONFLICT(id) DO UPDATE SET note_id = excluded.note_id, modified = excluded.modified, "
                       "deleted = excluded.deleted, strokes = excluded.strokes, words = excluded.words, "
                       "rev = excluded.rev"));
  st.bind(1, im.id)
      .bind(2, im.note_id)
      .bind(3, im.created)
      .bind(4, im.modified)
      .bind(5, int64_t{im.deleted ? 1 : 0})
      .bind(6, serialize_strokes(im.strokes))
      .bind(7, serialize_strings(im.words))
      .bind(8, rev);
  return st.run();
}

Status Store::put_image(const ImageInfo& image) {
  return write_txn([&] { return write_image_row(image); });
}

Result<ImageInfo> Store::add_image(std::string_view note_id, std::string_view bytes) {
  auto decoded = images::decode(bytes);
  if (!decoded) return fail(std::move(decoded).error().context("unreadable image"));
  return add_decoded_image(note_id, *decoded);
}

Result<ImageInfo> Store::add_decoded_image(std::string_view note_id, const images::Image& picture) {
  TRY(png, images::encode_png(picture));

  ImageInfo im;
  im.id = ids::new_uuid();
  im.note_id = std::string(note_id);
  im.created = im.modified = now_ms();
  // Written under a temporary name and renamed, so a reader never sees half a picture; the
  // displayed file is the same file under its second name until strokes are drawn over it.
  TRYV(write_image_files(im.id, png));
  TRYV(put_image(im));
  return im;
}

Result<std::optional<ImageInfo>> Store::image(std::string_view id) {
  static const std::string sql = fmt::format("SELECT {} FROM images WHERE id = ?1", IMAGE_COLUMNS);
  TRY(st, db_->prepare(sql));
  st.bind(1, id);
  TRY(row, st.step());
  if (!row) return std::optional<ImageInfo>();
  TRY(im, image_from_row(st, 0));
  return std::optional<ImageInfo>(std::move(im));
}

namespace {

// Every row a bound statement gives, read as pictures.
Result<std::vector<ImageInfo>> collect_images(sqlite::Stmt& st) {
  std::vector<ImageInfo> out;
  for (;;) {
    TRY(row, st.step());
    if (!row) break;
    TRY(im, image_from_row(st, 0));
    out.push_back(std::move(im));
  }
  return out;
}

}  // namespace

Result<std::vector<ImageInfo>> Store::query_images(std::string_view sql) {
  TRY(st, db_->prepare(sql));
  return collect_images(st);
}

Result<std::vector<ImageInfo>> Store::images_of(std::string_view note_id) {
  static const std::string sql = fmt::format("SELECT {} FROM images WHERE note_id = ?1", IMAGE_COLUMNS);
  TRY(st, db_->prepare(sql));
  st.bind(1, note_id);
  return collect_images(st);
}

Result<std::vector<ImageInfo>> Store::all_images() {
  static const std::string sql = fmt::format("SELECT {} FROM images WHERE deleted = 0 ORDER BY created", IMAGE_COLUMNS);
  return query_images(sql);
}

Status Store::set_image_words(std::string_view id, const std::vector<std::string>& words) {
  return write_txn([&]() -> Status {
    TRY(im, image(id));
    if (!im) return fail("unknown image");
    std::vector<std::string> kept;
    for (const auto& w : words) {
      std::string n = normalize_word(w);
      if (n.empty()) continue;
      // Only a word equal to the one just before it is dropped; the list is not sorted.
      if (!kept.empty() && kept.back() == n) continue;
      kept.push_back(std::move(n));
    }
    im->words = std::move(kept);
    im->modified = bumped(im->modified);
    return write_image_row(*im);
  });
}

Status Store::save_strokes(std::string_view id, std::vector<Stroke> strokes) {
  {
    TRY(im, image(id));
    if (!im) return fail("unknown image");
  }
  if (!ids::is_uuid(id)) return fail(invalid_id(id));
  // The drawing runs outside any transaction: other connections keep writing meanwhile.
  TRY(original, fsutil::read_file(image_original_path(id)));
  TRY(png, scribble::render(original, strokes));
  // In three steps, so that a kill at any moment leaves the old drawing with its strokes or the
  // new one with its own: the drawn picture under a pending name (which says that a drawing is on
  // its way), the row, then the pending file renamed over "{id}.png". The next start draws the
  // displayed file again from the row wherever a pending file was left (clean_left_behind).
  fs::path pending = image_path(id);
  pending += std::string(kPendingMark) + ids::new_uuid().substr(0, 8);
  TRYV(fsutil::write_file_atomic(pending, png, 0600));
  Status written = write_txn([&]() -> Status {
    // Re-read inside the write, so words changed by another connection meanwhile are kept.
    TRY(im, image(id));
    if (!im) return fail("unknown image");
    im->strokes = std::move(strokes);
    im->modified = bumped(im->modified);
    return write_image_row(*im);
  });
  if (!written) {
    ::unlink(pending.c_str());
    return written;
  }
  // A pending file that cannot take its place stays, and the next start mends the picture.
  if (::rename(pending.c_str(), image_path(id).c_str()) != 0)
    return fail(Error(fsutil::errno_text(errno)).context(fmt::format("writing {}", image_path(id).string())));
  return {};
}

Result<LeftBehind> Store::clean_left_behind(std::chrono::seconds min_age) {
  LeftBehind done;
  const fs::path folder = dir_ / "images";
  const auto now = fs::file_time_type::clock::now();
  std::error_code ec;
  auto old_enough = [&](const fs::directory_entry& e) {
    std::error_code tec;
    const auto t = e.last_write_time(tec);
    return !tec && now - t >= min_age;
  };
  std::set<std::string> pending_ids;
  std::vector<fs::path> pending_files, picture_files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fec;
    if (!it->is_regular_file(fec)) continue;
    const std::string name = it->path().filename().string();
    if (name.size() < 36 || !ids::is_uuid(std::string_view(name).substr(0, 36))) continue;
    const std::string id = name.substr(0, 36);
    const std::string_view rest = std::string_view(name).substr(36);
    if (!old_enough(*it)) continue;  // a write of another program may be under way
    if (rest.starts_with(".png") && rest.substr(4).starts_with(kPendingMark)) {
      pending_ids.insert(id);
      pending_files.push_back(it->path());
    } else if (rest.find(".tmp-") != std::string_view::npos) {
      // A file of a write killed before its rename.
      if (::unlink(it->path().c_str()) == 0) ++done.removed;
    } else if (rest == ".png" || rest == ".orig.png") {
      picture_files.push_back(it->path());
    }
  }
  if (ec) return fail(Error(ec.message()).context(fmt::format("reading {}", folder.string())));
  // The displayed file of a drawing killed on its way is drawn again from what the row holds.
  for (const std::string& id : pending_ids) {
    TRY(im, image(id));
    if (im) {
      TRY(original, fsutil::read_file(image_original_path(id)));
      TRY(png, scribble::render(original, im->strokes));
      TRYV(fsutil::write_file_atomic(image_path(id), png, 0600));
      ++done.redrawn;
    }
  }
  for (const fs::path& p : pending_files)
    if (::unlink(p.c_str()) == 0) ++done.removed;
  // Picture files without a row: a paste or a received picture killed between its files and
  // its row. No path is removed when the rows cannot all be read.
  std::set<std::string> rows;
  {
    TRY(st, db_->prepare("SELECT id FROM images"));
    for (;;) {
      TRY(more, st.step());
      if (!more) break;
      if (auto id = st.text(0)) rows.insert(std::move(*id));
    }
  }
  for (const fs::path& p : picture_files)
    if (!rows.contains(p.filename().string().substr(0, 36)) && ::unlink(p.c_str()) == 0) ++done.removed;
  return done;
}

namespace {

// Gives `to` the file at `from` as a second name, replacing whatever `to` named; false when the
// file system makes no link there (then nothing has changed).
Result<bool> link_replacing(const fs::path& from, const fs::path& to) {
  fs::path tmp = to;
  tmp += ".tmp-" + ids::new_uuid().substr(0, 8);
  auto where = [&](int e) {
    return fail(Error(fsutil::errno_text(e)).context(fmt::format("writing {}", to.string())));
  };
  if (::link(from.c_str(), tmp.c_str()) != 0) {
    const int e = errno;
    if (e == EPERM || e == EMLINK || e == EXDEV || e == ENOTSUP || e == EOPNOTSUPP || e == ENOSYS) return false;
    return where(e);
  }
  if (::rename(tmp.c_str(), to.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmp.c_str());
    return where(e);
  }
  return true;
}

}  // namespace

Status Store::write_image_files(std::string_view id, std::string_view received, std::optional<std::string_view> drawn) {
  if (!ids::is_uuid(id)) return fail(invalid_id(id));
  const fs::path original = image_original_path(id), shown = image_path(id);
  TRYV(fsutil::write_file_atomic(original, received, 0600));
  if (drawn) return fsutil::write_file_atomic(shown, *drawn, 0600);
  TRY(linked, link_replacing(original, shown));
  if (linked) return {};
  return fsutil::write_file_atomic(shown, received, 0600);
}

Status Store::delete_image(std::string_view id) {
  return write_txn([&]() -> Status {
    TRY(im, image(id));
    if (!im) return {};
    im->deleted = true;
    im->modified = bumped(im->modified);
    return write_image_row(*im);
  });
}

Result<std::vector<std::pair<int64_t, ImageInfo>>> Store::images_rev_since(int64_t since, int64_t limit) {
  // A damaged rev is passed over, as for notes.
  static const std::string sql = fmt::format(
      "SELECT rev, {} FROM images WHERE rev > ?1 AND typeof(rev) = 'integer' ORDER BY rev LIMIT ?2", IMAGE_COLUMNS);
  TRY(st, db_->prepare(sql));
  st.bind(1, since).bind(2, limit < 0 ? int64_t{-1} : limit);
  std::vector<std::pair<int64_t, ImageInfo>> out;
  for (;;) {
    TRY(row, st.step());
    if (!row) break;
    TRY(rev, st.int64(0));
    TRY(im, image_from_row(st, 1));
    out.emplace_back(rev, std::move(im));
  }
  return out;
}

}  // namespace store

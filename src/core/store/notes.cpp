// Note operations of the store: writes with revisions, merge, trash and purge, and the reads.
#include <string.h>

#include <algorithm>
#include <limits>
#include <map>
#include <system_error>

#include "base/permute.hpp"
#include "store/analysis.hpp"
#include "platform/sqlite.hpp"
#include "store/store.hpp"
#include "store/text_index.hpp"
#include "base/text.hpp"

namespace store {

namespace {

constexpr std::string_view NOTE_COLUMNS =
    "id, title, body, folder, created, modified, deleted, pinned, source, secrets, past_ceiling";

// Reads the eleven note columns starting at column `at` into n, reusing its buffers; n is left
// partly written when a column has the wrong type.
Status read_note_row(const sqlite::Stmt& st, int at, Note& n) {
  TRY(id, st.text_view(at + 0));
  TRY(title, st.text_view(at + 1));
  TRY(body, st.text_view(at + 2));
  TRY(folder, st.text_view(at + 3));
  TRY(created, st.int64(at + 4));
  TRY(modified, st.int64(at + 5));
  TRY(deleted, st.int64(at + 6));
  TRY(pinned, st.int64(at + 7));
  TRY(source, st.text_view(at + 8));
  TRY(secrets, st.text_view(at + 9));
  // A count of another type (no version writes one) counts as none.
  auto past = st.int64(at + 10);
  n.id.assign(id);
  n.title.assign(title);
  n.body.assign(body);
  n.folder.assign(folder);
  n.created = created;
  n.modified = modified;
  n.deleted = deleted != 0;
  n.purged = deleted == 2;
  n.pinned = pinned != 0;
  n.source.assign(source);
  n.past_ceiling = past ? *past : 0;
  // The common empty marks skip the JSON reader. Unreadable marks read as none; the next write
  // of the note stores the empty marks.
  n.secrets = SecretMarks{};
  if (secrets != R"({"yes":[],"no":[]})" && secrets != "{}") {
    if (auto marks = SecretMarks::deserialize(secrets)) n.secrets = std::move(*marks);
  }
  return {};
}

Result<Note> note_from_row(const sqlite::Stmt& st, int at) {
  Note n;
  TRYV(read_note_row(st, at, n));
  return n;
}

// The checks note_from_row makes on column types, without building the note.
Status check_note_row(const sqlite::Stmt& st, int at) {
  for (int i : {0, 1, 2, 3, 8, 9}) TRYV(st.text_view(at + i));
  for (int i : {4, 5, 6, 7}) TRYV(st.int64(at + i));
  return {};
}

// The notes among the rows of st (the note columns first) whose lower-cased title, else body,
// contains `lowered`, in the rows' order, at most `limit` of them. A row that cannot be read fails
// them all. With `rows`, at most that many rows are read; `*cut` then tells whether rows were left.
// With `keep`, only the matching notes it keeps count.
Result<std::vector<Note>> matching_rows(sqlite::Stmt& st, std::string_view lowered,
                                        std::size_t limit = std::numeric_limits<std::size_t>::max(),
                                        std::size_t rows = std::numeric_limits<std::size_t>::max(), bool* cut = nullptr,
                                        const NoteFilter* keep = nullptr) {
  bool ascii_query = text::is_ascii(lowered);
  std::vector<Note> out;
  std::string buf;
  if (cut) *cut = false;
  for (std::size_t read = 0; out.size() < limit; ++read) {
    if (read == rows) {
      if (cut) *cut = true;
      break;
    }
    TRY(row, st.step());
    if (!row) break;
    TRYV(check_note_row(st, 0));
    TRY(title, st.text_view(1));
    TRY(body, st.text_view(2));
    if (text::contains_lowered(title, lowered, ascii_query, buf) ||
        text::contains_lowered(body, lowered, ascii_query, buf)) {
      TRY(n, note_from_row(st, 0));
      if (keep && !(*keep)(n)) continue;
      out.push_back(std::move(n));
    }
  }
  return out;
}

}  // namespace

std::optional<int64_t> Store::text_index_marker() {
  // Catching up writes the index: a slice of it, waiting for no other writer (the search reads
  // the rows the index does not follow meanwhile); it fails harmlessly on a store opened read-only.
  if (!text_index::current(*db_)) (void)catch_up_text_index();
  return text_index::marker(*db_);
}

bool Store::text_index_lags() { return text_index_ && !text_index::current(*db_); }

Result<bool> Store::catch_up_text_index() {
  if (!text_index_) return true;
  bool done = false;
  db_->busy_timeout(0);
  Status caught = write_txn([&]() -> Status {
    TRY(all, text_index::catch_up(*db_, text_index::SLICE_BUDGET, *index_memory_));
    done = all;
    return {};
  });
  db_->busy_timeout(5000);
  if (!caught) return std::unexpected(caught.error());
  return done;
}

bool Store::all_live_rows_readable() {
  static const std::string sql = fmt::format(
      "SELECT 1 FROM notes INDEXED BY notes_unreadable WHERE deleted = 0 AND ({}) LIMIT 1", text_index::UNREADABLE);
  auto st = db_->prepare(sql);
  if (!st) return false;
  auto row = st->step();
  return row && !*row;
}

Status Store::write_note_row(const Note& n) {
  TRY(rev, next_rev());
  TRY(st, db_->prepare("INSERT INTO notes(id, title, body, folder, created, modified, deleted, pinned, source, "
                       "secrets, rev, past_ceiling) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
                       "ON CONFLICT(id) DO UPDATE SET title = excluded.title, body = excluded.body, "
                       "folder = excluded.folder, created = excluded.created, modified = excluded.modified, "
                       "deleted = excluded.deleted, pinned = excluded.pinned, source = excluded.source, "
                       "secrets = excluded.secrets, rev = excluded.rev, past_ceiling = excluded.past_ceiling "
                       "RETURNING rowid"));
  int64_t state = n.purged ? 2 : (n.deleted ? 1 : 0);
  // The title and body are not copied: they stay as they are until the statement ends.
  st.bind(1, n.id)
      .bind_in_place(2, n.title)
      .bind_in_place(3, n.body)
      .bind(4, n.folder)
      .bind(5, n.created)
      .bind(6, n.modified)
      .bind(7, state)
      .bind(8, int64_t{n.pinned ? 1 : 0})
      .bind(9, n.source)
      .bind(10, n.secrets.serialize())
      .bind(11, rev)
      .bind(12, n.past_ceiling);
  TRY(row, st.step());
  if (!row) return fail("the note row was not written");
  TRY(rowid, st.int64(0));
  TRYV(st.run());
  last_note_rev_ = rev;
  if (!text_index_) return {};
  // The search index follows the row: a long one at once, from the text in hand, so that it is
  // not read back; the others together when the transaction commits. A failure undoes the
  // index's part only: the row stays above its marker, where search reads it.
  if (n.title.size() + n.body.size() < text_index::FOLLOWED_AT_ONCE) {
    written_notes_.push_back(rowid);
    return {};
  }
  if (db_->exec("SAVEPOINT text_index")) {
    if (text_index::follow_row(*db_, rowid, rev, state == 0, n.title, n.body, *index_memory_))
      (void)db_->exec("RELEASE text_index");
    else
      (void)db_->exec("ROLLBACK TO text_index; RELEASE text_index");
  }
  return {};
}

Status Store::save_note(Note& note) {
  return write_txn([&]() -> Status {
    // The stored row may have come further than the caller's copy (a merge at the ceiling, say):
    // the change is stamped after the later of the two.
    Note stored;
    bool found = false;
    {
      TRY(st, db_->prepare("SELECT modified, past_ceiling FROM notes WHERE id = ?1"));
      st.bind(1, note.id);
      TRY(row, st.step());
      if (row) {
        TRY(modified, st.int64(0));
        stored.modified = modified;
        if (auto past = st.int64(1)) stored.past_ceiling = *past;
        found = true;
      }
    }
    if (found && change_order(stored) > change_order(note)) {
      note.modified = stored.modified;
      note.past_ceiling = stored.past_ceiling;
    }
    bump(note);
    return write_note_row(note);
  });
}

Status Store::put_note(const Note& note) {
  return write_txn([&] { return write_note_row(note); });
}

Status Store::put_imported_note(const Note& note, const ImportBase& base) {
  return write_txn([&]() -> Status {
    TRYV(write_note_row(note));
    return set_import_base(note.id, base);
  });
}

Status Store::set_import_base(std::string_view note_id, const ImportBase& base) {
  return write_txn([&]() -> Status {
    TRY(st, db_->prepare("INSERT INTO import_bases(note_id, title, body, folder) VALUES(?1, ?2, ?3, ?4) "
                       "ON CONFLICT(note_id) DO UPDATE SET title = excluded.title, body = excluded.body, "
                         "folder = excluded.folder"));
    st.bind(1, note_id).bind(2, base.title).bind(3, base.body).bind(4, base.folder);
    return st.run();
  });
}

Result<std::optional<ImportBase>> Store::import_base(std::string_view note_id) {
  TRY(st, db_->prepare("SELECT title, body, folder FROM import_bases WHERE note_id = ?1"));
  st.bind(1, note_id);
  TRY(row, st.step());
  if (!row) return std::optional<ImportBase>();
  ImportBase base;
  TRY(title, st.text(0));
  TRY(body, st.text(1));
  TRY(folder, st.text(2));
  base.title = std::move(title);
  base.body = std::move(body);
  base.folder = std::move(folder);
  return std::optional<ImportBase>(std::move(base));
}

Result<bool> Store::merge_note(const Note& incoming, bool* created) {
  bool written = false;
  TRYV(write_txn([&]() -> Status {
    TRY(local, note(incoming.id));
    if (created) *created = !local;
    // Only the times decide (change_order); two different records whose times count the same are
    // settled on one record, the same on every device.
    const Note* chosen = &incoming;
    std::optional<Note> settled;
    if (local && change_order(*local) >= change_order(incoming)) {
      settled = settle_tie(incoming, *local);
      if (!settled || *settled == *local) return {};
      chosen = &*settled;
    }
    TRYV(write_note_row(*chosen));
    written = true;
    return {};
  }));
  return written;
}

Result<std::optional<Note>> Store::change_note(std::string_view id, const std::function<Result<bool>(Note&)>& change) {
  std::optional<Note> written;
  TRYV(write_txn([&]() -> Status {
    TRY(row, note(id));
    if (!row || row->purged) return {};
    TRY(wanted, change(*row));
    if (!wanted) return {};
    bump(*row);
    TRYV(write_note_row(*row));
    written = std::move(*row);
    return {};
  }));
  return written;
}

Status Store::delete_note(std::string_view id) {
  return write_txn([&]() -> Status {
    TRY(n, note(id));
    if (!n) return {};
    n->deleted = true;
    bump(*n);
    return write_note_row(*n);
  });
}

Status Store::restore_note(std::string_view id) {
  bool restored = false;
  TRYV(write_txn([&]() -> Status {
    TRY(n, note(id));
    if (!n || n->purged) return {};
    n->deleted = false;
    bump(*n);
    TRYV(write_note_row(*n));
    restored = true;
    return {};
  }));
  if (!restored) return {};
  TRY(pictures, images_of(id));
  for (const auto& p : pictures) {
    if (!p.deleted) continue;
    // Each picture is re-read inside its own write, so a change made meanwhile is kept.
    TRYV(write_txn([&]() -> Status {
      TRY(cur, image(p.id));
      if (!cur || !cur->deleted) return {};
      cur->deleted = false;
      cur->modified = bumped(cur->modified);
      return write_image_row(*cur);
    }));
  }
  return {};
}

Status Store::purge_note(std::string_view id) {
  bool purged = false;
  TRYV(write_txn([&]() -> Status {
    TRY(n, note(id));
    if (!n) return {};
    n->deleted = true;
    n->purged = true;
    n->title.clear();
    n->body.clear();
    n->secrets = SecretMarks{};
    bump(*n);
    TRYV(write_note_row(*n));
    purged = true;
    return {};
  }));
  if (!purged) return {};
  TRY(pictures, images_of(id));
  for (const auto& p : pictures) {
    TRYV(delete_image(p.id));
    std::error_code ec;
    // image_path is empty for an id that is no UUID: nothing outside "images" is removed.
    if (auto path = image_path(p.id); !path.empty()) fs::remove(path, ec);
    if (auto path = image_original_path(p.id); !path.empty()) fs::remove(path, ec);
  }
  return {};
}

Result<std::size_t> Store::empty_trash() {
  TRY(trashed, trash());
  for (const auto& n : trashed) TRYV(purge_note(n.id));
  return trashed.size();
}

Result<std::optional<Note>> Store::note(std::string_view id) {
  static const std::string sql = fmt::format("SELECT {} FROM notes WHERE id = ?1", NOTE_COLUMNS);
  TRY(st, db_->prepare(sql));
  st.bind(1, id);
  TRY(row, st.step());
  if (!row) return std::optional<Note>();
  TRY(n, note_from_row(st, 0));
  return std::optional<Note>(std::move(n));
}

Result<std::vector<Note>> Store::query_notes(std::string_view sql, std::size_t expected) {
  TRY(st, db_->prepare(sql));
  std::vector<Note> out;
  out.reserve(expected);
  for (;;) {
    TRY(row, st.step());
    if (!row) break;
    TRY(n, note_from_row(st, 0));
    out.push_back(std::move(n));
  }
  return out;
}

Result<std::vector<Note>> Store::notes() {
  static const std::string ordered =
      fmt::format("SELECT {} FROM notes WHERE deleted = 0 ORDER BY modified DESC, rowid DESC", NOTE_COLUMNS);
  // The rows are read in the table's own order, without a look-up of each one through the date
  // index, and put in the order above here. The date index is still read whole, so that a
  // damaged index fails the reading as before. On any failure the ordered reading runs: its
  // error is the one reported.
  static const std::string scan = fmt::format("SELECT {}, rowid FROM notes WHERE deleted = 0", NOTE_COLUMNS);
  // Room for every row, counted on the smallest index: growing the list moves each note again.
  // Far fewer live notes than rows (many in the trash or purged) give the spare room back.
  std::size_t rows = 0;
  if (auto count = db_->prepare("SELECT count(*) FROM notes"))
    if (auto row = count->step(); row && *row)
      if (auto n = count->int64(0); n && *n > 0) rows = static_cast<std::size_t>(*n);
  auto read_ordered = [&]() -> Result<std::vector<Note>> {
    TRY(out, query_notes(ordered, rows));
    if (out.size() < out.capacity() / 2) out.shrink_to_fit();
    return out;
  };
  auto index = db_->prepare("SELECT count(modified) FROM notes INDEXED BY notes_modified");
  if (!index || !index->step()) return read_ordered();
  auto st = db_->prepare(scan);
  if (!st) return read_ordered();
  std::vector<Note> out;
  out.reserve(rows);
  struct Key {
    int64_t modified, rowid;
    std::size_t at;
  };
  std::vector<Key> keys;
  keys.reserve(rows);
  for (;;) {
    auto row = st->step();
    if (!row) return read_ordered();
    if (!*row) break;
    Note n;
    auto rowid = st->int64(11);
    if (!read_note_row(*st, 0, n) || !rowid) return read_ordered();
    keys.push_back({n.modified, *rowid, out.size()});
    out.push_back(std::move(n));
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return a.modified != b.modified ? a.modified > b.modified : a.rowid > b.rowid;
  });
  std::vector<std::size_t> from;
  from.reserve(keys.size());
  for (const Key& k : keys) from.push_back(k.at);
  base::permute(out, from);
  if (out.size() < out.capacity() / 2) out.shrink_to_fit();
  return out;
}

Status Store::for_each_note(const std::function<bool(const Note&)>& visit) {
  // A row that cannot be read anywhere fails the whole visit, as it fails notes(): the same
  // error, found by the same read.
  if (!all_live_rows_readable()) {
    TRY(all, notes());
    for (const auto& n : all)
      if (!visit(n)) break;
    return {};
  }
  static const std::string sql =
      fmt::format("SELECT {} FROM notes WHERE deleted = 0 ORDER BY modified DESC, rowid DESC", NOTE_COLUMNS);
  TRY(st, db_->prepare(sql));
  Note n;
  for (;;) {
    TRY(row, st.step());
    if (!row) return {};
    TRYV(read_note_row(st, 0, n));
    if (!visit(n)) return {};
  }
}

Result<std::vector<Note>> Store::trash() {
  static const std::string sql =
      fmt::format("SELECT {} FROM notes WHERE deleted = 1 ORDER BY modified DESC, rowid DESC", NOTE_COLUMNS);
  return query_notes(sql);
}

Result<std::vector<std::string>> Store::trash_ids() {
  std::vector<std::string> ids;
  // A trashed row that trash() cannot read fails this reading with trash()'s error; the
  // partial index of such rows tells in one lookup that there is none.
  static const std::string damaged = fmt::format(
      "SELECT 1 FROM notes INDEXED BY notes_unreadable WHERE deleted = 1 AND ({}) LIMIT 1", text_index::UNREADABLE);
  auto check = db_->prepare(damaged);
  auto found = check ? check->step() : Result<bool>(false);
  if (!check || !found || *found) {
    TRY(all, trash());
    ids.reserve(all.size());
    for (auto& n : all) ids.push_back(std::move(n.id));
    return ids;
  }
  static const std::string sql = "SELECT id FROM notes WHERE deleted = 1";
  TRY(st, db_->prepare(sql));
  for (;;) {
    TRY(row, st.step());
    if (!row) break;
    TRY(id, st.text_view(0));
    ids.emplace_back(id);
  }
  return ids;
}

Result<std::vector<Note>> Store::search(std::string_view query) {
  if (query.empty()) return notes();
  std::string q = text::to_lower(query);
  // The index narrows the rows to those holding every three-character piece of the query (a
  // few of them for a long query); the scan's own check then decides, over the rows in the
  // order of notes(). A store with a row that notes() cannot read takes the scan, which fails
  // on that row as notes() does.
  auto match = text_index_ ? text_index::match_expression(q) : std::nullopt;
  if (match && all_live_rows_readable()) {
    if (auto marker = text_index_marker()) {
      static const std::string sql =
          fmt::format("SELECT {} FROM notes WHERE rowid IN ({}) AND deleted = 0 ORDER BY modified DESC, rowid DESC",
                      NOTE_COLUMNS, text_index::CANDIDATES);
      TRY(st, db_->prepare(sql));
      st.bind(1, *match).bind(2, *marker);
      return matching_rows(st, q);
    }
  }
  // The rows of notes(), in its order; only the matching ones are built into notes.
  static const std::string sql =
      fmt::format("SELECT {} FROM notes WHERE deleted = 0 ORDER BY modified DESC, rowid DESC", NOTE_COLUMNS);
  TRY(st, db_->prepare(sql));
  return matching_rows(st, q);
}

Result<std::vector<Note>> Store::search(std::string_view query, std::size_t limit, const NoteFilter& kept) {
  if (limit == 0) return std::vector<Note>();
  const NoteFilter* keep = kept ? &kept : nullptr;
  // A row that notes() cannot read fails the search as the whole search fails.
  if (!all_live_rows_readable()) {
    TRY(all, search(query));
    if (keep) std::erase_if(all, [&](const Note& n) { return !(*keep)(n); });
    if (all.size() > limit) all.erase(all.begin() + static_cast<std::ptrdiff_t>(limit), all.end());
    return all;
  }
  static const std::string scan =
      fmt::format("SELECT {} FROM notes WHERE deleted = 0 ORDER BY modified DESC, rowid DESC", NOTE_COLUMNS);
  if (query.empty()) {
    TRY(st, db_->prepare(scan));
    return matching_rows(st, "", limit, std::numeric_limits<std::size_t>::max(), nullptr, keep);
  }
  const std::string q = text::to_lower(query);
  // The newest notes first, by the plain scan: a word that many notes hold fills the page within
  // a few rows, where the index would hand over every note that holds it. A word still short of
  // the page after about a thousand rows is rare enough for the index (a few milliseconds for its
  // pieces' lists, whatever the word).
  const std::size_t probe = std::clamp<std::size_t>(std::min<std::size_t>(limit, 512) * 32, 1024, 16384);
  auto match = text_index_ ? text_index::match_expression(q) : std::nullopt;
  {
    TRY(st, db_->prepare(scan));
    bool cut = false;
    TRY(first, matching_rows(st, q, limit, match ? probe : std::numeric_limits<std::size_t>::max(), &cut, keep));
    if (!cut) return first;
  }
  const auto marker = text_index_marker();
  if (!marker) {
    // The index cannot narrow the search (its marker lost, and it cannot be rebuilt now): the
    // scan reads on.
    TRY(st, db_->prepare(scan));
    return matching_rows(st, q, limit, std::numeric_limits<std::size_t>::max(), nullptr, keep);
  }
  static const std::string indexed =
      fmt::format("SELECT {} FROM notes WHERE rowid IN ({}) AND deleted = 0 ORDER BY modified DESC, rowid DESC",
                  NOTE_COLUMNS, text_index::CANDIDATES);
  TRY(st, db_->prepare(indexed));
  st.bind(1, *match).bind(2, *marker);
  return matching_rows(st, q, limit, std::numeric_limits<std::size_t>::max(), nullptr, keep);
}

Result<std::optional<Note>> Store::note_by_source(std::string_view source) {
  if (source.empty()) return std::optional<Note>();
  static const std::string sql = fmt::format("SELECT {} FROM notes WHERE source = ?1 LIMIT 1", NOTE_COLUMNS);
  TRY(st, db_->prepare(sql));
  st.bind(1, source);
  TRY(row, st.step());
  if (!row) return std::optional<Note>();
  TRY(n, note_from_row(st, 0));
  return std::optional<Note>(std::move(n));
}

Result<std::vector<std::pair<int64_t, Note>>> Store::notes_rev_since(int64_t since, int64_t limit) {
  // A damaged rev (not an integer) is passed over, as next_rev passes over it: SQLite orders any
  // text above every number, so such a row would otherwise come back in every page and fail it.
  static const std::string sql = fmt::format(
      "SELECT rev, {} FROM notes WHERE rev > ?1 AND typeof(rev) = 'integer' ORDER BY rev LIMIT ?2", NOTE_COLUMNS);
  TRY(st, db_->prepare(sql));
  st.bind(1, since).bind(2, limit < 0 ? int64_t{-1} : limit);
  std::vector<std::pair<int64_t, Note>> out;
  for (;;) {
    TRY(row, st.step());
    if (!row) break;
    TRY(rev, st.int64(0));
    TRY(n, note_from_row(st, 1));
    out.emplace_back(rev, std::move(n));
  }
  return out;
}

Result<std::vector<Store::RowRevision>> Store::note_revisions_since(int64_t since, int64_t limit) {
  // The revisions and rowids come from the rev index; the id lies at the head of the row, and
  // the texts' sizes in its header, so a long row is not read. The sizes are taken while the
  // listing runs, from the same reading of the file.
  TRY(st, db_->prepare("SELECT rev, rowid, id FROM notes WHERE rev > ?1 AND "
                       "typeof(rev) = 'integer' ORDER BY rev LIMIT ?2"));
  st.bind(1, since).bind(2, limit < 0 ? int64_t{-1} : limit);
  sqlite::ColumnSize title(*db_, "notes", "title"), body(*db_, "notes", "body");
  std::vector<RowRevision> out;
  for (;;) {
    TRY(row, st.step());
    if (!row) break;
    TRY(rev, st.int64(0));
    TRY(rowid, st.int64(1));
    TRY(id, st.text_view(2));
    out.push_back({rev, rowid, std::string(id), title.of(rowid).value_or(0) + body.of(rowid).value_or(0)});
  }
  return out;
}

Result<std::vector<std::optional<std::pair<int64_t, Note>>>> Store::notes_at(const std::vector<int64_t>& rows) {
  static const std::string sql = fmt::format("SELECT rev, {} FROM notes WHERE rowid = ?1", NOTE_COLUMNS);
  std::vector<std::optional<std::pair<int64_t, Note>>> out;
  out.reserve(rows.size());
  for (int64_t rowid : rows) {
    TRY(st, db_->prepare(sql));
    st.bind(1, rowid);
    TRY(row, st.step());
    if (!row) {
      out.emplace_back();
      continue;
    }
    TRY(rev, st.int64(0));
    TRY(n, note_from_row(st, 1));
    out.emplace_back(std::in_place, rev, std::move(n));
  }
  return out;
}

Result<std::vector<std::pair<std::string, std::size_t>>> Store::hashtag_counts() {
  // The rows of notes(): one that notes() could not read fails the counts as well.
  static const std::string sql = fmt::format("SELECT {} FROM notes WHERE deleted = 0", NOTE_COLUMNS);
  TRY(st, db_->prepare(sql));
  std::map<std::string, std::size_t> counts;
  for (;;) {
    TRY(row, st.step());
    if (!row) break;
    TRYV(check_note_row(st, 0));
    TRY(title, st.text_view(1));
    TRY(body, st.text_view(2));
    // A tag counts once per note, whatever its case and however often it appears.
    for (auto& tag : analysis::note_hashtags(title, body)) ++counts[std::move(tag)];
  }
  std::vector<std::pair<std::string, std::size_t>> out(counts.begin(), counts.end());
  // The map is in ascending byte order already; a stable sort by count keeps it among equals.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

}  // namespace store

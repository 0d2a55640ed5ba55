#include "store/text_index.hpp"

#include <algorithm>
#include <charconv>

#include "base/text.hpp"
#include "platform/sqlite.hpp"

namespace store::text_index {

namespace {

// The text is lower-cased here, the way search lowers it, so the tokenizer folds nothing
// (case_sensitive 1). detail=full keeps where each trigram stands, so a query is looked up as a
// phrase of consecutive trigrams: only the notes that hold it as written. Without positions the
// notes holding each trigram somewhere are many more for ordinary words (a third of the notes for
// "ration" in French prose), and each of them costs a row read and a check.
constexpr std::string_view CREATE =
    "CREATE VIRTUAL TABLE notes_text USING fts5(text, tokenize = 'trigram case_sensitive 1', "
    "detail = full, columnsize = 0)";

// The characters of the query looked up as one phrase: a part of the query narrows the
// candidates as surely as the whole, and this many already leave few notes besides the matches.
constexpr std::size_t PHRASE_CHARS = 24;

}  // namespace

bool present(sqlite::Db& db) {
  auto st = db.prepare("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = 'notes_text'");
  if (!st) return false;
  auto row = st->step();
  if (!row || !*row) return false;
  auto sql = st->text_view(0);
  return sql && *sql == CREATE;
}

namespace {

// The highest integer revision on a notes row; 0 with none.
Result<int64_t> highest_rev(sqlite::Db& db) {
  TRY(st, db.prepare("SELECT rev FROM notes WHERE typeof(rev) = 'integer' ORDER BY rev DESC LIMIT 1"));
  TRY(row, st.step());
  if (!row) return int64_t{0};
  return st.int64(0);
}

// The revision the index reflects; none when unknown (no marker, or not a number).
std::optional<int64_t> indexed_rev(sqlite::Db& db) {
  auto st = db.prepare("SELECT value FROM meta WHERE key = 'notes_text_rev'");
  if (!st) return std::nullopt;
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  auto v = st->text_view(0);
  if (!v) return std::nullopt;
  int64_t rev = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), rev);
  if (ec != std::errc() || p != v->data() + v->size()) return std::nullopt;
  return rev;
}

Status set_indexed_rev(sqlite::Db& db, int64_t rev) {
  TRY(st, db.prepare("INSERT INTO meta(key, value) VALUES('notes_text_rev', ?1) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  st.bind(1, std::to_string(rev));
  return st.run();
}

// Replaces the entry of one notes row: the text of a live row, none for the others. A row whose
// title or body is not text gets no entry; search reads such a store by the scan anyway.
Status index_row(sqlite::Db& db, const sqlite::Stmt& row) {
  TRY(rowid, row.int64(0));
  {
    TRY(del, db.prepare("DELETE FROM notes_text WHERE rowid = ?1"));
    del.bind(1, rowid);
    TRYV(del.run());
  }
  auto deleted = row.int64(1);
  auto title = row.text_view(2);
  auto body = row.text_view(3);
  if (!deleted || *deleted != 0 || !title || !body) return {};
  // Title and body in one text, each lowered as search lowers it: a piece of either is a piece
  // of this text, which is all the index is asked.
  std::string text = text::to_lower(*title);
  text += '\n';
  text += text::to_lower(*body);
  // FTS5 reads a text only up to a NUL. Pieces holding one are never looked up (such a query
  // scans), and the space put in its place only adds pieces, so nothing after it is lost.
  std::replace(text.begin(), text.end(), '\0', ' ');
  TRY(ins, db.prepare("INSERT INTO notes_text(rowid, text) VALUES(?1, ?2)"));
  ins.bind(1, rowid).bind(2, text);
  return ins.run();
}

// Indexes every live row and marks the index current.
Status fill(sqlite::Db& db) {
  TRY(top, highest_rev(db));
  TRY(rows, db.prepare("SELECT rowid, deleted, title, body FROM notes WHERE deleted = 0"));
  for (;;) {
    TRY(more, rows.step());
    if (!more) break;
    TRYV(index_row(db, rows));
  }
  return set_indexed_rev(db, top);
}

}  // namespace

Status create(sqlite::Db& db) {
  // An index of an earlier form (without positions) is replaced.
  TRYV(db.exec("DROP TABLE IF EXISTS notes_text"));
  TRYV(db.exec(CREATE));
  return fill(db);
}

bool current(sqlite::Db& db) {
  auto top = highest_rev(db);
  auto done = indexed_rev(db);
  return top && done && *top <= *done;
}

Status catch_up(sqlite::Db& db) {
  // Revisions follow commit order, so the rows above the marker are all that changed. A row
  // whose rev is not an integer compares above every number and is simply indexed again.
  auto done = indexed_rev(db);
  if (!done) {
    TRYV(db.exec("DELETE FROM notes_text"));
    return fill(db);
  }
  TRY(rows, db.prepare("SELECT rowid, deleted, title, body, rev FROM notes WHERE rev > ?1 ORDER BY rev"));
  rows.bind(1, *done);
  int64_t top = *done;
  for (;;) {
    TRY(more, rows.step());
    if (!more) break;
    TRYV(index_row(db, rows));
    if (auto rev = rows.int64(4)) top = std::max(top, *rev);
  }
  return set_indexed_rev(db, top);
}

std::optional<std::string> match_expression(std::string_view lowered) {
  if (lowered.find('\0') != std::string_view::npos || !text::valid_utf8(lowered)) return std::nullopt;
  std::size_t chars = 0;
  std::size_t end = 0;
  while (end < lowered.size() && chars < PHRASE_CHARS) {
    std::size_t len = 1;
    text::decode_at(lowered, end, &len);
    end += len;
    ++chars;
  }
  if (chars < 3) return std::nullopt;
  // One FTS5 string (a double quote inside is written twice), so nothing in the query is read as
  // FTS5 syntax; the whole expression is bound as a parameter.
  std::string expr = "\"";
  for (char c : lowered.substr(0, end)) {
    if (c == '"') expr += '"';
    expr += c;
  }
  expr += '"';
  return expr;
}

}  // namespace store::text_index

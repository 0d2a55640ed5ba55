#include "store/text_index.hpp"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <set>
#include <utility>

#include "base/text.hpp"
#include "platform/sqlite.hpp"
#include "store/settings.hpp"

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
// A piece of notes_text (rowid part) belongs to the notes row `note`; h1 and h2 are the first 16
// bytes of the SHA-256 of the piece's text as the note holds it, size its length in bytes.
constexpr std::string_view CREATE_PARTS =
    "CREATE TABLE notes_text_parts (part INTEGER PRIMARY KEY, note INTEGER NOT NULL, h1 INTEGER NOT NULL, "
    "h2 INTEGER NOT NULL, size INTEGER NOT NULL, UNIQUE (note, h1, h2))";
// The notes rows whose pieces may not be those of their present text.
constexpr std::string_view CREATE_LAG = "CREATE TABLE notes_text_lag (note INTEGER PRIMARY KEY)";

// The characters of the query looked up as one phrase: a part of the query narrows the
// candidates as surely as the whole, and this many already leave few notes besides the matches.
constexpr std::size_t PHRASE_CHARS = 24;

// ---- Where a text is cut
//
// A cut is made where a rolling hash of the 64 bytes before a place has its top CUT_BITS bits
// clear, at the first line end after it (failing that, after white space or at any place a cut
// may be), so an edit moves only the cuts near it. Pieces are at least SHORTEST_PIECE long; past
// LONGEST_WAIT the next place a cut may be is taken. A text shorter than SHORTEST_PIECE is one
// piece, as is a small note's title and body joined.
constexpr std::size_t SHORTEST_PIECE = 4096;
constexpr unsigned CUT_BITS = 13;
constexpr std::size_t LONGEST_WAIT = 65536;
constexpr std::size_t LINE_WAIT = 1024;
// A title and body shorter than this together are indexed as one text joined by a line feed;
// longer ones each on their own, so that the body is cut and hashed without a copy.
constexpr std::size_t JOINED_BELOW = std::size_t{1} << 20;

constexpr std::array<uint64_t, 256> GEAR = [] {
  std::array<uint64_t, 256> g{};
  uint64_t x = 0;
  for (auto& v : g) {
    x += 0x9E3779B97F4A7C15ull;
    uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    v = z ^ (z >> 31);
  }
  return g;
}();

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
bool ascii_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A piece starts and ends where a character does, so it lower-cases to the characters the whole
// text lower-cases to there. The one mapping that looks at neighbours (a capital sigma is final
// after a cased letter with none following) may differ at a piece's edge, but only for a sigma
// whose neighbour lies outside every query that can hold it: a query lower-cases the same way,
// and the run it is looked up by lies whole inside a piece.
bool may_cut(std::string_view t, std::size_t at) { return at == 0 || at >= t.size() || !continuation(t[at]); }

// Where the piece after a cut starts: at least 24 characters before it (each byte of an
// ill-formed sequence counts one, as it lower-cases to one character), where a character starts.
std::size_t overlap_start(std::string_view t, std::size_t cut) {
  std::size_t at = cut;
  for (std::size_t k = 0; k < PHRASE_CHARS && at > 0; ++k) at = text::prev_boundary(t, at);
  while (!may_cut(t, at)) --at;
  return at;
}

void hash_of(std::string_view bytes, int64_t& h1, int64_t& h2) {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, md, nullptr);
  std::memcpy(&h1, digest, sizeof h1);
  std::memcpy(&h2, digest + sizeof h1, sizeof h2);
}

}  // namespace

std::vector<Span> pieces(std::string_view t) {
  std::vector<Span> out;
  const auto* p = reinterpret_cast<const unsigned char*>(t.data());
  const std::size_t n = t.size();
  std::size_t from = 0;   // where the present piece starts
  std::size_t start = 0;  // the cut before it
  std::size_t armed = 0;  // where its hash said to cut, when `waiting`
  bool waiting = false;
  uint64_t h = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The hash holds only the last 64 bytes: those before a piece's shortest length are skipped.
    if (i - start + 64 < SHORTEST_PIECE) {
      i = start + SHORTEST_PIECE - 64;
      h = 0;
      if (i >= n) break;
    }
    h = (h << 1) + GEAR[p[i]];
    const std::size_t at = i + 1;
    if (at - start < SHORTEST_PIECE || at == n) continue;
    if (!waiting) {
      if ((h >> (64 - CUT_BITS)) != 0 && at - start < LONGEST_WAIT) continue;
      waiting = true;
      armed = at;
    }
    const std::size_t waited = at - armed;
    const bool place =
        p[i] == '\n' || (waited >= LINE_WAIT && ascii_space(p[i])) || (waited >= 2 * LINE_WAIT && may_cut(t, at));
    if (!place) continue;
    out.push_back({from, at});
    from = overlap_start(t, at);
    start = at;
    waiting = false;
  }
  out.push_back({from, n});
  return out;
}

bool present(sqlite::Db& db) {
  auto st = db.prepare(
      "SELECT name, sql FROM sqlite_schema WHERE type = 'table' AND name IN "
      "('notes_text', 'notes_text_parts', 'notes_text_lag')");
  if (!st) return false;
  int found = 0;
  for (;;) {
    auto row = st->step();
    if (!row) return false;
    if (!*row) break;
    auto name = st->text_view(0);
    auto sql = st->text_view(1);
    if (!name || !sql) return false;
    const std::string_view want = *name == "notes_text"         ? CREATE
                                  : *name == "notes_text_parts" ? CREATE_PARTS
                                                                : CREATE_LAG;
    if (*sql != want) return false;
    ++found;
  }
  return found == 3;
}

namespace {

// The highest integer revision on a notes row; 0 with none.
Result<int64_t> highest_rev(sqlite::Db& db) {
  TRY(st, db.prepare("SELECT rev FROM notes WHERE typeof(rev) = 'integer' ORDER BY rev DESC LIMIT 1"));
  TRY(row, st.step());
  if (!row) return int64_t{0};
  return st.int64(0);
}

Status set_marker(sqlite::Db& db, int64_t rev) {
  TRY(st, db.prepare("INSERT INTO meta(key, value) VALUES(?1, ?2) "
                     "ON CONFLICT(key) DO UPDATE SET value = excluded.value"));
  st.bind(1, settings::NOTES_TEXT_REV);
  st.bind(2, std::to_string(rev));
  return st.run();
}

// The rows written since the marker join the lag, and the marker moves over them. A row whose rev
// is not an integer stays above every marker: search always reads it.
Status enter_lag(sqlite::Db& db, int64_t marked) {
  TRY(top, highest_rev(db));
  if (top <= marked) return {};
  {
    TRY(st, db.prepare("INSERT OR IGNORE INTO notes_text_lag(note) SELECT rowid FROM notes "
                       "WHERE rev > ?1 AND typeof(rev) = 'integer'"));
    st.bind(1, marked);
    TRYV(st.run());
  }
  return set_marker(db, top);
}

Status leave_lag(sqlite::Db& db, int64_t rowid) {
  TRY(st, db.prepare("DELETE FROM notes_text_lag WHERE note = ?1"));
  st.bind(1, rowid);
  return st.run();
}

// The pieces of a live note's title and body, each with the hash of its text.
void plan(std::string_view title, std::string_view body, std::string& joined, std::vector<Memory::Piece>& out) {
  out.clear();
  auto add = [&](int field, std::string_view t) {
    for (const Span& s : pieces(t)) {
      Memory::Piece piece{field, s};
      hash_of(t.substr(s.from, s.to - s.from), piece.h1, piece.h2);
      out.push_back(piece);
    }
  };
  if (title.size() + body.size() < JOINED_BELOW) {
    joined.reserve(title.size() + body.size() + 1);
    joined.assign(title);
    joined += '\n';
    joined += body;
    add(0, joined);
  } else {
    add(1, title);
    add(2, body);
  }
}

// Brings the pieces of one notes row to its present text, `live` (none for a row that is not a
// live note, or whose title or body is not text: search reads such a store by the scan anyway).
// Pieces are written, then those of an earlier text removed, until `left` bytes were spent; true
// when the row's pieces are all as they should be.
// The text of a live notes row, as the index takes it.
struct LiveText {
  std::string_view title, body;
};

Result<bool> reconcile_text(sqlite::Db& db, int64_t rowid, const LiveText* live, std::optional<int64_t> rev,
                            std::size_t& left, Memory& memory) {
  std::string_view title, body;
  std::string joined;
  std::vector<Memory::Piece> fresh;
  const std::vector<Memory::Piece>* wanted = &fresh;
  if (live) {
    title = live->title;
    body = live->body;
    if (rev && memory.rowid == rowid && memory.rev == rev && memory.title_size == title.size() &&
        memory.body_size == body.size()) {
      wanted = &memory.pieces;
    } else {
      plan(title, body, joined, fresh);
      // A long note is kept: its next slice need not cut and hash it again.
      if (joined.empty() && rev) {
        memory = Memory{};
        memory.rowid = rowid;
        memory.rev = rev;
        memory.title_size = title.size();
        memory.body_size = body.size();
        memory.pieces = std::move(fresh);
        wanted = &memory.pieces;
      }
    }
  }

  struct Had {
    int64_t h1, h2, part, size;
    bool kept = false;
  };
  std::vector<Had> had;
  {
    TRY(st, db.prepare("SELECT h1, h2, part, size FROM notes_text_parts WHERE note = ?1"));
    st.bind(1, rowid);
    for (;;) {
      TRY(more, st.step());
      if (!more) break;
      TRY(h1, st.int64(0));
      TRY(h2, st.int64(1));
      TRY(part, st.int64(2));
      TRY(size, st.int64(3));
      had.push_back({h1, h2, part, size});
    }
  }
  auto key = [](const Had& h) { return std::pair(h.h1, h.h2); };
  std::sort(had.begin(), had.end(), [&](const Had& a, const Had& b) { return key(a) < key(b); });
  auto spend = [&](int64_t size) {
    left -= std::min<std::size_t>(left, static_cast<std::size_t>(std::max<int64_t>(size, 1)));
  };

  std::set<std::pair<int64_t, int64_t>> written;
  for (const Memory::Piece& piece : *wanted) {
    const std::pair<int64_t, int64_t> k(piece.h1, piece.h2);
    auto at = std::lower_bound(had.begin(), had.end(), k, [&](const Had& h, const auto& v) { return key(h) < v; });
    if (at != had.end() && key(*at) == k) {
      at->kept = true;
      continue;
    }
    if (written.contains(k)) continue;  // the same text twice in the note is indexed once
    if (left == 0) return false;
    const std::string_view source = piece.field == 0 ? std::string_view(joined) : piece.field == 1 ? title : body;
    // FTS5 reads a text only up to a NUL. Pieces holding one are never looked up (such a query
    // scans), and the space put in its place only adds pieces, so nothing after it is lost.
    std::string lowered = text::to_lower(source.substr(piece.span.from, piece.span.to - piece.span.from));
    std::replace(lowered.begin(), lowered.end(), '\0', ' ');
    const auto size = static_cast<int64_t>(piece.span.to - piece.span.from);
    {
      TRY(ins, db.prepare("INSERT INTO notes_text_parts(note, h1, h2, size) VALUES(?1, ?2, ?3, ?4)"));
      ins.bind(1, rowid).bind(2, piece.h1).bind(3, piece.h2).bind(4, size);
      TRYV(ins.run());
    }
    const int64_t part = sqlite3_last_insert_rowid(db.raw());
    {
      TRY(ins, db.prepare("INSERT INTO notes_text(rowid, text) VALUES(?1, ?2)"));
      ins.bind(1, part).bind(2, lowered);
      TRYV(ins.run());
    }
    written.insert(k);
    spend(size);
  }
  for (const Had& h : had) {
    if (h.kept) continue;
    if (left == 0) return false;
    {
      TRY(del, db.prepare("DELETE FROM notes_text WHERE rowid = ?1"));
      del.bind(1, h.part);
      TRYV(del.run());
    }
    {
      TRY(del, db.prepare("DELETE FROM notes_text_parts WHERE part = ?1"));
      del.bind(1, h.part);
      TRYV(del.run());
    }
    spend(h.size);
  }
  return true;
}

// Whether the notes row still has that revision, from the revision index alone: the row's own
// revision lies after its body, which reading would cost as much as reading the body.
bool still_at(sqlite::Db& db, int64_t rowid, int64_t rev) {
  auto st = db.prepare("SELECT 1 FROM notes INDEXED BY notes_rev WHERE rev = ?1 AND rowid = ?2");
  if (!st) return false;
  st->bind(1, rev).bind(2, rowid);
  auto row = st->step();
  return row && *row;
}

// reconcile_text for the row as stored. With `hold`, a long note's text is kept in `memory` while
// its pieces are not all written, and taken from there while the row keeps its revision.
Result<bool> reconcile(sqlite::Db& db, int64_t rowid, std::size_t& left, Memory& memory, bool hold) {
  if (hold && memory.held && memory.rowid == rowid && memory.rev && still_at(db, rowid, *memory.rev)) {
    const LiveText live{memory.title, memory.body};
    TRY(whole, reconcile_text(db, rowid, &live, memory.rev, left, memory));
    if (whole) memory = Memory{};
    return whole;
  }
  TRY(row, db.prepare("SELECT deleted, title, body, rev FROM notes WHERE rowid = ?1"));
  row.bind(1, rowid);
  TRY(found, row.step());
  if (found) {
    auto deleted = row.int64(0);
    auto title = row.text_view(1);
    auto body = row.text_view(2);
    if (deleted && *deleted == 0 && title && body) {
      auto rev = row.int64(3);
      const LiveText live{*title, *body};
      TRY(whole, reconcile_text(db, rowid, &live, rev ? std::optional<int64_t>(*rev) : std::nullopt, left, memory));
      if (hold && !whole && memory.rowid == rowid && memory.rev) {
        memory.title.assign(*title);
        memory.body.assign(*body);
        memory.held = true;
      } else if (whole && memory.rowid == rowid) {
        memory = Memory{};
      }
      return whole;
    }
  }
  return reconcile_text(db, rowid, nullptr, std::nullopt, left, memory);
}

Result<bool> lag_empty(sqlite::Db& db) {
  TRY(st, db.prepare("SELECT 1 FROM notes_text_lag LIMIT 1"));
  TRY(row, st.step());
  return !row;
}

// Up to `most` lagging rowids, smallest first.
Result<std::vector<int64_t>> lagging(sqlite::Db& db, int64_t most) {
  TRY(st, db.prepare("SELECT note FROM notes_text_lag ORDER BY note LIMIT ?1"));
  st.bind(1, most);
  std::vector<int64_t> out;
  for (;;) {
    TRY(row, st.step());
    if (!row) break;
    TRY(note, st.int64(0));
    out.push_back(note);
  }
  return out;
}

}  // namespace

Status create(sqlite::Db& db) {
  // An index of an earlier form is replaced whole.
  TRYV(
      db.exec("DROP TABLE IF EXISTS notes_text; DROP TABLE IF EXISTS notes_text_parts; "
              "DROP TABLE IF EXISTS notes_text_lag"));
  TRYV(db.exec(CREATE));
  TRYV(db.exec(CREATE_PARTS));
  TRYV(db.exec(CREATE_LAG));
  TRY(top, highest_rev(db));
  TRYV(db.exec("INSERT INTO notes_text_lag(note) SELECT rowid FROM notes WHERE deleted = 0"));
  TRYV(set_marker(db, top));
  TRY(rows, lagging(db, -1));
  Memory memory;
  for (int64_t rowid : rows) {
    std::size_t left = ROW_BUDGET;
    TRY(whole, reconcile(db, rowid, left, memory, false));
    if (whole) TRYV(leave_lag(db, rowid));
  }
  return {};
}

std::optional<int64_t> marker(sqlite::Db& db) {
  auto st = db.prepare("SELECT value FROM meta WHERE key = ?1");
  if (!st) return std::nullopt;
  st->bind(1, settings::NOTES_TEXT_REV);
  auto row = st->step();
  if (!row || !*row) return std::nullopt;
  auto v = st->text_view(0);
  if (!v) return std::nullopt;
  int64_t rev = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), rev);
  if (ec != std::errc() || p != v->data() + v->size()) return std::nullopt;
  return rev;
}

bool current(sqlite::Db& db) {
  auto top = highest_rev(db);
  auto done = marker(db);
  if (!top || !done || *top > *done) return false;
  auto empty = lag_empty(db);
  return empty && *empty;
}

Status follow(sqlite::Db& db, std::span<const int64_t> rowids, Memory& memory) {
  // With the marker lost, search rebuilds the index: a write does not.
  auto done = marker(db);
  if (!done) return {};
  TRYV(enter_lag(db, *done));
  std::vector<int64_t> rows(rowids.begin(), rowids.end());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (int64_t rowid : rows) {
    std::size_t left = ROW_BUDGET;
    TRY(whole, reconcile(db, rowid, left, memory, false));
    if (whole) TRYV(leave_lag(db, rowid));
  }
  return {};
}

Status follow_row(sqlite::Db& db, int64_t rowid, int64_t rev, bool live, std::string_view title, std::string_view body,
                  Memory& memory) {
  auto done = marker(db);
  if (!done) return {};
  TRYV(enter_lag(db, *done));
  std::size_t left = ROW_BUDGET;
  const LiveText text{title, body};
  TRY(whole, reconcile_text(db, rowid, live ? &text : nullptr, rev, left, memory));
  if (!whole) return {};
  if (memory.rowid == rowid) memory = Memory{};
  return leave_lag(db, rowid);
}

Result<bool> catch_up(sqlite::Db& db, std::size_t budget, Memory& memory) {
  auto done = marker(db);
  if (!done) {
    TRYV(create(db));
    return lag_empty(db);
  }
  TRYV(enter_lag(db, *done));
  std::size_t left = std::max<std::size_t>(budget, 1);
  TRY(rows, lagging(db, 256));
  for (int64_t rowid : rows) {
    if (left == 0) break;
    TRY(whole, reconcile(db, rowid, left, memory, true));
    if (whole) TRYV(leave_lag(db, rowid));
  }
  return lag_empty(db);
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

#pragma once
// The text index behind Store::search: an FTS5 table "notes_text" of trigrams and their places
// over pieces of the lower-cased title and body of each live note. It only narrows the rows that
// search looks at: every candidate still goes through the exact substring check, so results and
// their order are the scan's.
//
// A note is indexed in pieces cut at places its own text decides (line ends, mostly), each piece
// starting a little before the cut that opens it, so that every run of up to 24 characters lies
// whole in one piece. "notes_text_parts" keeps, for each piece, its note's rowid and the hash of
// its text: a write of a long note re-indexes only the pieces whose text changed, and identical
// pieces of one note are indexed once.
//
// "notes_text_rev" in meta is a revision: every notes row at or below it has the pieces of its
// present text, unless its rowid is in "notes_text_lag". Search reads the notes the index points
// to, those in the lag and those above the marker, so it stays complete while the index lags. A
// write transaction of the store indexes the rows it wrote before it commits, each within a bound;
// a longer change stays in the lag, which catch_up takes in slices. Rows written without it (by
// an older version, or when indexing failed) are above the marker until a catch_up.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace sqlite {
class Db;
}

namespace store::text_index {

// The rows that notes() cannot read (a column of another SQL type than the record needs). A
// partial index "notes_unreadable" holds exactly these, so the indexed reads learn in one
// lookup whether the whole live list is readable, as notes() insists.
constexpr std::string_view UNREADABLE =
    "typeof(id) <> 'text' OR typeof(title) <> 'text' OR typeof(body) <> 'text' OR "
    "typeof(folder) <> 'text' OR typeof(created) <> 'integer' OR typeof(modified) <> 'integer' OR "
    "typeof(deleted) <> 'integer' OR typeof(pinned) <> 'integer' OR typeof(source) <> 'text' OR "
    "typeof(secrets) <> 'text'";

// The bytes of pieces a write transaction indexes for each row it wrote (the rest of a longer
// change lags), and the bytes a catch_up indexes in all.
constexpr std::size_t ROW_BUDGET = std::size_t{1} << 20;
constexpr std::size_t SLICE_BUDGET = std::size_t{1} << 20;

// A byte range [from, to) of a text.
struct Span {
  std::size_t from = 0;
  std::size_t to = 0;
  bool operator==(const Span&) const = default;
};

// The pieces `text` is indexed in, in order, covering it: each starts and ends where a character
// does, and each but the first starts at least 24 characters before the end of the one before
// it. A text shorter than a few kilobytes is one piece.
std::vector<Span> pieces(std::string_view text);

// What the last catch_up of a long note worked out (where its pieces lie and their hashes), kept
// by the connection so that the slices of one long note do not cut and hash it again.
struct Memory {
  struct Piece {
    int field = 0;  // 0: the title and body joined; 1: the title; 2: the body
    Span span;
    int64_t h1 = 0, h2 = 0;
  };
  int64_t rowid = 0;
  std::optional<int64_t> rev;
  std::size_t title_size = 0, body_size = 0;
  std::vector<Piece> pieces;
  // The note's title and body, kept by catch_up while their pieces are not all written, so that
  // the next slice does not read the row again.
  bool held = false;
  std::string title, body;
};

// True when the index tables exist in their present form.
bool present(sqlite::Db& db);
// Creates the index, replacing one of an earlier form, and fills it from the live notes (a long
// note gets its first slice, its rest lags); the caller holds a write transaction.
Status create(sqlite::Db& db);
// True when nothing lags: no notes row above the marker, none in the lag (a read, no lock).
bool current(sqlite::Db& db);
// The marker; none when unknown (no value, or not a number).
std::optional<int64_t> marker(sqlite::Db& db);
// What a write transaction does before it commits: the rows above the marker join the lag and
// the marker moves over them; then the rows of `rowids` (those the transaction wrote) are indexed,
// each up to ROW_BUDGET bytes, and leave the lag when done. The caller holds a write transaction.
Status follow(sqlite::Db& db, std::span<const int64_t> rowids, Memory& memory);
// The same for one row just written, given its text, so that a long one is not read again; a
// write transaction does it at once for rows of at least FOLLOWED_AT_ONCE bytes.
constexpr std::size_t FOLLOWED_AT_ONCE = std::size_t{1} << 20;
Status follow_row(sqlite::Db& db, int64_t rowid, int64_t rev, bool live, std::string_view title, std::string_view body,
                  Memory& memory);
// One slice: the rows above the marker join the lag, then lagging notes are indexed until about
// `budget` bytes of pieces were written or removed. True when nothing lags any more. An unknown
// marker rebuilds the index. The caller holds a write transaction.
Result<bool> catch_up(sqlite::Db& db, std::size_t budget, Memory& memory);
// The FTS5 query that keeps every note whose lower-cased text contains the start of `lowered`
// (itself lower-cased), up to 24 characters: one quoted phrase, which the trigram tokenizer reads
// as those trigrams one after the other. None when the index cannot narrow the search: fewer than
// three characters, a NUL, or bytes that are not UTF-8 in the query.
std::optional<std::string> match_expression(std::string_view lowered);
// The rowids search reads for a match expression, given the marker: the notes of the pieces that
// match it, those in the lag and those above the marker (SQL, ?1 the expression, ?2 the marker).
constexpr std::string_view CANDIDATES =
    "SELECT note FROM notes_text_parts WHERE part IN (SELECT rowid FROM notes_text WHERE notes_text MATCH ?1) "
    "UNION ALL SELECT note FROM notes_text_lag UNION ALL SELECT rowid FROM notes WHERE rev > ?2";

}  // namespace store::text_index

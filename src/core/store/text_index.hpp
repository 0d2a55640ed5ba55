#pragma once
// The text index behind Store::search: an FTS5 table "notes_text" of trigrams and their places
// over the lower-cased title and body of each live note, rowid for rowid with "notes". It only
// narrows the rows that search looks at: every candidate still goes through the exact substring
// check, so results and their order are the scan's. "notes_text_rev" in meta is the highest revision it
// reflects. A write transaction of the store that wrote notes rows catches the index up to them
// before it commits, when the index reflected every earlier row, so no search pays for an earlier
// write. Rows written without it (by an older version, or when indexing failed) leave it behind,
// and search then catches up first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "store/records.hpp"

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

// True when the index table exists in its present form (an earlier one had no trigram places).
bool present(sqlite::Db& db);
// Creates the index, replacing one of an earlier form, and fills it from the live notes; the
// caller holds a write transaction.
Status create(sqlite::Db& db);
// True when no notes row was written since the index last caught up (a read, no lock).
bool current(sqlite::Db& db);
// Indexes the rows written since the index last caught up: their lower-cased text for live
// notes, no entry for the others. The caller holds a write transaction.
Status catch_up(sqlite::Db& db);
// The FTS5 query that keeps every note whose lower-cased text contains the start of `lowered`
// (itself lower-cased), up to 24 characters: one quoted phrase, which the trigram tokenizer reads
// as those trigrams one after the other. None when the index cannot narrow the search: fewer than
// three characters, a NUL, or bytes that are not UTF-8 in the query.
std::optional<std::string> match_expression(std::string_view lowered);

}  // namespace store::text_index

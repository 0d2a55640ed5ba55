#pragma once
// Import of the program's own export archive and of other applications' exports (Evernote,
// Standard Notes, Simplenote, Google Keep, Markdown and text files), from a folder, a zip archive
// or a single file. Each note is stored as soon as it is read; importing the same export again
// finds its notes by origin id ("source") and creates nothing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "store/records.hpp"

namespace store {
class Store;
}

namespace import {

namespace fs = std::filesystem;

// What one imported path did.
struct ImportReport {
  std::vector<std::string> sources;   // source labels, each once, in the order first met
  std::vector<std::string> messages;  // "{entry}: {error}" for each entry that failed
  uint64_t created = 0;
  uint64_t updated = 0;
  uint64_t skipped = 0;
  // A store write failed (a full disk, a lock never had): some notes read were not stored. The
  // failure is one of the messages.
  bool write_failed = false;
  // The messages (their indexes, in order) of entries not read, or not to their end: a file that
  // could not be read, a zip entry that does not unpack or fails its CRC, a JSON file that does
  // not parse, an Evernote file stopped by an XML error (its message says where, and after how
  // many notes), a record or picture of the program's own export that does not read. The rest
  // stays stored; the import did not take the whole path, which the callers report as a failure.
  std::vector<std::size_t> stopped;

  // Appends the label unless it is already listed.
  void add_source(std::string_view label);
};

// One importable file.
struct Entry {
  std::optional<int64_t> modified;  // file time in ms since 1970, only for files found in a folder
  std::string name;                 // relative path in a folder, zip entry name, or file name
  std::string bytes;
};

// How much one import reads, unpacked, so that a small hostile archive cannot exhaust memory or
// disk. Entries are read one at a time, so memory holds about one entry, not the whole import.
struct Limits {
  uint64_t total = uint64_t{32} << 30;       // all entries of one path together
  uint64_t note_file = uint64_t{128} << 20;  // one Markdown, text, JSON or Evernote file
  uint64_t document = uint64_t{1} << 30;     // the document of the program's own export
  uint64_t picture = uint64_t{1} << 30;      // one picture of the program's own export
};

// Imports a folder, zip archive or file. Fails (no report) when the path cannot be read, is no
// folder or regular file ("not a regular file"), its own export cannot be read back, it holds
// nothing importable ("nothing importable in {path}"), or an entry or the whole is larger than
// the limits ("{name} is too large to import (…)"): sizes, and the real sizes of zip entries,
// are checked before anything is written. A failing entry becomes one message of the report;
// the entries after it are still read. A damaged entry (a zip entry that does not unpack, an
// archive in a folder that does not open, a JSON file cut short, a record or picture of an own
// export that does not read) costs that entry only and is listed in `stopped`.
Result<ImportReport> import_path(store::Store& store, const fs::path& path, const Limits& limits = {});

// True for names ending in .md, .txt, .json, .enex or .markdown (any case) with no hidden
// component (starting with ".") and no "__MACOSX" component.
bool is_importable(std::string_view name);
// Drops entries under an "Items/" folder (the per-item copies of an unpacked Standard Notes backup).
void skip_items_folder(std::vector<Entry>& entries);
// The extension used for dispatch: the text after the last "." of the whole name, lower-cased.
std::string extension_of(std::string_view name);
// The file system's own message of a failed read (the innermost of the error's chain).
Error fs_cause(const Error& e);

// Stores an imported note by its origin id (note.source), its line ends as "\n" and its created
// time no later than its modified time, recording what it was imported as (store::ImportBase)
// in the same transaction. A new note is created. A stored one is compared with its last import:
// unchanged at the source, it is skipped whatever was done to it here; changed at the source
// only, it is rewritten under its stored id; changed on both sides, the source's changes are
// merged into the stored note by lines (a message says so). A note without a recorded import
// that differs from the source counts as changed here and is kept.
Status upsert_imported_note(store::Store& store, store::Note note, ImportReport& report);
// The note writes of one entry, in transactions of up to NOTES notes rather than one each. A
// commit that fails takes back the created and updated counts of the notes it lost, so the
// report never counts a note that is not stored; the notes of earlier commits stay. Without a transaction (the write
// lock could not be had) the notes are written one by one as usual.
class WriteGroup {
 public:
  static constexpr std::size_t NOTES = 500;
  WriteGroup(store::Store& store, ImportReport& report);
  WriteGroup(const WriteGroup&) = delete;
  WriteGroup& operator=(const WriteGroup&) = delete;
  ~WriteGroup();
  // After each note handed to upsert_imported_note: commits and opens the next transaction
  // once NOTES notes are in it.
  Status added();
  // Commits what is open; the commit's error, if any.
  Status close();

 private:
  Status commit();
  store::Store& store_;
  ImportReport& report_;
  bool open_ = false;
  std::size_t notes_ = 0;
  uint64_t created_, updated_;  // the counts at the last commit
};

// A label as a hashtag body: trimmed, lower-cased letters, digits, "/" and "_", other characters
// as single "-" (none leading or trailing); may be empty.
std::string tag_slug(std::string_view label);
// The body with "#slug" for each label whose hashtag it lacks, after a blank line.
std::string append_tags(std::string_view body, const std::vector<std::string>& labels);

// Evernote: every finished note of one ".enex" entry, read in the encoding its byte order mark or
// XML declaration gives (UTF-8 by default, UTF-16, ISO-8859-1, windows-1252); bytes wrong for it
// read as U+FFFD. An XML error, an unknown encoding among them, stops the entry: "{reason} at
// line {l}, column {c}; stopped after {n} notes".
// Reads the file a piece at a time, so memory does not grow with it. Each note's <task> elements
// become task lines after its text; a message names the notes whose attached files were left out.
Status import_enex(store::Store& store, const Entry& entry, ImportReport& report);
// The same, streamed from a file of any size; `name` is the entry's name.
Status import_enex_file(store::Store& store, std::string_view name, const fs::path& file, ImportReport& report);
// The five text accumulators of one Evernote note.
struct EnexNote {
  std::string title, content, created, updated;
  std::vector<std::string> tags;
};
// Applies one text piece of the element named `element` to the accumulators.
void read_enex_text(std::string_view element, std::string_view piece, EnexNote& note);
// HTML or ENML as note text: block tags break lines, headings become "#", list items "- ",
// to-dos "- [ ] " / "- [x] "; every other tag is dropped.
std::string html_to_text(std::string_view html);

// A JSON document: Standard Notes backup ("items"), Simplenote export ("activeNotes") or a Google
// Keep note ("textContent" / "listContent"); any other shape imports nothing.
Status import_json_backup(store::Store& store, const Entry& entry, const json::Value& value, ImportReport& report);
// True for a JSON document of one of those three shapes.
bool is_json_export(const json::Value& value);
// Lexical editor JSON as plain note text.
std::string lexical_to_text(const json::Value& value);
// Writes one block node of a Lexical tree at a list depth.
void lexical_node_to_text(const json::Value& node, std::string& out, std::size_t depth);

// One Markdown or text file as one note (front matter title and tags, folder from the path).
Status import_markdown(store::Store& store, const Entry& entry, ImportReport& report);
// The name without a trailing space and 32 hexadecimal digits.
std::string strip_id_suffix(std::string_view name);

}  // namespace import

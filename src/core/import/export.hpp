#pragma once
// The export archive: one zip holding
// "images/{id}.png" for each live picture (the file as first received) and "moravel-export.json", the document listing
// every note and picture record. The format is described in doc/export.md.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "store/records.hpp"

namespace store {
class Store;
}

namespace import {

// The export document: version, notes (live, then trashed), live pictures.
struct Export {
  uint32_t moravel_export = 1;
  std::vector<store::Note> notes;
  std::vector<store::ImageInfo> images;

  // Two-space pretty JSON, members in the order above.
  std::string serialize() const;
  // Strict reading: all three members required (any order, others ignored), no trailing text.
  static Result<Export> deserialize(std::string_view text);
};

// The archive's bytes and the number of notes in its document, built in memory (for small stores:
// tests, fuzzing seeds). Deterministic: the same store gives the same bytes, which export_archive
// writes. A picture whose received file cannot be read gets no entry; a PNG or JPEG entry is
// stored as it is, any other deflated.
struct ArchiveBytes {
  std::string bytes;
  std::size_t notes = 0;
};
Result<ArchiveBytes> build_archive(store::Store& store);

// Writes the export archive of the store to path (relative: from the current directory) and
// returns the number of notes written. The archive is written as it is built, each picture read
// from its file a piece at a time (memory does not grow with the pictures), to a temporary file
// beside path that is renamed over it at the end, so a failure never leaves a broken file or
// destroys an earlier one; only when the folder takes no new file is an existing file there
// truncated and written in place. Errors are the store's, the archive writer's or the file
// system's message, unchanged ("images/{id}.png: …" for a picture file that fails while it is
// read).
Result<std::size_t> export_archive(store::Store& store, const std::filesystem::path& path);

// What reading an export back did to the notes.
struct ImportCounts {
  uint64_t written = 0;
  uint64_t created = 0;  // of the written, the notes this store did not hold
  uint64_t unchanged = 0;
  // "{entry}: {error}" for each record or picture left out: "moravel-export.json: note 3 "{id}":
  // …" for a record that does not read or whose id is not UUID text, "images/{id}.png: …" for a
  // picture whose file cannot be read or decoded.
  std::vector<std::string> skipped;
};

// The received bytes of a picture of an export by its id: none when the export has no file for
// it; an error (the entry cannot be read) costs that picture only.
using ImageLookup = std::function<Result<std::optional<std::string>>(const std::string& id)>;

// Merges the document's notes (kept when newer by modified time), then its pictures with the
// bytes the lookup gives for their id (none: the record only), asked one picture at a time. A
// record that does not read, or whose id is not UUID text, is left out and named in `skipped`,
// and so is a picture whose bytes cannot be read or decoded (its record is then not stored
// either); a picture file of another format than PNG that decodes is stored as PNG. A document
// that does not read as a whole (JSON, a missing member, a list that is no list) and a store or
// file error stop it; what was merged before stays.
Result<ImportCounts> import_export_lookup(store::Store& store, std::string_view document, const ImageLookup& images);
// The same with every picture's bytes in a map.
Result<ImportCounts> import_export(store::Store& store, std::string_view document,
                                   const std::map<std::string, std::string>& images);

}  // namespace import

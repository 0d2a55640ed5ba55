#pragma once
// Between the store and the wire: the local changes after a revision as a batch of sealed
// records, and received records opened and merged into the store.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "store/records.hpp"
#include "sync/records.hpp"
#include "sync/vault.hpp"

namespace store {
class Store;
}

namespace synchro {

// The local changes after `since`: at most 200 records, stopping after the one whose blob crosses
// 8 MiB in total. A picture whose sealed record would be longer than `record_limit` (told from
// its file's size, before the file is read) goes as a notice instead, and is listed in
// `withheld`. Fails as a whole on a store or sealing error.
Result<Batch> changes(store::Store& store, const Vault& vault, int64_t since,
                      std::size_t record_limit = MAX_RECORD_BLOB);
// The sealed record of the picture whose row is at `rev`, with its file; none when that row was
// written again since, or when its record would be longer than `record_limit`.
Result<std::optional<Record>> picture_record(store::Store& store, const Vault& vault, int64_t rev,
                                             std::size_t record_limit = MAX_RECORD_BLOB);
// The length of the sealed record of a picture whose file has `file_size` bytes.
std::size_t picture_record_size(const store::ImageInfo& info, uint64_t file_size);
// The length of the sealed record of a note.
std::size_t note_record_size(const store::Note& note);

// What a batch did: changes applied, and the highest rev among records that opened with the
// vault key (none when no record opened). Only that rev may move a pull cursor.
// What it received of pictures: those that a notice says stay behind (newer than the local copy),
// and the pictures that came whole, with their record's length.
struct Applied {
  uint64_t applied = 0;
  std::optional<int64_t> opened_rev;
  std::vector<Payload::Withheld> withheld;
  std::vector<Payload::Withheld> pictures;
};

// Opens and merges records in order; records that do not open or read are skipped, and so is a
// picture whose id is not UUID text or whose file does not decode. Stops at the first store or
// file error (what was applied before stays applied).
Result<Applied> apply_batch(store::Store& store, const Vault& vault, const std::vector<Record>& records);
// apply_batch's count.
Result<uint64_t> apply_records(store::Store& store, const Vault& vault, const std::vector<Record>& records);

// Writes a picture received from another device or an export archive when its time counts as
// later than the local row's (store::change_time), or settles a different record whose time
// counts the same (store::settle_tie: the local files stay when the local record wins); false
// when nothing was written. `png_base64` is the received file in Base64, or empty to write the
// row only. A record whose id is not UUID text is skipped (false) before any path is built. The
// received file is kept as received; its displayed copy is the same file when the record has no
// strokes, else the strokes drawn over it. The file is checked (without strokes: its PNG
// structure; with strokes: decoded and drawn) before any file is written, so a picture that does
// not decode changes nothing; errors: the Base64 decoder's, "decoding PNG" / "encoding PNG", file
// and store errors.
Result<bool> apply_image(store::Store& store, const store::ImageInfo& info, std::string_view png_base64);
// What applying a received file did: whether it was written, or why its bytes do not decode
// (nothing was written then).
struct ReceivedImage {
  bool applied = false;
  std::optional<Error> undecodable;
};
// The same with the received file's bytes themselves (empty: the row only); only store and file
// errors are errors.
Result<ReceivedImage> apply_image_received(store::Store& store, const store::ImageInfo& info, std::string_view png);

}  // namespace synchro

#pragma once
// What devices say to each other: sealed change records and their payloads, the batches of
// them, and the messages of the sync paths (hello, changes, push), each type's writer beside its
// reader. The wire format is described in doc/sync.md.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "store/records.hpp"

namespace synchro {

// One sealed change on the wire: {"rev": sender's revision, "blob": sealed payload}.
struct Record {
  int64_t rev = 0;
  std::string blob;

  bool operator==(const Record&) const = default;
  void write(json::Writer& w) const;
  // Needs "rev" (64-bit integer) and "blob" (text), each once; other members are ignored.
  static Result<Record> read(const json::Value& v);
};

// A device's answer to hello: {"device": its id, "push": whether it takes pushes}.
struct Hello {
  std::string device;
  bool push = true;

  bool operator==(const Hello&) const = default;
  // Compact JSON, "device" first.
  std::string serialize() const;
  // Never fails: "device" is empty unless it is a text, "push" is true only when it is the JSON
  // value true; an answer that is not an object has neither.
  static Hello read(const json::Value& v);
};

// A JSON array of records; none unless it is an array whose every item reads as a record.
std::optional<std::vector<Record>> read_records(const json::Value* v);
// The records as a compact JSON array.
void write_records(json::Writer& w, const std::vector<Record>& records);

// The plaintext inside a blob: a note, a picture with its received file in Base64, or the
// notice of a picture whose record would be larger than the peer takes, sent in its place so
// that the peer's cursor moves past it and it can say what stays behind. A device that knows no
// notice skips it as a record of an unknown kind.
struct Payload {
  struct Note {
    store::Note note;
  };
  struct Image {
    store::ImageInfo info;
    std::string png;  // Base64 of the received file; empty when deleted or unreadable
  };
  struct Withheld {
    std::string image;     // the picture's id
    int64_t modified = 0;  // its modified time
    uint64_t size = 0;     // the length its sealed record would have, in characters
    bool operator==(const Withheld&) const = default;
  };
  std::variant<Note, Image, Withheld> value;

  // Compact JSON, "kind" first.
  std::string serialize() const;
  // Unreadable ("payload") for another kind, a missing member or a known member given twice.
  static Result<Payload> deserialize(std::string_view text);
};

inline constexpr std::size_t BATCH_RECORDS = 200;
inline constexpr std::size_t BATCH_BLOB_CHARS = 8u << 20;

// A picture of a batch that was sent as a notice, its record being larger than the limit.
struct WithheldRecord {
  int64_t rev = 0;
  Payload::Withheld picture;
};

struct Batch {
  std::vector<Record> records;           // ascending rev
  bool more = false;                     // ask again from the last rev
  std::vector<WithheldRecord> withheld;  // the records of `records` that are such notices
};

// The largest sealed record a device sends and takes: a picture's record is about 1.8 times its
// file, so this holds pictures of some 150 MB. A larger one is sent as a notice (Payload::Withheld).
inline constexpr std::size_t MAX_RECORD_BLOB = 256u << 20;
// The longest text a genuine batch can be: the blobs up to the one that crosses 8 MiB, that one
// at its largest, and the JSON around 200 records.
inline constexpr std::size_t MAX_BATCH_TEXT = BATCH_BLOB_CHARS + MAX_RECORD_BLOB + (1u << 20);

// A batch as read from a changes answer or a push body, {"records": [...], "more": bool, ...}.
struct ReceivedBatch {
  // The records, none unless "records" is a list whose every item reads as a Record; "more" is
  // true only when its first occurrence is the JSON value true.
  Batch batch;
  // Set when the text cannot be a genuine batch: more than BATCH_RECORDS records, a record after
  // the blobs passed BATCH_BLOB_CHARS, or a blob over MAX_RECORD_BLOB. The reading then stops
  // where it is, so no more than a genuine batch is ever held; `batch` is left empty.
  std::string refused;
};

// Reads a batch's JSON text as it comes, keeping only its records; a blob over `record_limit`
// is refused. Fails with the JSON reader's message when the text is not one JSON value (a
// refusal comes first).
Result<ReceivedBatch> read_batch(std::istream& in, std::size_t record_limit = MAX_RECORD_BLOB);
Result<ReceivedBatch> read_batch(std::string_view text, std::size_t record_limit = MAX_RECORD_BLOB);

// The longest push body a device takes with any number of records. A longer one is refused
// (413) before any of it is read, unless it announces its length, at most MAX_LONE_PUSH_BODY,
// and holds a single record: so every record a device sends in its changes can be pushed too,
// alone in its request.
inline constexpr std::size_t MAX_PUSH_BODY = 16u << 20;
inline constexpr std::size_t MAX_LONE_PUSH_BODY = MAX_RECORD_BLOB + (64u << 10);

// The answer to "/changes": {"device": the answering device's id, "records": [...], "more": bool}.
struct ChangesAnswer {
  std::string device;
  std::vector<Record> records;  // ascending rev
  bool more = false;            // ask again from the last rev

  // Compact JSON, members in the order above.
  std::string serialize() const;
  // read_batch as the answer arrives: its records and "more". "device" is not read: the hello
  // named the device.
  static Result<ReceivedBatch> read(std::istream& in, std::size_t record_limit = MAX_RECORD_BLOB);
};

// The body of a push: {"device": the sending device's id, "records": [...]}.
struct PushBody {
  std::string device;
  std::vector<Record> records;

  // Compact JSON, members in the order above.
  std::string serialize() const;
  // The length serialize() would have with only the first `n` records, counted without writing:
  // what a push keeps within the body the peer takes.
  std::size_t size(std::size_t n) const;
  // The most of the first records whose body is at most `limit` long, and at least one when
  // there is any.
  std::size_t fitting(std::size_t limit) const;
  // read_batch on the whole body: its records. "device" is not read.
  static Result<ReceivedBatch> read(std::string_view text, std::size_t record_limit = MAX_RECORD_BLOB);
};

// A length in MiB with one decimal, rounded up ("256.1" for 268,462,552 bytes), so that a
// record past a limit never reads as the limit itself.
std::string mib_rounded_up(uint64_t size);

// The answer to a push: {"applied": the changes it merged}.
struct PushAnswer {
  uint64_t applied = 0;

  bool operator==(const PushAnswer&) const = default;
  // Compact JSON.
  std::string serialize() const;
  // None unless the answer is an object whose (first) "applied" is a non-negative integer.
  static std::optional<PushAnswer> read(const json::Value& v);
};

}  // namespace synchro

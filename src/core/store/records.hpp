#pragma once
// The records that carry the user's data: notes, secret marks, pictures and strokes,
// with their one JSON form each (see doc/formats.md).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace store {

// The user's answers on detected credentials of a note: fingerprints to mask, fingerprints dismissed.
struct SecretMarks {
  std::vector<std::string> yes;
  std::vector<std::string> no;

  bool operator==(const SecretMarks&) const = default;
  std::string serialize(bool pretty = false) const;
  void write(json::Writer& w) const;
  static Result<SecretMarks> deserialize(std::string_view text);
  static Result<SecretMarks> read_buffered(const json::Value& v);
};

struct Note {
  std::string id;
  std::string title;
  std::string body;
  std::string folder;
  int64_t created = 0;
  int64_t modified = 0;
  bool deleted = false;
  bool purged = false;
  bool pinned = false;
  std::string source;
  SecretMarks secrets;
  // The changes made at TIME_CEILING, where modified can grow no more (store::change_order);
  // 0 below it. Written in the JSON form only when not 0.
  int64_t past_ceiling = 0;

  bool operator==(const Note&) const = default;
  // A new live note: fresh id, created = modified = now (one reading).
  static Note create(std::string title, std::string body, std::string folder);
  // The trimmed title when not empty, else the title made from the body (may be empty).
  std::string display_title() const;
  std::string serialize(bool pretty = false) const;
  void write(json::Writer& w) const;
  static Result<Note> deserialize(std::string_view text);
  static Result<Note> read_buffered(const json::Value& v);
};

struct Stroke {
  uint32_t color = 0;  // 0xRRGGBBAA
  float width = 0;
  bool highlighter = false;
  std::vector<std::pair<float, float>> points;

  bool operator==(const Stroke&) const = default;
  std::string serialize(bool pretty = false) const;
  void write(json::Writer& w) const;
  static Result<Stroke> deserialize(std::string_view text);
  static Result<Stroke> read_buffered(const json::Value& v);
};

struct ImageInfo {
  std::string id;
  std::string note_id;
  int64_t created = 0;
  int64_t modified = 0;
  bool deleted = false;
  std::vector<Stroke> strokes;
  std::vector<std::string> words;

  bool operator==(const ImageInfo&) const = default;
  std::string serialize(bool pretty = false) const;
  void write(json::Writer& w) const;
  static Result<ImageInfo> deserialize(std::string_view text);
  static Result<ImageInfo> read_buffered(const json::Value& v);
};

// Shared element readers, with the exact messages of every record reader
// ("invalid type: {found}, expected {what}", "invalid value: …", "invalid length …").
// A JSON text holding one string; only white space may follow it.
Result<std::string> read_string(std::string_view json_text);
Result<std::string> read_string_bytes(std::string_view json_bytes);
// true or false only.
Result<bool> read_bool(const json::Value& v);
// An integer from 0 to 4294967295; a fraction or an exponent is a wrong type.
Result<uint32_t> read_u32(const json::Value& v);
// An integer in the signed 64-bit range; a fraction or an exponent is a wrong type.
Result<int64_t> read_i64(const json::Value& v);
// Any number, as the nearest 32-bit float; one beyond the float range is an invalid value.
Result<float> read_f32(const json::Value& v);
Result<std::string> read_buffered_string(const json::Value& v);
Result<std::vector<std::string>> read_buffered_strings(const json::Value& v);
// A JSON array of records; the first unreadable element fails the whole list.
Result<std::vector<Note>> read_note_list(const json::Value& v);
Result<std::vector<ImageInfo>> read_image_list(const json::Value& v);
Result<std::vector<Stroke>> read_stroke_list(std::string_view json_text);

// The building block of every record reader, for the records of other modules too.
// One member of a record, in declaration order: its JSON name and whether it is required.
struct Field {
  std::string_view name;
  bool required = false;
};
// Reads a record given as an object (members matched exactly, unknown ones skipped, a repeated
// one "duplicate field `{}`", the first absent required one "missing field `{}`") or as the
// array of its members in declaration order (a short array leaves the trailing members to their
// defaults; "invalid length {}, expected struct {} with {} elements" when a required one is cut
// off or there are too many). `set` receives each present member's index and value, in text
// order, and its error ends the reading. Anything else is "invalid type: {}, expected struct {}".
Status read_fields(const json::Value& v, std::string_view struct_name, std::span<const Field> fields,
                   const std::function<Status(std::size_t, const json::Value&)>& set);
// The error "invalid type: {found}, expected {expected}".
Error invalid_type(const json::Value& found, std::string_view expected);
// Compact JSON of a list of strokes / strings (the database columns).
std::string serialize_strokes(const std::vector<Stroke>& strokes);
std::string serialize_strings(const std::vector<std::string>& strings);

}  // namespace store

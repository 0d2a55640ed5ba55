#pragma once
// The records that carry the user's data: notes, secret marks, pictures and strokes,
// with their one JSON form each (see doc/formats.md).
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "json.hpp"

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

// Shared element readers, with the exact messages of every record reader.
Result<std::string> read_string(std::string_view json_text);
Result<std::string> read_string_bytes(std::string_view json_bytes);
Result<bool> read_bool(const json::Value& v);
Result<uint32_t> read_u32(const json::Value& v);
Result<int64_t> read_i64(const json::Value& v);
Result<float> read_f32(const json::Value& v);
Result<std::string> read_buffered_string(const json::Value& v);
Result<std::vector<std::string>> read_buffered_strings(const json::Value& v);
Result<std::vector<Note>> read_note_list(const json::Value& v);
Result<std::vector<ImageInfo>> read_image_list(const json::Value& v);
Result<std::vector<Stroke>> read_stroke_list(std::string_view json_text);
// Compact JSON of a list of strokes / strings (the database columns).
std::string serialize_strokes(const std::vector<Stroke>& strokes);
std::string serialize_strings(const std::vector<std::string>& strings);

}  // namespace store

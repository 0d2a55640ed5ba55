#include "store/records.hpp"

#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "store/analysis.hpp"
#include "base/ids.hpp"
#include "base/text.hpp"
#include "base/timeutil.hpp"

namespace store {

namespace {

Error invalid_value(const json::Value& found, std::string_view expected) {
  return Error(fmt::format("invalid value: {}, expected {}", found.describe(), expected));
}

Error invalid_length(std::size_t len, std::string_view expected) {
  return Error(fmt::format("invalid length {}, expected {}", len, expected));
}

// Reads a whole JSON text as one value of a kind read by `read`.
template <class Read>
auto read_text(std::string_view text, Read read) -> decltype(read(std::declval<const json::Value&>())) {
  auto v = json::parse(text);
  if (!v) return std::unexpected(std::move(v).error());
  return read(*v);
}

// A JSON array whose every element is read by `read`.
template <class T, class Read>
Result<std::vector<T>> read_list(const json::Value& v, Read read) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.items.size());
  for (const auto& item : v.items) {
    auto r = read(item);
    if (!r) return std::unexpected(std::move(r).error());
    out.push_back(std::move(*r));
  }
  return out;
}

// Stores a read element into a field, or passes its error on.
template <class T>
Status assign(T& field, Result<T> r) {
  if (!r) return std::unexpected(std::move(r).error());
  field = std::move(*r);
  return {};
}

constexpr std::string_view POINT = "a tuple of size 2";

Result<std::pair<float, float>> read_point(const json::Value& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, POINT));
  const auto& items = v.items;
  std::pair<float, float> p;
  if (!items.empty()) TRYV(assign(p.first, read_f32(items[0])));
  if (items.size() > 1) TRYV(assign(p.second, read_f32(items[1])));
  if (items.size() != 2) return std::unexpected(invalid_length(items.size(), POINT));
  return p;
}

void write_strings(json::Writer& w, const std::vector<std::string>& strings) {
  w.begin_array();
  for (const auto& s : strings) w.string(s);
  w.end_array();
}

template <class Record>
std::string serialize_one(const Record& r, bool pretty) {
  json::Writer w(pretty);
  r.write(w);
  return w.take();
}

constexpr std::array<Field, 2> MARKS_FIELDS{{{"yes"}, {"no"}}};
constexpr std::array<Field, 11> NOTE_FIELDS{{{"id", true},
                                             {"title"},
                                             {"body"},
                                             {"folder"},
                                             {"created", true},
                                             {"modified", true},
                                             {"deleted"},
                                             {"purged"},
                                             {"pinned"},
                                             {"source"},
                                             {"secrets"}}};
constexpr std::array<Field, 4> STROKE_FIELDS{{{"color", true}, {"width", true}, {"highlighter"}, {"points", true}}};
constexpr std::array<Field, 7> IMAGE_FIELDS{
    {{"id", true}, {"note_id", true}, {"created", true}, {"modified", true}, {"deleted"}, {"strokes"}, {"words"}}};

}  // namespace

// ---- Shared readers

Error invalid_type(const json::Value& found, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", found.describe(), expected));
}

Status read_fields(const json::Value& v, std::string_view struct_name, std::span<const Field> fields,
                   const std::function<Status(std::size_t, const json::Value&)>& set) {
  if (v.is_object()) {
    std::vector<bool> seen(fields.size(), false);
    for (const auto& [name, member] : v.members) {
      std::size_t i = 0;
      while (i < fields.size() && fields[i].name != name) ++i;
      if (i == fields.size()) continue;  // not a member of this record
      if (seen[i]) return failf("duplicate field `{}`", name);
      seen[i] = true;
      TRYV(set(i, member));
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !seen[i]) return failf("missing field `{}`", fields[i].name);
    return {};
  }
  if (v.is_array()) {
    auto expected = [&] { return fmt::format("struct {} with {} elements", struct_name, fields.size()); };
    const auto& items = v.items;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i < items.size()) {
        TRYV(set(i, items[i]));
      } else if (fields[i].required) {
        return std::unexpected(invalid_length(items.size(), expected()));
      }
    }
    if (items.size() > fields.size()) return std::unexpected(invalid_length(items.size(), expected()));
    return {};
  }
  return std::unexpected(invalid_type(v, fmt::format("struct {}", struct_name)));
}

Result<std::string> read_buffered_string(const json::Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.string;
}

Result<std::string> read_string(std::string_view json_text) { return read_text(json_text, read_buffered_string); }

// The parser checks that every string holds well-formed UTF-8, so bytes read like text.
Result<std::string> read_string_bytes(std::string_view json_bytes) {
  return read_text(json_bytes, read_buffered_string);
}

Result<bool> read_bool(const json::Value& v) {
  if (!v.is_bool()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.boolean;
}

Result<uint32_t> read_u32(const json::Value& v) {
  constexpr std::string_view what = "u32";
  if (v.kind == json::Value::Kind::Unsigned) {
    if (v.unsigned_ > std::numeric_limits<uint32_t>::max()) return std::unexpected(invalid_value(v, what));
    return static_cast<uint32_t>(v.unsigned_);
  }
  if (v.kind == json::Value::Kind::Integer) {
    if (v.integer < 0 || v.integer > int64_t{std::numeric_limits<uint32_t>::max()})
      return std::unexpected(invalid_value(v, what));
    return static_cast<uint32_t>(v.integer);
  }
  return std::unexpected(invalid_type(v, what));
}

Result<int64_t> read_i64(const json::Value& v) {
  constexpr std::string_view what = "i64";
  if (v.kind == json::Value::Kind::Integer) return v.integer;
  if (v.kind == json::Value::Kind::Unsigned) {
    if (v.unsigned_ > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return std::unexpected(invalid_value(v, what));
    return static_cast<int64_t>(v.unsigned_);
  }
  return std::unexpected(invalid_type(v, what));
}

Result<float> read_f32(const json::Value& v) {
  constexpr std::string_view what = "f32";
  switch (v.kind) {
    case json::Value::Kind::Integer: return static_cast<float>(v.integer);
    case json::Value::Kind::Unsigned: return static_cast<float>(v.unsigned_);
    case json::Value::Kind::Float:
      // A number past the float range would become an infinity, which no writer can put back.
      if (!(std::fabs(v.number) <= double{std::numeric_limits<float>::max()}))
        return std::unexpected(invalid_value(v, what));
      return static_cast<float>(v.number);
    default: return std::unexpected(invalid_type(v, what));
  }
}

Result<std::vector<std::string>> read_buffered_strings(const json::Value& v) {
  return read_list<std::string>(v, read_buffered_string);
}

Result<std::vector<Note>> read_note_list(const json::Value& v) { return read_list<Note>(v, Note::read_buffered); }

Result<std::vector<ImageInfo>> read_image_list(const json::Value& v) {
  return read_list<ImageInfo>(v, ImageInfo::read_buffered);
}

Result<std::vector<Stroke>> read_stroke_list(std::string_view json_text) {
  return read_text(json_text, [](const json::Value& v) { return read_list<Stroke>(v, Stroke::read_buffered); });
}

std::string serialize_strokes(const std::vector<Stroke>& strokes) {
  json::Writer w;
  w.begin_array();
  for (const auto& s : strokes) s.write(w);
  w.end_array();
  return w.take();
}

std::string serialize_strings(const std::vector<std::string>& strings) {
  json::Writer w;
  write_strings(w, strings);
  return w.take();
}

// ---- SecretMarks

void SecretMarks::write(json::Writer& w) const {
  w.begin_object();
  w.key("yes");
  write_strings(w, yes);
  w.key("no");
  write_strings(w, no);
  w.end_object();
}

std::string SecretMarks::serialize(bool pretty) const { return serialize_one(*this, pretty); }

Result<SecretMarks> SecretMarks::read_buffered(const json::Value& v) {
  SecretMarks m;
  TRYV(read_fields(v, "SecretMarks", MARKS_FIELDS, [&](std::size_t i, const json::Value& f) -> Status {
    return assign(i == 0 ? m.yes : m.no, read_buffered_strings(f));
  }));
  return m;
}

Result<SecretMarks> SecretMarks::deserialize(std::string_view text) { return read_text(text, read_buffered); }

// ---- Note

Note Note::create(std::string title, std::string body, std::string folder) {
  Note n;
  n.id = ids::new_uuid();
  n.title = std::move(title);
  n.body = std::move(body);
  n.folder = std::move(folder);
  n.created = n.modified = timeutil::now_ms();
  return n;
}

std::string Note::display_title() const {
  std::string_view t = text::trim(title);
  if (!t.empty()) return std::string(t);
  return analysis::title_from_text(body);
}

void Note::write(json::Writer& w) const {
  w.begin_object();
  w.key("id");
  w.string(id);
  w.key("title");
  w.string(title);
  w.key("body");
  w.string(body);
  w.key("folder");
  w.string(folder);
  w.key("created");
  w.integer(created);
  w.key("modified");
  w.integer(modified);
  w.key("deleted");
  w.boolean(deleted);
  w.key("purged");
  w.boolean(purged);
  w.key("pinned");
  w.boolean(pinned);
  w.key("source");
  w.string(source);
  w.key("secrets");
  secrets.write(w);
  if (past_ceiling != 0) {
    w.key("past_ceiling");
    w.integer(past_ceiling);
  }
  w.end_object();
}

std::string Note::serialize(bool pretty) const { return serialize_one(*this, pretty); }

Result<Note> Note::read_buffered(const json::Value& v) {
  Note n;
  TRYV(read_fields(v, "Note", NOTE_FIELDS, [&](std::size_t i, const json::Value& f) -> Status {
    switch (i) {
      case 0: return assign(n.id, read_buffered_string(f));
      case 1: return assign(n.title, read_buffered_string(f));
      case 2: return assign(n.body, read_buffered_string(f));
      case 3: return assign(n.folder, read_buffered_string(f));
      case 4: return assign(n.created, read_i64(f));
      case 5: return assign(n.modified, read_i64(f));
      case 6: return assign(n.deleted, read_bool(f));
      case 7: return assign(n.purged, read_bool(f));
      case 8: return assign(n.pinned, read_bool(f));
      case 9: return assign(n.source, read_buffered_string(f));
      default: return assign(n.secrets, SecretMarks::read_buffered(f));
    }
  }));
  // Only in the object form, and only at the ceiling (store::change_order): the array form of a
  // note keeps its eleven members.
  if (v.is_object())
    if (const json::Value* past = v.find("past_ceiling")) TRYV(assign(n.past_ceiling, read_i64(*past)));
  // A purged tombstone is out of the trash too, whatever the deleted member said.
  if (n.purged) n.deleted = true;
  return n;
}

Result<Note> Note::deserialize(std::string_view text) { return read_text(text, read_buffered); }

// ---- Stroke

void Stroke::write(json::Writer& w) const {
  w.begin_object();
  w.key("color");
  w.unsigned_(color);
  w.key("width");
  w.f32(width);
  w.key("highlighter");
  w.boolean(highlighter);
  w.key("points");
  w.begin_array();
  for (const auto& [x, y] : points) {
    w.begin_array();
    w.f32(x);
    w.f32(y);
    w.end_array();
  }
  w.end_array();
  w.end_object();
}

std::string Stroke::serialize(bool pretty) const { return serialize_one(*this, pretty); }

Result<Stroke> Stroke::read_buffered(const json::Value& v) {
  Stroke s;
  TRYV(read_fields(v, "Stroke", STROKE_FIELDS, [&](std::size_t i, const json::Value& f) -> Status {
    switch (i) {
      case 0: return assign(s.color, read_u32(f));
      case 1: return assign(s.width, read_f32(f));
      case 2: return assign(s.highlighter, read_bool(f));
      default: return assign(s.points, read_list<std::pair<float, float>>(f, read_point));
    }
  }));
  return s;
}

Result<Stroke> Stroke::deserialize(std::string_view text) { return read_text(text, read_buffered); }

// ---- ImageInfo

void ImageInfo::write(json::Writer& w) const {
  w.begin_object();
  w.key("id");
  w.string(id);
  w.key("note_id");
  w.string(note_id);
  w.key("created");
  w.integer(created);
  w.key("modified");
  w.integer(modified);
  w.key("deleted");
  w.boolean(deleted);
  w.key("strokes");
  w.begin_array();
  for (const auto& s : strokes) s.write(w);
  w.end_array();
  w.key("words");
  write_strings(w, words);
  w.end_object();
}

std::string ImageInfo::serialize(bool pretty) const { return serialize_one(*this, pretty); }

Result<ImageInfo> ImageInfo::read_buffered(const json::Value& v) {
  ImageInfo im;
  TRYV(read_fields(v, "ImageInfo", IMAGE_FIELDS, [&](std::size_t i, const json::Value& f) -> Status {
    switch (i) {
      case 0: return assign(im.id, read_buffered_string(f));
      case 1: return assign(im.note_id, read_buffered_string(f));
      case 2: return assign(im.created, read_i64(f));
      case 3: return assign(im.modified, read_i64(f));
      case 4: return assign(im.deleted, read_bool(f));
      case 5: return assign(im.strokes, read_list<Stroke>(f, Stroke::read_buffered));
      default: return assign(im.words, read_buffered_strings(f));
    }
  }));
  return im;
}

Result<ImageInfo> ImageInfo::deserialize(std::string_view text) { return read_text(text, read_buffered); }

}  // namespace store

/*
 * Turns points into JSON and back, and builds the keys their marks are stored under. Writing goes
 * from the list through each point into one shared writer. Reading parses the text, checks for an
 * array, then checks each element in turn, and the first error is returned in place of a partial
 * list.
 */
#include "store/point.hpp"

#include <array>

#include "store/secrets.hpp"

namespace store {

namespace {

// The order must match the slots array in read_buffered: a name found at index i fills slot i.
constexpr std::array<std::string_view, 3> FIELDS = {"texte", "echeance", "genre"};

Result<std::string> read_text(const json::Value& v) {
  if (!v.is_string()) return failf("invalid type: {}, expected a string", v.describe());
  return v.string;
}

}  // namespace

void Point::write(json::Writer& w) const {
  w.begin_object();
  w.key("texte");
  w.string(texte);
  w.key("echeance");
  w.string(echeance);
  w.key("genre");
  w.string(genre);
  w.end_object();
}

std::string Point::serialize(bool pretty) const {
  json::Writer w(pretty);
  write(w);
  return w.take();
}

Result<Point> Point::read_buffered(const json::Value& v) {
  Point p;
  std::string* slots[3] = {&p.texte, &p.echeance, &p.genre};
  // A point is an object only: an array of three texts is no point, so a list holding one is
  // refused whole like any other ill-formed element.
  if (!v.is_object()) return failf("invalid type: {}, expected struct Point", v.describe());
  // Tracks presence apart from content, since an empty text is a valid value:
  // {"texte":"a","echeance":"","genre":""} is accepted, while leaving out "echeance" is an error.
  bool seen[3] = {false, false, false};
  for (const auto& [name, value] : v.members) {
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
      if (name != FIELDS[i]) continue;
      if (seen[i]) return failf("duplicate field `{}`", name);
      seen[i] = true;
      TRY(s, read_text(value));
      *slots[i] = std::move(s);
    }
  }
  for (std::size_t i = 0; i < FIELDS.size(); ++i)
    if (!seen[i]) return failf("missing field `{}`", FIELDS[i]);
  return p;
}

std::string serialize_points(const std::vector<Point>& points) {
  json::Writer w(false);
  w.begin_array();
  for (const auto& p : points) p.write(w);
  w.end_array();
  return w.take();
}

Result<std::vector<Point>> read_point_list(const json::Value& v) {
  if (!v.is_array()) return failf("invalid type: {}, expected a sequence", v.describe());
  std::vector<Point> out;
  out.reserve(v.items.size());
  for (const auto& item : v.items) {
    TRY(p, Point::read_buffered(item));
    out.push_back(std::move(p));
  }
  return out;
}

Result<std::vector<Point>> read_points(std::string_view json_text) {
  TRY(v, json::parse(json_text));
  return read_point_list(v);
}

// Due date and kind take no part in the key, so changing either keeps the point's mark.
std::string point_key(std::string_view note_id, std::string_view texte) {
  return fmt::format("{}|{}", note_id, secrets::fingerprint(texte));
}

}  // namespace store

#pragma once
// A point worth remembering about a note, its JSON form and the key of its mark.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace store {

// One thing worth remembering: text, due ("YYYY-MM-DD", "YYYY-MM-DDTHH:MM" or empty) and kind
// ("a_faire", "rendez_vous", "a_retenir", "suivi"; not checked by the readers).
struct Point {
  std::string texte;
  std::string echeance;
  std::string genre;

  bool operator==(const Point&) const = default;
  // {"texte":…,"echeance":…,"genre":…}, members in that order.
  void write(json::Writer& w) const;
  std::string serialize(bool pretty = false) const;
  // Reads one point from a parsed value: an object with the three text members (others ignored),
  // or the array of them in that order. Errors carry the record readers' messages.
  static Result<Point> read_buffered(const json::Value& v);
};

// Compact JSON array of points, in list order ("[]" for none).
std::string serialize_points(const std::vector<Point>& points);
// Reads a JSON text holding an array of points; the first bad element fails the whole list.
Result<std::vector<Point>> read_points(std::string_view json_text);
// The same from an already parsed value (for example the "points" member of an answer).
Result<std::vector<Point>> read_point_list(const json::Value& v);

// The key of a point's mark: "{note id}|{fingerprint of the point's text}".
std::string point_key(std::string_view note_id, std::string_view texte);

}  // namespace store

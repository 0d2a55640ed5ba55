// AI points and point marks: per-note point lists with their fingerprint, and marks by key.
#include "platform/sqlite.hpp"
#include "store/store.hpp"

namespace store {

// Replaces the note's whole list together with its fingerprint in one statement, so the two cannot
// come from different calls. An empty list is still stored, as "[]", which lets points_fingerprint
// tell a note without points from one that has no row.
Status Store::set_points(std::string_view note_id, std::string_view fingerprint,
                         const std::vector<store::Point>& points) {
  std::string text = store::serialize_points(points);
  TRY(st, db_->prepare("INSERT INTO ai_points(note_id, fingerprint, points, updated) VALUES(?1, ?2, ?3, ?4) "
                       "ON CONFLICT(note_id) DO UPDATE SET fingerprint = excluded.fingerprint, "
                       "points = excluded.points, updated = excluded.updated"));
  st.bind(1, note_id).bind(2, fingerprint).bind(3, text).bind(4, now_ms());
  return st.run();
}

// No row, an empty list and unreadable points all give an empty list; an error comes only from
// preparing or stepping the query. One bad element empties the whole list.
Result<std::vector<store::Point>> Store::points_of(std::string_view note_id) {
  TRY(st, db_->prepare("SELECT points FROM ai_points WHERE note_id = ?1"));
  st.bind(1, note_id);
  TRY(row, st.step());
  if (!row) return std::vector<store::Point>();
  // Unreadable stored points read as none; the next analysis overwrites them.
  auto text = st.text(0);
  if (!text) return std::vector<store::Point>();
  auto points = store::read_points(*text);
  if (!points) return std::vector<store::Point>();
  return std::move(*points);
}

Result<std::map<std::string, std::vector<store::Point>>> Store::all_points() {
  TRY(st, db_->prepare("SELECT note_id, points FROM ai_points"));
  std::map<std::string, std::vector<store::Point>> out;
  for (;;) {
    TRY(row, st.step());
    if (!row) break;
    auto id = st.text(0);
    if (!id) continue;
    // The entry is created before its text is read, so a note with unreadable points still
    // appears, with an empty list. Only a row whose id cannot be read is left out.
    std::vector<store::Point>& points = out[std::move(*id)];
    // Unreadable stored points read as none, as in points_of.
    if (auto text = st.text_view(1))
      if (auto read = store::read_points(*text)) points = std::move(*read);
  }
  return out;
}

// Hands over the stored text unparsed, so ill-formed JSON reaches visit as it is; nullopt means
// the column could not be read as text. The views belong to the current row: visit must copy what
// it wants to keep.
Status Store::for_each_points_text(
    const std::function<void(std::string_view note_id, std::optional<std::string_view> text)>& visit) {
  TRY(st, db_->prepare("SELECT note_id, points FROM ai_points"));
  for (;;) {
    TRY(row, st.step());
    if (!row) return {};
    auto id = st.text_view(0);
    if (!id) continue;
    auto text = st.text_view(1);
    visit(*id, text ? std::optional<std::string_view>(*text) : std::nullopt);
  }
}

// Gives nullopt when the note has no row. Unlike the points, a fingerprint that cannot be read is
// an error.
Result<std::optional<std::string>> Store::points_fingerprint(std::string_view note_id) {
  TRY(st, db_->prepare("SELECT fingerprint FROM ai_points WHERE note_id = ?1"));
  st.bind(1, note_id);
  TRY(row, st.step());
  if (!row) return std::optional<std::string>();
  TRY(fp, st.text(0));
  return std::optional<std::string>(std::move(fp));
}

// Stricter than all_points: one unreadable key or state fails the whole reading.
Result<std::map<std::string, std::string>> Store::point_marks() {
  TRY(st, db_->prepare("SELECT key, state FROM point_marks"));
  std::map<std::string, std::string> out;
  for (;;) {
    TRY(row, st.step());
    if (!row) break;
    TRY(key, st.text(0));
    TRY(state, st.text(1));
    out.emplace(std::move(key), std::move(state));
  }
  return out;
}

// Without a state the mark is removed, and removing an absent one succeeds. An empty string is not
// nullopt: it is stored as a state.
Status Store::set_point_mark(std::string_view key, std::optional<std::string_view> state) {
  if (!state) {
    TRY(st, db_->prepare("DELETE FROM point_marks WHERE key = ?1"));
    st.bind(1, key);
    return st.run();
  }
  TRY(st, db_->prepare("INSERT INTO point_marks(key, state) VALUES(?1, ?2) "
                       "ON CONFLICT(key) DO UPDATE SET state = excluded.state"));
  st.bind(1, key).bind(2, *state);
  return st.run();
}

}  // namespace store

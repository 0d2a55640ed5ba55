// Points worth remembering: the request built from a note, its answer read back, and the stored
// points renewed only when the note's text changed.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "store/analysis.hpp"
#include "store/redact.hpp"
#include "remember/remember.hpp"
#include "store/secrets.hpp"
#include "store/store.hpp"
#include "base/text.hpp"

namespace remember {

namespace {

// The field names and the four kinds named here must agree with points_schema. The prompt relies
// on the "Today:" line that ask_claude puts at the head of the user message to resolve relative
// dates.
constexpr std::string_view SYSTEM_PROMPT =
    "You read one personal note from a notes app and list what its owner must remember: things to do, "
    "appointments and deadlines, promises made, things to follow up on, and facts they asked themselves to "
    "keep in mind. Only include what the note actually says; no advice, no summaries of the note, nothing "
    "generic. Skip tasks already written as checkbox lines `- [ ]` or `- [x]` (the app shows those itself) "
    "unless the note gives them a date the line doesn't say. Write each point as a short line (under 15 "
    "words) in the note's own language, with any person's name it involves. `echeance`: the date as "
    "YYYY-MM-DD, or YYYY-MM-DDTHH:MM with a time, resolved against today's date given by the user; empty "
    "string when the note gives none. `genre`: a_faire (an action), rendez_vous (a meeting or event at a "
    "time), a_retenir (a fact to keep in mind), suivi (waiting on someone or following up). Return an empty "
    "list when nothing qualifies.";

json::Ordered string_type() {
  json::Ordered o = json::Ordered::object();
  o["type"] = "string";
  return o;
}

// All three fields are required, so a point without a date carries an empty "echeance" rather than
// lacking it; append_point_due_items turns that into no due.
json::Ordered points_schema() {
  json::Ordered genre = json::Ordered::object();
  genre["type"] = "string";
  genre["enum"] = json::Ordered::array({"a_faire", "rendez_vous", "a_retenir", "suivi"});

  json::Ordered point_props = json::Ordered::object();
  point_props["texte"] = string_type();
  point_props["echeance"] = string_type();
  point_props["genre"] = std::move(genre);

  json::Ordered point = json::Ordered::object();
  point["type"] = "object";
  point["properties"] = std::move(point_props);
  point["required"] = json::Ordered::array({"texte", "echeance", "genre"});
  point["additionalProperties"] = false;

  json::Ordered list = json::Ordered::object();
  list["type"] = "array";
  list["items"] = std::move(point);

  json::Ordered props = json::Ordered::object();
  props["points"] = std::move(list);

  json::Ordered schema = json::Ordered::object();
  schema["type"] = "object";
  schema["properties"] = std::move(props);
  schema["required"] = json::Ordered::array({"points"});
  schema["additionalProperties"] = false;
  return schema;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position, including the end, so the loop would insert text
  // without end.
  if (from.empty()) return;
  std::size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    // The search resumes after the inserted text. Replacing "a" by "aa" in "ba" gives "baa" and
    // stops, where resuming at the match would loop forever.
    at += to.size();
  }
}

}  // namespace

std::string today_label(timeutil::Date today) {
  // The names start at Monday because weekday_monday0 counts from it: Thursday is index 3.
  static constexpr std::array<std::string_view, 7> names = {"monday", "tuesday",  "wednesday", "thursday",
                                                            "friday", "saturday", "sunday"};
  return fmt::format("{} ({})", timeutil::format_date(today), names[timeutil::weekday_monday0(today)]);
}

std::string today_label() { return today_label(timeutil::today_local()); }

std::string note_fingerprint(const store::Note& note) {
  // The line feed keeps title "ab" with body "c" apart from title "a" with body "bc". Password
  // confirmations are not part of the text, so confirming one leaves the fingerprint as it was.
  return secrets::fingerprint(fmt::format("{}\n{}", note.title, note.body));
}

std::string masked_title(const store::Note& note) {
  // Without a confirmed password nothing is masked: the screens ask for every note's title.
  if (note.secrets.yes.empty()) return note.display_title();
  // A title of white space alone trims to empty and counts as no title, so the body supplies one.
  std::string_view title = text::trim(note.title);
  std::string out =
      title.empty() ? analysis::title_from_text(store::redact(note)) : store::redact_text(title, note.secrets);
  // A confirmed password of the body may also be written in the title, where the detector may
  // not see it as a secret: mask it there too.
  for (const auto& c : secrets::detect(note.body)) {
    // Detection runs on the unmasked body, since the real value is needed to find it in the title.
    // Values of another kind are left alone.
    if (c.kind != secrets::CredentialKind::Secret || c.value.empty()) continue;
    const auto& yes = note.secrets.yes;
    // Confirmed passwords are listed by fingerprint, not by value, so the detected value is hashed
    // before the lookup. One that is not confirmed stays readable.
    if (std::find(yes.begin(), yes.end(), secrets::fingerprint(c.value)) == yes.end()) continue;
    replace_all(out, c.value, store::MASK);
  }
  return out;
}

Result<std::vector<store::Point>> ask_claude(std::string_view key, const store::Note& note, std::string_view today) {
  return ask_claude(key, note, today, default_endpoint());
}

Result<std::vector<store::Point>> ask_claude(std::string_view key, const store::Note& note, std::string_view today,
                                             const Endpoint& endpoint) {
  std::string title = masked_title(note);
  // Quotes are replaced only after masking: a password containing a double quote would no longer
  // match its own text if this came first. The replacement itself keeps the title from closing the
  // attribute it is placed in below.
  std::replace(title.begin(), title.end(), '"', '\'');
  // The body is masked here for sending, while note_fingerprint works on the unmasked one; the two
  // texts are not interchangeable.
  std::string user = fmt::format("Today: {}\n\n<note title=\"{}\">\n{}\n</note>", today, title, store::redact(note));

  json::Ordered format = json::Ordered::object();
  format["type"] = "json_schema";
  format["schema"] = points_schema();
  json::Ordered output = json::Ordered::object();
  output["effort"] = "low";
  output["format"] = std::move(format);
  json::Ordered message = json::Ordered::object();
  message["role"] = "user";
  message["content"] = std::move(user);

  json::Ordered body = json::Ordered::object();
  body["model"] = std::string(MODEL);
  body["max_tokens"] = 8000;
  body["system"] = std::string(SYSTEM_PROMPT);
  body["output_config"] = std::move(output);
  body["fallbacks"] = "default";
  body["messages"] = json::Ordered::array();
  body["messages"].push_back(std::move(message));

  TRY(reply, post_messages(key, body, endpoint));
  // The difference between an error and an empty list matters to refresh_note. An error leaves the
  // stored points in place; an empty list, as after a refusal, replaces them and records the
  // fingerprint, so the note is not asked about again until its text changes.
  if (reply.refused || !reply.value.is_object()) return std::vector<store::Point>{};
  const json::Value* points = reply.value.find("points");
  if (!points || !points->is_array()) return std::vector<store::Point>{};
  auto list = store::read_point_list(*points);
  if (!list) return std::vector<store::Point>{};  // all or nothing
  // The explicit move is needed because *list is not a plain local variable, and returning it
  // would copy the points.
  return std::move(*list);
}

Result<bool> refresh_note(store::Store& store, std::string_view key, const store::Note& note) {
  return refresh_note(store, key, note, default_endpoint());
}

Result<bool> refresh_note(store::Store& store, std::string_view key, const store::Note& note,
                          const Endpoint& endpoint) {
  // Taken from the same note object that is sent, so the fingerprint saved at the end describes
  // the text the points came from.
  std::string fingerprint = note_fingerprint(note);
  TRY(stored, store.points_fingerprint(note.id));
  // A note never refreshed has no stored fingerprint and goes on; a failed read has already
  // returned, before anything is sent.
  if (stored && *stored == fingerprint) return false;
  std::vector<store::Point> points;
  // Words of the title do not count. For a shorter body the list stays empty but is still written
  // below, which clears points left from a longer text and stops the check from repeating.
  if (analysis::word_count(note.body) >= 3) {
    TRY(asked, ask_claude(key, note, today_label(), endpoint));
    points = std::move(asked);
  }
  // Points and fingerprint are written together, and only after the request succeeded. Recording
  // the fingerprint earlier would make a failed note look up to date and keep it from being
  // retried.
  TRYV(store.set_points(note.id, fingerprint, points));
  return true;
}

}  // namespace remember

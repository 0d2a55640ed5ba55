// The twelve MCP tools over the note store. Every text taken from a note passes the masking of
// confirmed passwords before it is answered, titles and task texts made from the body included;
// only "lire_note" with reveal_secrets answers the stored text.
#include <chrono>
#include <functional>
#include <map>

#include "store/analysis.hpp"
#include "mcp/mcp.hpp"
#include "store/redact.hpp"
#include "store/store.hpp"
#include "store/tasks_note.hpp"
#include "base/text.hpp"

namespace mcp {

namespace {

constexpr std::size_t kPreviewChars = 160;

// ---- Arguments: a member of the wrong JSON type counts as absent.

const Json* member(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(std::string(key));
  return it == args.end() ? nullptr : &*it;
}

std::optional<std::string> text_arg(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// A JSON integer of 0 or more.
std::optional<uint64_t> count_arg(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer()) {
    int64_t i = v->get<int64_t>();
    if (i >= 0) return static_cast<uint64_t>(i);
  }
  return std::nullopt;
}

std::optional<bool> bool_arg(const Json& args, std::string_view key) {
  const Json* v = member(args, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

// A tag filter without its leading "#"s, lower-cased.
std::string normalize_tag(std::string_view tag) {
  while (!tag.empty() && tag.front() == '#') tag.remove_prefix(1);
  return text::to_lower(tag);
}

// ---- Masked views of a note.

struct Masked {
  std::string title;  // the stored title, masked
  std::string body;   // the body, masked
};

Masked masked(const store::Note& note) { return {store::redact_text(note.title, note.secrets), store::redact(note)}; }

// The display title of a note with these (masked) texts.
std::string display_title(std::string_view title, std::string_view body) {
  std::string_view t = text::trim(title);
  if (!t.empty()) return std::string(t);
  return analysis::title_from_text(body);
}
std::string display_title(const Masked& m) { return display_title(m.title, m.body); }

bool has_tag(std::string_view body, const std::string& tag) {
  for (const auto& t : analysis::hashtags(body))
    if (t == tag) return true;
  return false;
}

Json string_list(const std::vector<std::string>& items) {
  Json a = Json::array();
  for (const auto& s : items) a.push_back(s);
  return a;
}

Json ok_object() {
  Json o = Json::object();
  o["ok"] = true;
  return o;
}

// The note named by the id, live; "note introuvable : {}" otherwise.
Result<store::Note> live_note(store::Store& st, const std::string& id) {
  TRY(found, st.note(id));
  if (!found || found->deleted) return failf("note introuvable : {}", id);
  return std::move(*found);
}

// The preview: words of the masked body joined by single spaces, cut to 160 characters.
std::string preview(std::string_view body) {
  std::string out;
  std::size_t chars = 0;
  std::size_t i = 0;
  bool pending_space = false;
  while (i < body.size() && chars < kPreviewChars) {
    std::size_t len = 0;
    char32_t cp = text::decode_at(body, i, &len);
    if (text::is_white_space(cp)) {
      pending_space = !out.empty();
    } else {
      if (pending_space) {
        out += ' ';
        pending_space = false;
        if (++chars == kPreviewChars) break;
      }
      text::append_utf8(out, cp);
      ++chars;
    }
    i += len;
  }
  return out;
}

Json summaries(const std::vector<store::Note>& notes, std::size_t limit) {
  Json list = Json::array();
  for (std::size_t i = 0; i < notes.size() && i < limit; ++i) list.push_back(note_summary(notes[i]));
  return list;
}

// Runs a tool that reads a note and writes it back inside one write transaction, so that no other
// writer's change can fall between its read and its write and be overwritten.
Result<Json> in_one_write(store::Store& st, const std::function<Result<Json>()>& tool) {
  Json out;
  TRYV(st.batch_writes([&]() -> Status {
    TRY(value, tool());
    out = std::move(value);
    return {};
  }));
  return out;
}

// ---- The tools.

Result<Json> lister_notes(store::Store& st, const Json& args) {
  auto folder = text_arg(args, "dossier");
  auto tag = text_arg(args, "hashtag");
  std::string wanted = tag ? normalize_tag(*tag) : std::string();
  uint64_t limit = count_arg(args, "limite").value_or(50);
  Json list = Json::array();
  // The notes are read only as far as the list needs them.
  TRYV(st.for_each_note([&](const store::Note& n) {
    if (list.size() >= limit) return false;
    if (folder && n.folder != *folder &&
        !(text::starts_with(n.folder, *folder) && n.folder.size() > folder->size() && n.folder[folder->size()] == '/'))
      return true;
    if (tag && !has_tag(store::redact(n), wanted)) return true;
    list.push_back(note_summary(n));
    return list.size() < limit;
  }));
  return list;
}

Result<Json> chercher_notes(store::Store& st, const Json& args) {
  std::string query = text_arg(args, "requete").value_or("");
  uint64_t limit = count_arg(args, "limite").value_or(30);
  const std::size_t most = static_cast<std::size_t>(std::min<uint64_t>(limit, SIZE_MAX));
  // A note holding confirmed passwords matches by what the client may see of it, its masked
  // texts: matched by its stored ones, it would answer whether a guess of the hidden characters
  // is right, and give a password away a character at a time.
  const std::string lowered = text::to_lower(query);
  const bool ascii = text::is_ascii(lowered);
  std::string scratch;
  auto visible_match = [&](const store::Note& n) {
    if (n.secrets.yes.empty()) return true;
    Masked m = masked(n);
    return text::contains_lowered(m.title, lowered, ascii, scratch) ||
           text::contains_lowered(m.body, lowered, ascii, scratch);
  };
  // What does not hold a mask's character matches the masked text only where it matches the
  // stored one, so the store's search narrows the notes; a query holding one is matched against
  // every note's masked text.
  if (query.find(store::MASK.substr(0, 3)) == std::string::npos) {
    TRY(found, st.search(query, most, visible_match));
    return summaries(found, limit);
  }
  std::vector<store::Note> found;
  TRYV(st.for_each_note([&](const store::Note& n) {
    if (found.size() >= most) return false;
    if (n.secrets.yes.empty() ? text::contains_lowered(n.title, lowered, ascii, scratch) ||
                                    text::contains_lowered(n.body, lowered, ascii, scratch)
                              : visible_match(n))
      found.push_back(n);
    return found.size() < most;
  }));
  return summaries(found, limit);
}

Result<Json> lire_note(store::Store& st, const Json& args) {
  std::string id = text_arg(args, "id").value_or("");
  TRY(note, live_note(st, id));
  bool reveal = bool_arg(args, "reveal_secrets").value_or(false);
  Masked m = reveal ? Masked{note.title, note.body} : masked(note);
  Json o = Json::object();
  o["id"] = note.id;
  o["titre"] = m.title;
  o["dossier"] = note.folder;
  o["corps"] = m.body;
  // Tags are read from the masked body: a confirmed password written as "#..." after a label
  // would otherwise leave, lower-cased, through the list of tags.
  o["hashtags"] = string_list(analysis::hashtags(m.body));
  o["modifiee"] = format_time(note.modified);
  return o;
}

Result<Json> creer_note(store::Store& st, const Json& args) {
  auto note = store::Note::create(text_arg(args, "titre").value_or(""), text_arg(args, "corps").value_or(""),
                                  text_arg(args, "dossier").value_or(""));
  store::bump(note);
  TRYV(st.put_note(note));
  Json o = Json::object();
  o["id"] = note.id;
  o["ok"] = true;
  return o;
}

Result<Json> modifier_note(store::Store& st, const Json& args) {
  std::string id = text_arg(args, "id").value_or("");
  TRY(note, live_note(st, id));
  if (auto t = text_arg(args, "titre")) note.title = *t;
  if (auto b = text_arg(args, "corps")) note.body = *b;
  if (auto f = text_arg(args, "dossier")) note.folder = *f;
  if (auto extra = text_arg(args, "ajouter")) {
    if (!note.body.empty() && note.body.back() != '\n') note.body += '\n';
    note.body += *extra;
  }
  TRYV(st.save_note(note));
  Json o = Json::object();
  o["id"] = note.id;
  o["ok"] = true;
  return o;
}

Result<Json> supprimer_note(store::Store& st, const Json& args) {
  TRYV(st.delete_note(text_arg(args, "id").value_or("")));
  return ok_object();
}

// The task lines of the masked body, masking only the stored task lines: the detector reads
// line by line and the mask holds no line break, so each line masks alone as it does in the
// whole body; and the mask holds none of "-*+[] ", so a line that is a task once masked is a
// task as stored. Lines are cut as analysis::tasks cuts them.
std::vector<analysis::Task> masked_tasks(const store::Note& n) {
  std::vector<analysis::Task> out;
  std::string_view body = n.body;
  std::size_t pos = 0, number = 0;
  while (pos < body.size()) {
    std::size_t nl = body.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? body.size() : nl;
    if (nl != std::string_view::npos && end > pos && body[end - 1] == '\r') --end;
    std::string_view line = body.substr(pos, end - pos);
    if (analysis::parse_task(line)) {
      if (auto t = analysis::parse_task(store::redact_text(line, n.secrets)))
        out.push_back({std::move(t->text), number, t->done});
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
    ++number;
  }
  return out;
}

Result<Json> lister_taches(store::Store& st, const Json& args) {
  bool include_done = bool_arg(args, "inclure_faites").value_or(false);
  auto tag = text_arg(args, "hashtag");
  std::string wanted = tag ? normalize_tag(*tag) : std::string();
  Json list = Json::array();
  TRYV(st.for_each_note([&](const store::Note& n) {
    // A task line holds "[", and the mask none: a body without one lists no task either way.
    if (n.body.find('[') == std::string::npos) return true;
    // Without confirmed passwords the masked texts are the stored ones. With them, the whole
    // masked body is needed for a tag filter and for a title taken from the body; otherwise
    // only the task lines and the title are masked.
    bool plain = n.secrets.yes.empty();
    bool whole = !plain && (tag || text::trim(n.title).empty());
    std::optional<std::string> masked_body;
    if (whole) masked_body = store::redact(n);
    std::string_view body = masked_body ? std::string_view(*masked_body) : std::string_view(n.body);
    if (tag && !has_tag(body, wanted)) return true;
    auto tasks = plain || whole ? analysis::tasks(body) : masked_tasks(n);
    std::string shown;
    bool titled = false;
    for (auto& t : tasks) {
      if (t.done && !include_done) continue;
      if (!titled) {
        shown = plain ? display_title(n.title, n.body) : display_title(store::redact_text(n.title, n.secrets), body);
        titled = true;
      }
      Json o = Json::object();
      o["note_id"] = n.id;
      o["note"] = shown;
      o["ligne"] = t.line;
      o["texte"] = std::move(t.text);
      o["faite"] = t.done;
      list.push_back(std::move(o));
    }
    return true;
  }));
  return list;
}

Result<Json> cocher_tache(store::Store& st, const Json& args) {
  std::string id = text_arg(args, "note_id").value_or("");
  TRY(note, live_note(st, id));
  auto line = count_arg(args, "ligne");
  bool done = bool_arg(args, "faite").value_or(true);
  bool found = false;
  if (line)
    for (const auto& t : analysis::tasks(note.body))
      if (t.line == *line) found = true;
  if (!found) {
    const Json* raw = member(args, "ligne");
    return failf("pas de t\u00e2che \u00e0 la ligne {}", line ? std::to_string(*line) : raw ? compact(*raw) : "?");
  }
  note.body = analysis::set_task(note.body, static_cast<std::size_t>(*line),
                                 done ? analysis::TaskState::Done : analysis::TaskState::Open);
  TRYV(st.save_note(note));
  return ok_object();
}

Result<Json> ajouter_tache(store::Store& st, const Json& args) {
  std::string task = std::string(text::trim(text_arg(args, "texte").value_or("")));
  store::Note note;
  if (auto id = text_arg(args, "note_id")) {
    TRY(found, live_note(st, *id));
    note = std::move(found);
  } else {
    TRY(found, store::tasks_note(st));
    note = std::move(found);
  }
  if (!note.body.empty() && note.body.back() != '\n') note.body += '\n';
  note.body += "- [ ] " + task;
  store::bump(note);
  TRYV(st.put_note(note));
  Json o = Json::object();
  o["note_id"] = note.id;
  o["ok"] = true;
  return o;
}

Result<Json> lister_hashtags(store::Store& st) {
  // Counted over the masked texts, so that a confirmed password written as a tag is not listed.
  TRY(notes, st.notes());
  std::map<std::string, std::size_t> counts;
  for (const auto& n : notes) {
    Masked m = masked(n);
    for (auto& t : analysis::note_hashtags(m.title, m.body)) ++counts[std::move(t)];
  }
  std::vector<std::pair<std::string, std::size_t>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  Json list = Json::array();
  for (const auto& [tag, count] : sorted) {
    Json o = Json::object();
    o["hashtag"] = tag;
    o["notes"] = count;
    list.push_back(std::move(o));
  }
  return list;
}

Result<Json> lister_dossiers(store::Store& st) {
  TRY(notes, st.notes());
  std::map<std::string, std::size_t> counts;  // std::string orders by bytes
  for (const auto& n : notes) ++counts[n.folder];
  Json list = Json::array();
  for (const auto& [folder, count] : counts) {
    Json o = Json::object();
    o["dossier"] = folder;
    o["notes"] = count;
    list.push_back(std::move(o));
  }
  return list;
}

Result<Json> statistiques(store::Store& st) {
  TRY(notes, st.notes());
  std::size_t words = 0, done = 0, total = 0;
  for (const auto& n : notes) {
    words += analysis::word_count(n.title) + analysis::word_count(n.body);
    for (const auto& t : analysis::tasks(n.body)) {
      ++total;
      if (t.done) ++done;
    }
  }
  Json o = Json::object();
  o["notes"] = notes.size();
  o["mots"] = words;
  o["taches_faites"] = done;
  o["taches"] = total;
  return o;
}

}  // namespace

std::string format_time(int64_t ms) {
  using namespace std::chrono;
  // Whole days first, so that the range check comes before any conversion can overflow.
  constexpr int64_t kDay = 86'400'000;
  int64_t days = ms / kDay;
  int64_t rem = ms % kDay;
  if (rem < 0) {
    rem += kDay;
    --days;
  }
  // 0000-01-01 and 9999-12-31 as days since 1970.
  if (days < -719'528 || days > 2'932'896) return {};
  year_month_day ymd{sys_days{std::chrono::days{days}}};
  int64_t secs = rem / 1000, millis = rem % 1000;
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), secs / 3600,
                                secs / 60 % 60, secs % 60);
  if (millis != 0) out += fmt::format(".{:03}", millis);
  out += "+00:00";
  return out;
}

Json note_summary(const store::Note& note) {
  Masked m = masked(note);
  Json o = Json::object();
  o["id"] = note.id;
  o["titre"] = display_title(m);
  o["dossier"] = note.folder;
  o["hashtags"] = string_list(analysis::hashtags(m.body));
  o["epinglee"] = note.pinned;
  o["modifiee"] = format_time(note.modified);
  o["cree"] = format_time(note.created);
  o["apercu"] = preview(m.body);
  return o;
}

Result<Json> call_tool(store::Store& st, std::string_view name, const Json& arguments) {
  if (name == "lister_notes") return lister_notes(st, arguments);
  if (name == "chercher_notes") return chercher_notes(st, arguments);
  if (name == "lire_note") return lire_note(st, arguments);
  if (name == "creer_note") return creer_note(st, arguments);
  if (name == "modifier_note") return in_one_write(st, [&] { return modifier_note(st, arguments); });
  if (name == "supprimer_note") return supprimer_note(st, arguments);
  if (name == "lister_taches") return lister_taches(st, arguments);
  if (name == "cocher_tache") return in_one_write(st, [&] { return cocher_tache(st, arguments); });
  if (name == "ajouter_tache") return in_one_write(st, [&] { return ajouter_tache(st, arguments); });
  if (name == "lister_hashtags") return lister_hashtags(st);
  if (name == "lister_dossiers") return lister_dossiers(st);
  if (name == "statistiques") return statistiques(st);
  return failf("outil inconnu : {}", name);
}

}  // namespace mcp

// JSON exports: Standard Notes backups (with Lexical rich text), Simplenote, Google Keep.
#include <map>

#include "base/ids.hpp"
#include "import/import.hpp"
#include "store/store.hpp"
#include "base/text.hpp"
#include "base/timeutil.hpp"

namespace import {

namespace {

// Yields null for a value that is no object as well as for a missing key, so the readers below can
// ask any JSON value for a key without checking its shape first.
const json::Value* member(const json::Value& v, std::string_view key) { return v.is_object() ? v.find(key) : nullptr; }
// A missing key and a value of another type both read as an empty string; code that must tell them
// apart asks member() itself.
std::string str_of(const json::Value& v, std::string_view key) {
  const json::Value* m = member(v, key);
  return m && m->is_string() ? m->string : std::string();
}
// Only a JSON true counts: a number 1 or the string "true" reads as false.
bool flag_of(const json::Value& v, std::string_view key) {
  const json::Value* m = member(v, key);
  return m && m->is_bool() && m->boolean;
}
// Leaves the choice of fallback to the caller: creation times fall back to the current time,
// modification times to the creation time.
std::optional<int64_t> rfc3339_of(const json::Value& v, std::string_view key) {
  const json::Value* m = member(v, key);
  if (!m || !m->is_string()) return std::nullopt;
  return timeutil::parse_rfc3339(m->string);
}

// The id is new on each run, so it cannot serve to recognise a note imported before; that match
// rests on the source string, which has to come out the same for the same note every time.
store::Note imported(std::string title, std::string body, std::string folder, int64_t created, int64_t modified,
                     bool pinned, std::string source) {
  store::Note n;
  n.id = ids::new_uuid();
  n.title = std::move(title);
  n.body = std::move(body);
  n.folder = std::move(folder);
  n.created = created;
  n.modified = modified;
  n.pinned = pinned;
  n.source = std::move(source);
  return n;
}

// ---- Standard Notes

constexpr std::string_view SN_APP_KEY = "org.standardnotes.sn";
constexpr std::size_t MAX_TAG_LEVELS = 17;  // the tag and 16 ancestors; also ends a cycle
constexpr std::size_t BULK_DAY_MIN = 50;

// The parent is the uuid of another tag, not its title, and is empty for a top-level tag.
struct Tag {
  std::string title;
  std::string parent;
};

// Climbs from the tag to its topmost ancestor, then joins the titles in reverse: a tag "Plans"
// whose parent is "Work" gives "Work/Plans". An id that is not in the map ends the climb, so a tag
// with an unknown parent keeps the titles found so far.
std::string tag_path(const std::map<std::string, Tag>& tags, const std::string& id) {
  std::vector<const std::string*> titles;
  std::string cur = id;
  while (titles.size() < MAX_TAG_LEVELS) {
    auto it = tags.find(cur);
    if (it == tags.end()) break;
    titles.push_back(&it->second.title);
    if (it->second.parent.empty()) break;
    cur = it->second.parent;
  }
  std::string out;
  for (auto t = titles.rbegin(); t != titles.rend(); ++t) {
    // The separator depends on the position, so an empty title at the top still keeps its level:
    // "" above "a" gives "/a".
    if (!out.empty() || t != titles.rbegin()) out += '/';
    out += **t;
  }
  return out;
}

// Runs over the items three times: to refuse encrypted content, to collect tags and save days, and
// to write the notes. The collecting pass must be complete before the first note is written,
// because a note's tags are listed in the tag items, which may come later in the array.
Status import_standard_notes(store::Store& store, const json::Value& items, ImportReport& report) {
  report.add_source("Standard Notes");
  // A content that is a string instead of an object marks an encrypted item. One is enough to
  // refuse the whole backup, and the check comes before the write group opens, so nothing has been
  // stored by then.
  for (const auto& item : items.items) {
    const json::Value* content = member(item, "content");
    if (content && content->is_string())
      return fail(
          "sauvegarde chiffrée : exporte une sauvegarde « décryptée » depuis Standard Notes / "
          "encrypted backup: export a decrypted backup");
  }

  std::map<std::string, Tag> tags;
  // Maps a note's uuid to the uuids of its tags, in the order the tags appear in the backup; the
  // first one later decides the folder.
  std::map<std::string, std::vector<std::string>> note_tags;
  std::size_t note_items = 0;
  // Counts notes by the first ten characters of updated_at, which is the date part, as in
  // "2024-05-01".
  std::map<std::string, std::size_t> per_day;
  for (const auto& item : items.items) {
    std::string type = str_of(item, "content_type");
    if (type == "Tag") {
      std::string uuid = str_of(item, "uuid");
      Tag tag;
      const json::Value* content = member(item, "content");
      if (content) {
        tag.title = str_of(*content, "title");
        const json::Value* refs = member(*content, "references");
        if (refs && refs->is_array()) {
          for (const auto& ref : refs->items) {
            std::string ref_type = str_of(ref, "content_type");
            if (ref_type == "Note") {
              note_tags[str_of(ref, "uuid")].push_back(uuid);
            } else if (ref_type == "Tag" && str_of(ref, "reference_type") == "TagToParentTag") {
              // Only the parent's uuid is kept here, since the parent tag may not have been read
              // yet; tag_path resolves it in the last pass.
              tag.parent = str_of(ref, "uuid");
            }
          }
        }
      }
      tags[uuid] = std::move(tag);
    } else if (type == "Note") {
      // Deleted and trashed notes are counted too, here and in per_day, so the share of a day is
      // taken over the same set of notes.
      ++note_items;
      const json::Value* updated = member(item, "updated_at");
      if (updated && updated->is_string()) ++per_day[std::string(text::take_chars(updated->string, 10))];
    }
  }

  // Needs the close() at the end of the function: its return value is how a failed last commit
  // reaches the caller.
  WriteGroup group(store, report);
  for (const auto& item : items.items) {
    if (str_of(item, "content_type") != "Note") continue;
    // Deleted items are passed over without a count, whereas trashed notes below add to the
    // skipped ones.
    if (flag_of(item, "deleted")) continue;
    // Stands in for a content that is missing or no object, so such a note reads as having empty
    // fields. It is static because the reference bound to it below must stay valid.
    static const json::Value empty_object = [] {
      json::Value v;
      v.kind = json::Value::Kind::Object;
      return v;
    }();
    const json::Value* cp = member(item, "content");
    const json::Value& content = cp && cp->is_object() ? *cp : empty_object;
    if (flag_of(content, "trashed")) {
      ++report.skipped;
      continue;
    }
    std::string body = str_of(content, "text");
    // These notes keep their rich text as a JSON document inside the text string. If it does not
    // parse, the raw string stays as the body, so nothing is lost.
    if (str_of(content, "noteType") == "super") {
      if (auto lexical = json::parse(body)) body = lexical_to_text(*lexical);
    }
    std::string uuid = str_of(item, "uuid");
    std::vector<std::string> paths;
    if (auto it = note_tags.find(uuid); it != note_tags.end())
      for (const auto& tag_id : it->second) paths.push_back(tag_path(tags, tag_id));

    int64_t created = rfc3339_of(item, "created_at").value_or(timeutil::now_ms());
    int64_t modified = created;
    const json::Value* updated = member(item, "updated_at");
    bool bulk = false;
    if (updated && updated->is_string()) {
      // Both conditions must hold: with 200 notes, 50 on one day are enough (50 * 5 = 250), while
      // with 300 notes it takes 60. For a bulk day, modified stays equal to created.
      std::size_t day = per_day[std::string(text::take_chars(updated->string, 10))];
      // A day on which most notes were saved at once tells nothing about when each was written.
      bulk = day >= BULK_DAY_MIN && day * 5 >= note_items;
    }
    // The 1970 epoch, which some backups write for notes never saved again, says nothing either.
    if (!bulk) {
      auto at = rfc3339_of(item, "updated_at");
      modified = at && *at > 0 ? *at : created;
    }

    bool pinned = false;
    if (const json::Value* app = member(content, "appData"))
      if (const json::Value* own = member(*app, SN_APP_KEY)) pinned = flag_of(*own, "pinned");

    // A note has one folder but may have several tags: the first tag's path becomes the folder,
    // and all paths, that one included, go into the body as hashtags.
    std::string folder = paths.empty() ? std::string() : paths.front();
    std::string text_with_tags = append_tags(body, paths);
    TRYV(upsert_imported_note(store,
                              imported(str_of(content, "title"), std::move(text_with_tags), std::move(folder), created,
                                       modified, pinned, "sn:" + uuid),
                              report));
    TRYV(group.added());
  }
  return group.close();
}

// ---- Lexical

void inline_text(const json::Value& node, std::string& out) {
  // Text leaves write their own string; any other node only passes on what its children write, so
  // a link, for example, leaves its text but not its address. A node without children adds
  // nothing.
  std::string type = str_of(node, "type");
  if (type == "text" || type == "hashtag" || type == "code-highlight") {
    out += str_of(node, "text");
  } else if (type == "tab") {
    out += '\t';
  } else if (type == "linebreak") {
    out += '\n';
  } else if (const json::Value* kids = member(node, "children"); kids && kids->is_array()) {
    for (const auto& k : kids->items) inline_text(k, out);
  }
}

std::string inline_of(const json::Value& node) {
  std::string s;
  inline_text(node, s);
  return s;
}

// Reads the digits after the "h", so "h3" gives 3. A tag that is missing, too short or not made
// this way counts as level 1.
std::size_t heading_level(const json::Value& node) {
  std::string tag = str_of(node, "tag");
  if (tag.size() < 2 || tag[0] != 'h') return 1;
  std::size_t n = 0;
  for (std::size_t k = 1; k < tag.size(); ++k) {
    if (tag[k] < '0' || tag[k] > '9') return 1;
    n = n * 10 + static_cast<std::size_t>(tag[k] - '0');
    // Checked after each digit, so a long run of digits can neither overflow the number nor make
    // the caller append a huge row of "#".
    if (n > 1000) return 1;
  }
  return n;
}

}  // namespace

// Appends one block and the blank line that separates it from the next; list items end in a single
// line break, and the list adds the blank line itself.
void lexical_node_to_text(const json::Value& node, std::string& out, std::size_t depth) {
  std::string type = str_of(node, "type");
  if (type == "list") {
    std::string list_type = str_of(node, "listType");
    if (list_type.empty() && !member(node, "listType")) list_type = "bullet";
    const json::Value* kids = member(node, "children");
    if (kids && kids->is_array()) {
      std::size_t position = 0;
      for (const auto& item : kids->items) {
        ++position;
        // Lexical puts a nested list inside a list item of its own. Such an item gets no marker
        // line; its lists are written one level deeper instead.
        bool nested = false;
        if (const json::Value* sub = member(item, "children"); sub && sub->is_array()) {
          for (const auto& child : sub->items) {
            if (str_of(child, "type") == "list") {
              nested = true;
              lexical_node_to_text(child, out, depth + 1);
            }
          }
        }
        if (nested) continue;
        // Two spaces per level, so an item at depth 2 starts after four spaces.
        out.append(depth * 2, ' ');
        if (list_type == "number")
          out += fmt::format("{}. ", position);
        else if (list_type == "check")
          out += flag_of(item, "checked") ? "- [x] " : "- [ ] ";
        else
          out += "- ";
        out += inline_of(item);
        out += '\n';
      }
    }
    // Only the outermost list ends with a blank line; one after a nested list would split the list
    // around it.
    if (depth == 0) out += '\n';
  } else if (type == "code") {
    out += "```\n" + inline_of(node) + "\n```\n\n";
  } else if (type == "quote") {
    out += "> " + inline_of(node) + "\n\n";
  } else if (type == "heading") {
    out.append(heading_level(node), '#');
    out += ' ';
    out += inline_of(node);
    out += "\n\n";
  } else if (type == "horizontalrule") {
    out += "---\n\n";
  } else {
    // Paragraphs end up here, as does any type not named above, so unknown blocks still keep their
    // text.
    out += inline_of(node);
    out += "\n\n";
  }
}

std::string lexical_to_text(const json::Value& value) {
  const json::Value* root = member(value, "root");
  // Accepts a whole editor state, with its "root" key, as well as a bare root node.
  const json::Value& r = root ? *root : value;
  std::string out;
  if (const json::Value* kids = member(r, "children"); kids && kids->is_array())
    for (const auto& node : kids->items) lexical_node_to_text(node, out, 0);
  // Removes the blank line that the last block left behind.
  return std::string(text::trim_end(out));
}

namespace {

// ---- Simplenote

Status import_simplenote(store::Store& store, const json::Value& doc, ImportReport& report) {
  report.add_source("Simplenote");
  const json::Value* active = member(doc, "activeNotes");
  if (active && active->is_array()) {
    WriteGroup group(store, report);
    for (const auto& n : active->items) {
      std::string content = str_of(n, "content");
      std::string title, body;
      // The first line is the title and the rest the body, without the blank space before it:
      // "Milk\n\nbuy two" gives the title "Milk" and the body "buy two". A note of one line has an
      // empty body.
      auto nl = content.find('\n');
      if (nl == std::string::npos) {
        title = std::string(text::trim(content));
      } else {
        title = std::string(text::trim(std::string_view(content).substr(0, nl)));
        body = std::string(text::trim_start(std::string_view(content).substr(nl + 1)));
      }
      std::vector<std::string> labels;
      if (const json::Value* tags = member(n, "tags"); tags && tags->is_array())
        for (const auto& t : tags->items)
          if (t.is_string()) labels.push_back(t.string);
      int64_t created = rfc3339_of(n, "creationDate").value_or(timeutil::now_ms());
      int64_t modified = rfc3339_of(n, "lastModified").value_or(created);
      TRYV(upsert_imported_note(store,
                                imported(std::move(title), append_tags(body, labels), "", created, modified,
                                         flag_of(n, "pinned"), "simplenote:" + str_of(n, "id")),
                                report));
      TRYV(group.added());
    }
    TRYV(group.close());
  }
  // Trashed notes are only counted, never stored.
  if (const json::Value* trashed = member(doc, "trashedNotes"); trashed && trashed->is_array())
    report.skipped += trashed->items.size();
  return {};
}

// ---- Google Keep

// Microseconds as milliseconds, for a JSON integer that fits a signed 64-bit number.
std::optional<int64_t> usec_to_ms(const json::Value& doc, std::string_view key) {
  const json::Value* m = member(doc, key);
  if (!m) return std::nullopt;
  // The division drops the remainder: 1700000000123456 gives 1700000000123.
  if (m->kind == json::Value::Kind::Integer) return m->integer / 1000;
  if (m->kind == json::Value::Kind::Unsigned && m->unsigned_ <= static_cast<uint64_t>(INT64_MAX))
    return static_cast<int64_t>(m->unsigned_) / 1000;
  return std::nullopt;
}

// One document holds one note, so it is written directly, without a write group.
Status import_keep(store::Store& store, const Entry& entry, const json::Value& doc, ImportReport& report) {
  report.add_source("Google Keep");
  if (flag_of(doc, "isTrashed")) {
    ++report.skipped;
    return {};
  }
  // Checklist items are appended as task lines, each after a line break. With no text before them
  // the body starts with that break, which the trim below removes.
  std::string body = str_of(doc, "textContent");
  if (const json::Value* list = member(doc, "listContent"); list && list->is_array())
    for (const auto& item : list->items)
      body += fmt::format("\n- [{}] {}", flag_of(item, "isChecked") ? "x" : " ", str_of(item, "text"));
  // A note without its creation time was made no later than its last edit.
  auto created_at = usec_to_ms(doc, "createdTimestampUsec");
  auto edited_at = usec_to_ms(doc, "userEditedTimestampUsec");
  int64_t created = created_at ? *created_at : edited_at ? *edited_at : timeutil::now_ms();
  int64_t modified = edited_at.value_or(created);
  std::vector<std::string> labels;
  if (const json::Value* ls = member(doc, "labels"); ls && ls->is_array())
    for (const auto& l : ls->items)
      if (const json::Value* name = member(l, "name"); name && name->is_string()) labels.push_back(name->string);
  // The archive flag wins over the labels, which still reach the body as hashtags; otherwise the
  // first label names the folder.
  std::string folder = flag_of(doc, "isArchived") ? "Archives" : labels.empty() ? std::string() : labels.front();
  // The origin id is built from the entry's name, so the same note under another file name or path
  // counts as a different note.
  return upsert_imported_note(store,
                              imported(str_of(doc, "title"), append_tags(text::trim(body), labels), std::move(folder),
                                       created, modified, flag_of(doc, "isPinned"), "keep:" + entry.name),
                              report);
}

}  // namespace

// Must accept the same shapes as the dispatch in import_json_backup: "items" has to be an array,
// while for the other keys being present is enough.
bool is_json_export(const json::Value& value) {
  const json::Value* items = member(value, "items");
  return (items && items->is_array()) || member(value, "activeNotes") || member(value, "textContent") ||
         member(value, "listContent");
}

// The order decides for a document with several of these keys: an "items" array comes first, then
// "activeNotes". An "items" of another type does not stop the later tests.
Status import_json_backup(store::Store& store, const Entry& entry, const json::Value& value, ImportReport& report) {
  if (const json::Value* items = member(value, "items"); items && items->is_array())
    return import_standard_notes(store, *items, report);
  if (member(value, "activeNotes")) return import_simplenote(store, value, report);
  if (member(value, "textContent") || member(value, "listContent")) return import_keep(store, entry, value, report);
  return {};
}

}  // namespace import

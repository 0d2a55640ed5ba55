// Upsert of imported notes by origin id, and labels turned into hashtags.
#include <algorithm>
#include <cctype>

#include "store/analysis.hpp"
#include "store/merge.hpp"
#include "import/import.hpp"
#include "store/store.hpp"
#include "base/text.hpp"

namespace import {

namespace {

// Writes one imported note with what it was imported as; a failure is marked in the report, so
// that a store that refused notes is told apart from an entry that could not be read.
Status write_note(store::Store& store, const store::Note& note, const store::ImportBase& imported,
                  ImportReport& report) {
  auto written = store.put_imported_note(note, imported);
  if (!written) report.write_failed = true;
  return written;
}

Status record_base(store::Store& store, std::string_view id, const store::ImportBase& imported,
                   ImportReport& report) {
  auto written = store.set_import_base(id, imported);
  if (!written) report.write_failed = true;
  return written;
}

store::ImportBase base_of(const store::Note& n) { return {n.title, n.body, n.folder}; }

// One field merged three ways: the side that changed it wins; where both changed it differently,
// the stored one stays and `clash` is set.
const std::string& pick(const std::string& base, const std::string& theirs, const std::string& mine, bool& clash) {
  if (mine == base) return theirs;
  if (theirs != base && theirs != mine) clash = true;
  return mine;
}

// "\r\n" and a lone "\r" as "\n".
std::string unix_line_ends(std::string_view s) {
  if (s.find('\r') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r') {
      out += s[i];
    } else if (i + 1 >= s.size() || s[i + 1] != '\n') {
      out += '\n';
    }
  }
  return out;
}

}  // namespace

Status upsert_imported_note(store::Store& store, store::Note note, ImportReport& report) {
  note.title = unix_line_ends(note.title);
  note.body = unix_line_ends(note.body);
  // A note was made no later than it was last changed: a creation time past the modified time is
  // a reader's fallback (the time of the import) or a date the source got wrong.
  if (note.created > note.modified) note.created = note.modified;
  if (text::trim(note.title).empty() && text::trim(note.body).empty()) {
    ++report.skipped;
    return {};
  }
  TRY(stored, store.note_by_source(note.source));
  const store::ImportBase imported = base_of(note);
  if (!stored) {
    TRYV(write_note(store, note, imported, report));
    ++report.created;
    return {};
  }
  TRY(base, store.import_base(stored->id));
  const store::ImportBase here = base_of(*stored);
  bool source_changed = false, changed_here = false;
  if (base) {
    source_changed = imported != *base;
    // A purged note's emptied text is no edit.
    changed_here = !stored->purged && here != *base;
  } else if (!stored->purged) {
    // Imported before the import's text was kept: a stored note that differs from the source is
    // taken as changed here and kept, unless it differs only by the carriage returns that imports
    // used to keep. A purged one is left purged.
    const store::ImportBase cleaned{unix_line_ends(here.title), unix_line_ends(here.body), here.folder};
    source_changed = cleaned == imported && here != imported;
  }

  if (!source_changed) {
    // Standard Notes re-saves change dates without touching the text: a newer backup corrects them.
    bool dates_moved = note.created != stored->created || note.modified != stored->modified;
    if (here == imported && text::starts_with(note.source, "sn:") && dates_moved) {
      store::Note copy = *stored;
      copy.created = note.created;
      copy.modified = note.modified;
      TRYV(write_note(store, copy, imported, report));
      ++report.updated;
      return {};
    }
    if (!base || *base != imported) TRYV(record_base(store, stored->id, imported, report));
    ++report.skipped;
    return {};
  }

  if (!changed_here) {
    // Changed at the source only: rewritten in place, keeping the id and the user's secret answers.
    note.id = stored->id;
    note.secrets = stored->secrets;
    // Later than the stored note, so that the change reaches the other devices too.
    if (store::change_order(note) <= store::change_order(*stored)) store::stamp_after(note, *stored);
    note.deleted = false;
    note.purged = false;
    TRYV(write_note(store, note, imported, report));
    ++report.updated;
    return {};
  }

  // Changed here and at the source: the source's changes are merged into the stored note, with
  // the text of the last import as the start both changed from. Nothing written here is lost.
  store::Note merged = *stored;
  analysis::Merge body = analysis::merge_texts(base->body, note.body, stored->body);
  bool clash = body.both_kept;
  merged.body = std::move(body.text);
  merged.title = pick(base->title, note.title, stored->title, clash);
  merged.folder = pick(base->folder, note.folder, stored->folder, clash);
  if (base_of(merged) == here) {
    TRYV(record_base(store, stored->id, imported, report));
    ++report.skipped;
    return {};
  }
  store::bump(merged);
  TRYV(write_note(store, merged, imported, report));
  ++report.updated;
  report.messages.push_back(fmt::format(
      "{} \"{}\": changed here and at the source since the last import: {}", note.source, merged.title,
      clash ? "both versions are kept (where both changed the same lines, yours come first; a title or folder "
              "changed on both sides stays yours)"
            : "the source's changes are merged into yours"));
  return {};
}

WriteGroup::WriteGroup(store::Store& store, ImportReport& report)
    : store_(store),
      report_(report),
      open_(store.begin_writes().has_value()),
      created_(report.created),
      updated_(report.updated) {}

WriteGroup::~WriteGroup() { (void)close(); }

Status WriteGroup::added() {
  if (!open_ || ++notes_ < NOTES) return {};
  TRYV(commit());
  open_ = store_.begin_writes().has_value();
  return {};
}

Status WriteGroup::close() {
  if (!open_) return {};
  return commit();
}

Status WriteGroup::commit() {
  open_ = false;
  notes_ = 0;
  if (auto done = store_.end_writes(); !done) {
    report_.write_failed = true;
    report_.created = created_;
    report_.updated = updated_;
    return done;
  }
  created_ = report_.created;
  updated_ = report_.updated;
  return {};
}

std::string tag_slug(std::string_view label) {
  std::string_view s = text::trim(label);
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 0;
    char32_t cp = text::decode_at(s, i, &len);
    std::string_view raw = s.substr(i, len);
    i += len;
    if (cp < 0x80 && (std::isalnum(static_cast<int>(cp)) || cp == '/' || cp == '_')) {
      out += static_cast<char>(std::tolower(static_cast<int>(cp)));
    } else if (cp >= 0x80 && text::is_alphanumeric(cp)) {
      // The first scalar of the full lower-case form.
      std::string lower = text::to_lower(raw);
      std::size_t first = 0;
      if (!lower.empty()) text::decode_at(lower, 0, &first);
      out.append(lower, 0, first);
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

std::string append_tags(std::string_view body, const std::vector<std::string>& labels) {
  auto present = analysis::tag_set(analysis::tag_matches(body));
  std::vector<std::string> kept;
  for (const auto& label : labels) {
    std::string slug = tag_slug(label);
    if (slug.empty()) continue;
    if (present.contains(text::to_lower(slug))) continue;
    kept.push_back("#" + slug);
  }
  if (kept.empty()) return std::string(body);
  std::string out(text::trim_end(body));
  out += "\n\n";
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k) out += ' ';
    out += kept[k];
  }
  return out;
}

}  // namespace import

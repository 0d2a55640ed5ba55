// Upsert of imported notes by origin id, and labels turned into hashtags.
#include <algorithm>
#include <cctype>

#include "store/analysis.hpp"
#include "import/import.hpp"
#include "store/store.hpp"
#include "base/text.hpp"

namespace import {

namespace {

// Writes one imported note; a failure is marked in the report, so that a store that refused notes
// is told apart from an entry that could not be read.
Status write_note(store::Store& store, const store::Note& note, ImportReport& report) {
  auto written = store.put_note(note);
  if (!written) report.write_failed = true;
  return written;
}

}  // namespace

Status upsert_imported_note(store::Store& store, store::Note note, ImportReport& report) {
  if (text::trim(note.title).empty() && text::trim(note.body).empty()) {
    ++report.skipped;
    return {};
  }
  TRY(stored, store.note_by_source(note.source));
  if (!stored) {
    TRYV(write_note(store, note, report));
    ++report.created;
    return {};
  }
  if (note.title == stored->title && note.body == stored->body && note.folder == stored->folder) {
    // Standard Notes re-saves change dates without touching the text: a newer backup corrects them.
    bool dates_moved = note.created != stored->created || note.modified != stored->modified;
    if (text::starts_with(note.source, "sn:") && dates_moved) {
      store::Note copy = *stored;
      copy.created = note.created;
      copy.modified = note.modified;
      TRYV(write_note(store, copy, report));
      ++report.updated;
    } else {
      ++report.skipped;
    }
    return {};
  }
  // Changed at the source: rewritten in place, keeping the id and the user's secret answers.
  note.id = stored->id;
  note.secrets = stored->secrets;
  // Later than the stored note, so that the change reaches the other devices too.
  if (store::change_order(note) <= store::change_order(*stored)) store::stamp_after(note, *stored);
  note.deleted = false;
  note.purged = false;
  TRYV(write_note(store, note, report));
  ++report.updated;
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

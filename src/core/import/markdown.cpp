// Markdown and text files: one note per file, title and tags from a front matter.
#include "base/ids.hpp"
#include "import/import.hpp"
#include "store/store.hpp"
#include "base/text.hpp"
#include "base/timeutil.hpp"

namespace import {

namespace {

// Strips quotes from both ends for as long as they last, paired or not, so "'x'" nested in double
// quotes comes out as x, and a value made only of quotes comes out empty. Quotes inside the text
// stay. The result is a view into the caller's buffer, so it must be copied before that buffer
// goes.
std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return s;
}

// An unset title means the block had no title line, which lets import_markdown fall back to the
// file name.
struct FrontMatter {
  std::optional<std::string> title;
  std::vector<std::string> tags;
};

// Reads the block line by line with a few fixed prefixes rather than a YAML parser. Tags from
// several lines add up, while a later title replaces an earlier one.
FrontMatter read_front_matter(std::string_view block) {
  FrontMatter fm;
  bool in_list = false;
  std::size_t start = 0;
  while (start <= block.size()) {
    auto nl = block.find('\n', start);
    std::string_view line = block.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim(line);
    std::string_view value;
    bool tags_line = false;
    if (text::starts_with(line, "tags:")) {
      value = line.substr(5);
      tags_line = true;
    } else if (text::starts_with(line, "tag:")) {
      value = line.substr(4);
      tags_line = true;
    }
    if (tags_line) {
      value = text::trim(value);
      if (value.empty()) {
        // A bare "tags:" opens a list: the "- x" lines that follow are taken as tags until a line
        // of another kind.
        in_list = true;
      } else {
        while (!value.empty() && value.front() == '[') value.remove_prefix(1);
        while (!value.empty() && value.back() == ']') value.remove_suffix(1);
        // Splits an inline list at the commas: [work, "home",] gives work and home, since the
        // empty piece after the last comma is dropped.
        std::size_t p = 0;
        while (p <= value.size()) {
          auto comma = value.find(',', p);
          std::string_view piece =
              value.substr(p, comma == std::string_view::npos ? std::string_view::npos : comma - p);
          piece = strip_quotes(text::trim(piece));
          if (!piece.empty()) fm.tags.emplace_back(piece);
          if (comma == std::string_view::npos) break;
          p = comma + 1;
        }
      }
    } else if (in_list && line.size() >= 2 && text::starts_with(line, "- ")) {
      std::string_view tag = strip_quotes(text::trim(line.substr(2)));
      if (!tag.empty()) fm.tags.emplace_back(tag);
    } else {
      // Any other line ends the list, a blank one included, so a later "- x" under another key is
      // not taken for a tag.
      in_list = false;
      if (text::starts_with(line, "title:")) fm.title = std::string(strip_quotes(text::trim(line.substr(6))));
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return fm;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Drops a last word of exactly 32 hex digits with the space before it: "Plan" followed by a space
// and such a word gives "Plan". A tail of 31 digits, or one holding another letter, leaves the
// name whole.
std::string strip_id_suffix(std::string_view name) {
  auto space = name.rfind(' ');
  if (space == std::string_view::npos) return std::string(name);
  std::string_view tail = name.substr(space + 1);
  if (tail.size() != 32) return std::string(name);
  for (char c : tail)
    if (!is_hex(c)) return std::string(name);
  return std::string(name.substr(0, space));
}

Status import_markdown(store::Store& store, const Entry& entry, ImportReport& report) {
  report.add_source("Markdown");
  std::string raw = text::sanitize_utf8(entry.bytes);
  std::string txt;
  txt.reserve(raw.size());
  // Turns "\r\n" into "\n" before the front matter is looked for, as the "---\n" test below would
  // miss a Windows file. A lone "\r" passes here and becomes "\n" in upsert_imported_note.
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    txt += raw[i];
  }

  std::string_view body = txt;
  FrontMatter fm;
  if (text::starts_with(body, "---\n")) {
    std::string_view rest = body.substr(4);
    auto end = rest.find("\n---");
    // Without a closing line the opening "---" is ordinary text, and the whole file stays the
    // body.
    if (end != std::string_view::npos) {
      fm = read_front_matter(rest.substr(0, end));
      // Skips the four bytes of "\n---"; the line break after them goes next.
      body = rest.substr(end + 4);
      if (!body.empty() && body.front() == '\n') body.remove_prefix(1);
    }
  }

  std::string_view name = entry.name;
  auto slash = name.rfind('/');
  std::string_view dir = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
  std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  auto dot = file.rfind('.');
  // The extension has to go before strip_id_suffix runs, or the last word would be 32 digits plus
  // ".md" and never match.
  std::string_view stem = dot == std::string_view::npos ? file : file.substr(0, dot);

  // A title is one line to show: control characters of a file name or a front matter are dropped.
  std::string title = text::without_controls(fm.title ? *fm.title : strip_id_suffix(stem));
  std::string folder;
  if (slash != std::string_view::npos) {
    std::size_t p = 0;
    while (p <= dir.size()) {
      auto s = dir.find('/', p);
      // Each folder of the path loses its own id suffix, and empty parts vanish, so "a//b" gives
      // "a/b".
      std::string part = strip_id_suffix(dir.substr(p, s == std::string_view::npos ? std::string_view::npos : s - p));
      if (!part.empty()) {
        if (!folder.empty()) folder += '/';
        folder += part;
      }
      if (s == std::string_view::npos) break;
      p = s + 1;
    }
  }
  // Without a date from the entry, the time of the import serves as both creation and modified
  // time.
  int64_t when = entry.modified.value_or(timeutil::now_ms());

  store::Note n;
  // This id lasts only if the note is new; upsert_imported_note keeps the stored id when the
  // source is already known.
  n.id = ids::new_uuid();
  n.title = std::move(title);
  n.body = append_tags(text::trim(body), fm.tags);
  n.folder = std::move(folder);
  n.created = when;
  n.modified = when;
  // The key by which a later import finds this note again. It holds the full entry name, suffixes
  // and extension included, so a moved or renamed file counts as a new note.
  n.source = "md:" + entry.name;
  return upsert_imported_note(store, std::move(n), report);
}

}  // namespace import

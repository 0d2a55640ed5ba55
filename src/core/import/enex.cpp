// Evernote ".enex" files (streamed with expat) and HTML/ENML to note text.
#include <expat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "base/fsutil.hpp"
#include "base/ids.hpp"
#include "import/import.hpp"
#include "store/store.hpp"
#include "base/text.hpp"
#include "base/timeutil.hpp"

namespace import {

namespace {

// A character XML lets a document hold: no NUL or other control but tab, line feed and carriage
// return, no surrogate, not U+FFFE or U+FFFF. A reference to any other is not decoded.
bool is_xml_char(uint32_t v) {
  return v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) || (v >= 0xE000 && v <= 0xFFFD) ||
         (v >= 0x10000 && v <= 0x10FFFF);
}

// The character of a numeric reference's name ("#65", "#x41"), when its digits read and name a
// character XML lets a document hold; none otherwise.
std::optional<char32_t> numeric_reference(std::string_view name) {
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return std::nullopt;
  uint32_t v = 0;
  for (char c : digits) {
    int d = -1;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    if (v > 0x10FFFF) return std::nullopt;
  }
  if (!is_xml_char(v)) return std::nullopt;
  return static_cast<char32_t>(v);
}

// A run of character data as the text it stands for: the five predefined entities and numeric
// character references decoded. A run holding any other entity reference is taken as written.
// The parser has already checked that every reference in it is well formed.
std::string decode_run(std::string_view raw) {
  if (raw.find('&') == std::string_view::npos) return std::string(raw);
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    auto amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, amp - i));
    auto semi = raw.find(';', amp + 1);
    if (semi == std::string_view::npos) return std::string(raw);
    std::string_view name = raw.substr(amp + 1, semi - amp - 1);
    if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "amp")
      out += '&';
    else if (name == "apos")
      out += '\'';
    else if (name == "quot")
      out += '"';
    else if (auto v = numeric_reference(name)) {
      text::append_utf8(out, *v);
    } else {
      return std::string(raw);  // an entity no one declared
    }
    i = semi + 1;
  }
  return out;
}

// "%Y%m%dT%H%M%SZ" in UTC, for example 20240131T081500Z.
std::optional<int64_t> parse_enex_date(std::string_view s) {
  if (s.size() != 16 || s[8] != 'T' || s[15] != 'Z') return std::nullopt;
  auto num = [&](std::size_t at, std::size_t len) -> std::optional<int> {
    int v = 0;
    for (std::size_t k = at; k < at + len; ++k) {
      if (s[k] < '0' || s[k] > '9') return std::nullopt;
      v = v * 10 + (s[k] - '0');
    }
    return v;
  };
  auto y = num(0, 4), mo = num(4, 2), d = num(6, 2), h = num(9, 2), mi = num(11, 2), se = num(13, 2);
  if (!y || !mo || !d || !h || !mi || !se) return std::nullopt;
  timeutil::Date date{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*mo)),
                      std::chrono::day(static_cast<unsigned>(*d))};
  if (!date.ok() || *h > 23 || *mi > 59 || *se > 59) return std::nullopt;
  int64_t days = timeutil::days_since_epoch(date);
  return ((days * 24 + *h) * 60 + *mi) * 60000 + int64_t{*se} * 1000;
}

std::string notebook_name(std::string_view entry_name) {
  auto slash = entry_name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? entry_name : entry_name.substr(slash + 1);
  while (text::ends_with(last, ".enex")) last.remove_suffix(5);
  return std::string(last);
}

// How the document's bytes are encoded, as far as repairing them needs to know: UTF-8 (also
// for a document that declares none, or US-ASCII, which UTF-8 contains), UTF-16 of either byte
// order, or another encoding the declaration names, read by the parser itself.
enum class Encoding { Utf8, Utf16Le, Utf16Be, Declared };

// The encoding from the byte order mark, else from the first character "<" written in two bytes,
// else from the XML declaration's encoding name, as XML's autodetection reads them.
Encoding sniff_encoding(std::string_view b) {
  if (b.starts_with("\xEF\xBB\xBF")) return Encoding::Utf8;
  if (b.starts_with("\xFE\xFF") || b.starts_with(std::string_view("\0<", 2))) return Encoding::Utf16Be;
  if (b.starts_with("\xFF\xFE") || b.starts_with(std::string_view("<\0", 2))) return Encoding::Utf16Le;
  if (!b.starts_with("<?xml")) return Encoding::Utf8;
  std::string_view decl = b.substr(0, b.find("?>"));
  auto at = decl.find("encoding");
  if (at == std::string_view::npos) return Encoding::Utf8;
  auto open = decl.find_first_of("\"'", at);
  if (open == std::string_view::npos) return Encoding::Utf8;
  auto close = decl.find(decl[open], open + 1);
  if (close == std::string_view::npos) return Encoding::Utf8;
  std::string name = text::to_lower(decl.substr(open + 1, close - open - 1));
  return name == "utf-8" || name == "us-ascii" ? Encoding::Utf8 : Encoding::Declared;
}

// UTF-16 with every code unit it cannot hold (a surrogate without its pair, an odd last byte)
// replaced by U+FFFD in the same byte order; empty when nothing needs replacing.
std::string repair_utf16(std::string_view b, bool big_endian) {
  auto unit = [&](std::size_t at) -> uint16_t {
    auto hi = static_cast<uint8_t>(b[big_endian ? at : at + 1]), lo = static_cast<uint8_t>(b[big_endian ? at + 1 : at]);
    return static_cast<uint16_t>(hi << 8 | lo);
  };
  const std::string_view replacement = big_endian ? "\xFF\xFD" : "\xFD\xFF";
  std::string out;
  bool repaired = false;
  std::size_t i = 0;
  for (; i + 1 < b.size(); i += 2) {
    uint16_t u = unit(i);
    bool lead = u >= 0xD800 && u <= 0xDBFF;
    if (lead && i + 3 < b.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
      if (repaired) out.append(b.substr(i, 4));
      i += 2;
      continue;
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      if (!repaired) out.assign(b.substr(0, i));
      repaired = true;
      out.append(replacement);
    } else if (repaired) {
      out.append(b.substr(i, 2));
    }
  }
  if (i < b.size()) {  // one byte left over
    if (!repaired) out.assign(b.substr(0, i));
    repaired = true;
    out.append(replacement);
  }
  return repaired ? out : std::string();
}

// Windows-1252 (what older exporters on Windows write) for the parser, which reads only UTF-8,
// UTF-16, ISO-8859-1 and US-ASCII by itself: Latin-1 but for 0x80 to 0x9F, where five bytes name
// no character and read as U+FFFD.
int on_unknown_encoding(void*, const XML_Char* name, XML_Encoding* info) {
  std::string n = text::to_lower(name);
  if (n != "windows-1252" && n != "cp1252") return XML_STATUS_ERROR;
  static constexpr int HIGH[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                   0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  for (int i = 0; i < 256; ++i) info->map[i] = i >= 0x80 && i < 0xA0 ? HIGH[i - 0x80] : i;
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

// The length of the bytes without a UTF-8 sequence cut short at their end, which waits for the
// next piece of the file.
std::size_t complete_utf8(std::string_view b) {
  const std::size_t n = b.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    auto c = static_cast<unsigned char>(b[n - back]);
    if ((c & 0xC0) == 0x80) continue;
    std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? n - back : n;
  }
  return n;
}

// The same for UTF-16: whole code units, a lead surrogate waiting for its pair.
std::size_t complete_utf16(std::string_view b, bool big_endian) {
  std::size_t n = b.size() & ~std::size_t{1};
  if (n >= 2) {
    auto hi = static_cast<uint8_t>(b[big_endian ? n - 2 : n - 1]);
    if (hi >= 0xD8 && hi <= 0xDB) n -= 2;
  }
  return n;
}

// How much of a file the reader takes at a time: memory holds this much of the file, and the
// note being read, however large the file is.
constexpr std::size_t PIECE = std::size_t{1} << 20;

struct EnexReader {
  store::Store& store;
  std::string_view name;
  ImportReport& report;
  WriteGroup& group;
  XML_Parser parser = nullptr;
  std::string folder;
  // The elements open, outermost first: a note's title, dates and tags are its own children
  // only, not those of the tasks and resources inside it.
  std::vector<std::string> open;
  // Where the text of the innermost open element goes.
  enum class Target { None, Note, TaskTitle, TaskStatus } target = Target::None;
  // The character data since the last piece of markup, as written (references not decoded),
  // in UTF-8 whatever the document's encoding; none when no character data came.
  std::optional<std::string> run;
  bool in_cdata = false;
  std::string cdata;
  // Where the parser's copy of the current event's markup goes, while it is asked for.
  std::string* written = nullptr;
  EnexNote note;
  // The tasks of the note being read (Evernote 10), and the one being read.
  std::vector<std::pair<std::string, bool>> tasks;
  std::string task_title, task_status;
  std::size_t resources = 0;
  // The notes whose attached files (pictures, documents) were left out, with how many.
  std::vector<std::pair<std::string, std::size_t>> left_out;
  std::size_t index = 0;
  std::optional<Error> error;

  // Appends the current event as the document writes it, converted to UTF-8 by the parser.
  void append_current(std::string& out) {
    written = &out;
    XML_DefaultCurrent(parser);
    written = nullptr;
  }
  static void on_default(void* self, const XML_Char* s, int len) {
    auto* r = static_cast<EnexReader*>(self);
    if (r->written) r->written->append(s, static_cast<std::size_t>(len));
  }

  void retarget() {
    target = Target::None;
    const std::size_t n = open.size();
    if (n < 2) return;
    const std::string& e = open[n - 1];
    const std::string& parent = open[n - 2];
    if (parent == "note") {
      if (e == "title" || e == "content" || e == "created" || e == "updated" || e == "tag") target = Target::Note;
    } else if (parent == "task" && n >= 3 && open[n - 3] == "note") {
      if (e == "title") target = Target::TaskTitle;
      if (e == "taskStatus") target = Target::TaskStatus;
    }
  }

  void take(std::string_view piece) {
    switch (target) {
      case Target::Note:
        read_enex_text(open.back(), piece, note);
        break;
      case Target::TaskTitle:
        task_title += piece;
        break;
      case Target::TaskStatus:
        task_status += text::trim(piece);
        break;
      case Target::None:
        break;
    }
  }

  // Hands the run of character data that ends here (where the next markup starts) to the
  // accumulators.
  void flush() {
    if (!run) return;
    take(decode_run(*run));
    run.reset();
  }

  void stop(Error e) {
    if (!error) error = std::move(e);
    XML_StopParser(parser, XML_FALSE);
  }

  void finish_note() {
    int64_t created = parse_enex_date(note.created).value_or(timeutil::now_ms());
    int64_t modified = parse_enex_date(note.updated).value_or(created);
    std::string body = html_to_text(note.content);
    // Evernote 10 keeps a note's tasks beside its content: they become task lines after the text.
    for (std::size_t k = 0; k < tasks.size(); ++k) {
      body += k == 0 ? (body.empty() ? "" : "\n\n") : "\n";
      body += tasks[k].second ? "- [x] " : "- [ ] ";
      body += tasks[k].first;
    }
    if (resources) left_out.emplace_back(note.title, resources);
    store::Note n;
    n.id = ids::new_uuid();
    n.title = note.title;
    n.body = append_tags(body, note.tags);
    n.folder = folder;
    n.created = created;
    n.modified = modified;
    n.source = fmt::format("enex:{}:{}:{}", name, index, note.created);
    ++index;
    note = EnexNote{};
    tasks.clear();
    resources = 0;
    if (auto r = upsert_imported_note(store, std::move(n), report); !r)
      stop(r.error());
    else if (auto g = group.added(); !g)
      stop(g.error());
  }

  static void on_start(void* self, const XML_Char* name, const XML_Char**) {
    auto* r = static_cast<EnexReader*>(self);
    r->flush();
    // An empty-element tag ("<x/>") changes nothing.
    std::string tag;
    r->append_current(tag);
    if (tag.ends_with("/>")) return;
    r->open.push_back(text::sanitize_utf8(name));
    const std::size_t n = r->open.size();
    if (n >= 2 && r->open[n - 2] == "note") {
      if (r->open.back() == "resource") ++r->resources;
      if (r->open.back() == "task") {
        r->task_title.clear();
        r->task_status.clear();
      }
    }
    r->retarget();
  }
  static void on_end(void* self, const XML_Char* name) {
    auto* r = static_cast<EnexReader*>(self);
    r->flush();
    if (XML_GetCurrentByteCount(r->parser) == 0) return;  // the end of an empty-element tag
    if (!r->open.empty()) r->open.pop_back();
    if (std::strcmp(name, "note") == 0) {
      r->finish_note();
    } else if (std::strcmp(name, "task") == 0 && !r->open.empty() && r->open.back() == "note") {
      std::string title(text::trim(r->task_title));
      if (!title.empty()) r->tasks.emplace_back(std::move(title), r->task_status == "completed");
    }
    r->retarget();
  }
  // Character data and undeclared entities are kept as written, until the next markup ends the
  // run (or the CDATA section ends). Only the elements a note takes text from are kept at all:
  // the Base64 data of attached files, the bulk of many files, is not copied.
  static void on_text(void* self, const XML_Char*, int) {
    auto* r = static_cast<EnexReader*>(self);
    if (r->target == Target::None) return;
    if (r->in_cdata) {
      r->append_current(r->cdata);
      return;
    }
    if (!r->run) r->run.emplace();
    r->append_current(*r->run);
  }
  static void on_skipped(void* self, const XML_Char*, int is_param) {
    if (!is_param) on_text(self, nullptr, 0);
  }
  // A CDATA section is one piece, its contents as written.
  static void on_cdata_start(void* self) {
    auto* r = static_cast<EnexReader*>(self);
    r->flush();
    r->in_cdata = true;
    r->cdata.clear();
  }
  static void on_cdata_end(void* self) {
    auto* r = static_cast<EnexReader*>(self);
    r->in_cdata = false;
    r->take(r->cdata);
    r->cdata.clear();
  }
  static void on_markup(void* self, const XML_Char*) { static_cast<EnexReader*>(self)->flush(); }
  static void on_pi(void* self, const XML_Char*, const XML_Char*) { static_cast<EnexReader*>(self)->flush(); }
  // Entity declarations are refused outright: no expansion can grow without bound.
  static void on_entity_decl(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                             const XML_Char*, const XML_Char*) {
    auto* r = static_cast<EnexReader*>(self);
    r->stop(r->stopped("entity declarations are not allowed"));
  }

  // Parses the document a piece at a time: `next` replaces its argument with the next piece of
  // the file and answers false at the end.
  Status run_parser(const std::function<Result<bool>(std::string&)>& next) {
    // The parser reads the encoding the document declares or its byte order mark says. Bytes
    // wrong for that encoding read as U+FFFD, as a Markdown file reads them, so that one stray
    // byte costs no note: the parser would stop the whole file there. UTF-8 (and US-ASCII, read
    // as the UTF-8 it is part of) and UTF-16 are repaired before parsing, a piece at a time (a
    // sequence cut at the end of a piece waits for the next); ISO-8859-1 has no wrong byte, and
    // windows-1252's map reads its five unassigned bytes as U+FFFD.
    std::string pending;
    TRY(more, next(pending));
    const Encoding encoding = sniff_encoding(pending);

    parser = XML_ParserCreate(encoding == Encoding::Utf8 ? "UTF-8" : nullptr);
    if (!parser) return fail("cannot create the XML parser");
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> guard(parser, XML_ParserFree);
    XML_SetUserData(parser, this);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    // As if an external DTD were named: undeclared entities are then skipped, not fatal, and
    // the DTD itself is never loaded (no external entity handler is installed).
    XML_UseForeignDTD(parser, XML_TRUE);
    XML_SetUnknownEncodingHandler(parser, on_unknown_encoding, nullptr);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    XML_SetCdataSectionHandler(parser, on_cdata_start, on_cdata_end);
    XML_SetSkippedEntityHandler(parser, on_skipped);
    XML_SetCommentHandler(parser, on_markup);
    XML_SetProcessingInstructionHandler(parser, on_pi);
    XML_SetEntityDeclHandler(parser, on_entity_decl);
    // Only there to receive the markup as written, asked for by append_current.
    XML_SetDefaultHandlerExpand(parser, on_default);

    std::string piece, repaired;
    for (;;) {
      const bool last = !more;
      std::size_t ready = pending.size();
      if (!last && encoding == Encoding::Utf8) ready = complete_utf8(pending);
      if (!last && (encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be))
        ready = complete_utf16(pending, encoding == Encoding::Utf16Be);
      std::string_view now = std::string_view(pending).substr(0, ready);
      repaired.clear();
      if (encoding == Encoding::Utf8 && !text::valid_utf8(now))
        repaired = text::sanitize_utf8(now);
      else if (encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be)
        repaired = repair_utf16(now, encoding == Encoding::Utf16Be);
      if (!repaired.empty()) now = repaired;
      auto status = XML_Parse(parser, now.data(), static_cast<int>(now.size()), last ? XML_TRUE : XML_FALSE);
      if (error) return fail(*error);
      if (status == XML_STATUS_ERROR) {
        XML_Error code = XML_GetErrorCode(parser);
        // Input that simply stops inside an element ends the reading; an unfinished note is dropped.
        if (code == XML_ERROR_NO_ELEMENTS) return {};
        return fail(stopped(XML_ErrorString(code)));
      }
      if (last) break;
      pending.erase(0, ready);
      TRY(again, next(piece));
      more = again;
      pending += piece;
    }
    flush();
    return {};
  }

  // The failure of a file read only up to the parser's place: the reason, where it stopped and how
  // many notes came before (those stay stored).
  Error stopped(std::string_view reason) const {
    return Error(fmt::format("{} at line {}, column {}; stopped after {} note{}", reason,
                             XML_GetCurrentLineNumber(parser), XML_GetCurrentColumnNumber(parser) + 1, index,
                             index == 1 ? "" : "s"));
  }

  // The message that tells which notes were imported without their attached files.
  void report_left_out() {
    if (left_out.empty()) return;
    constexpr std::size_t NAMED = 10;
    std::size_t total = 0;
    for (const auto& [title, count] : left_out) total += count;
    std::string notes;
    for (std::size_t k = 0; k < left_out.size() && k < NAMED; ++k)
      notes += fmt::format("{}\"{}\" ({})", k ? ", " : "", left_out[k].first, left_out[k].second);
    if (left_out.size() > NAMED) notes += fmt::format(" and {} more", left_out.size() - NAMED);
    report.messages.push_back(fmt::format("{}: {} attached file{} left out (pictures and documents are not imported), "
                                          "in {} note{}: {}",
                                          name, total, total == 1 ? "" : "s", left_out.size(),
                                          left_out.size() == 1 ? "" : "s", notes));
  }
};

void break_line(std::string& out) {
  if (!out.empty() && out.back() != '\n') out += '\n';
}

// What the pass over HTML keeps between tags: the lists open (whether each is a checklist, as
// Evernote 10 writes them: a "--en-todo:true" style on the list, "--en-checked:true" on a ticked
// item), where the marker of the list item just opened ends, and how many table cells are open.
struct HtmlState {
  std::vector<bool> lists;
  std::size_t item_mark = std::string::npos;
  int cells = 0;
};

// The line break of a block tag. Right after a list item's marker the block continues the item's
// line (Evernote 10 writes every item as <li><div>text</div></li>); inside a table cell it is a
// space, so that a row stays one line.
void break_block(std::string& out, const HtmlState& state, bool closing) {
  if (state.cells > 0) {
    if (!closing && !out.empty() && out.back() != ' ' && out.back() != '\t' && out.back() != '\n') out += ' ';
    return;
  }
  if (out.size() == state.item_mark) return;
  break_line(out);
}

bool is_tag_name_char(char32_t cp) {
  return cp == '-' || (cp < 0x80 ? std::isalnum(int(cp)) != 0 : text::is_alphanumeric(cp));
}
// Decodes the character reference at s[i] == '&'; sets len to the bytes used, 0 when none.
std::string decode_reference(std::string_view s, std::size_t i, std::size_t* used) {
  *used = 0;
  std::string_view window = s.substr(i + 1, 9);
  auto semi = window.find(';');
  if (semi == std::string_view::npos) return {};
  std::string_view name = window.substr(0, semi);
  std::string out;
  if (name == "lt")
    out = "<";
  else if (name == "gt")
    out = ">";
  else if (name == "amp")
    out = "&";
  else if (name == "quot")
    out = "\"";
  else if (name == "apos")
    out = "'";
  else if (name == "nbsp")
    out = " ";
  else if (auto v = numeric_reference(name)) {
    out = text::encode_utf8(*v);
  } else {
    return {};
  }
  *used = semi + 2;
  return out;
}

// The tag's text without white space, for reading style declarations written with or without spaces.
bool style_says(std::string_view tag, std::string_view declaration) {
  std::string packed;
  packed.reserve(tag.size());
  for (char c : tag)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') packed += c;
  return packed.find(declaration) != std::string::npos;
}

void handle_tag(std::string_view raw, std::string& out, HtmlState& state) {
  std::string tag = text::to_lower(text::trim(raw));
  std::string_view t = tag;
  bool closing = !t.empty() && t.front() == '/';
  while (!t.empty() && t.front() == '/') t.remove_prefix(1);
  std::size_t n = 0;
  while (n < t.size()) {
    std::size_t len = 0;
    char32_t cp = text::decode_at(t, n, &len);
    if (!is_tag_name_char(cp)) break;
    n += len;
  }
  std::string_view name = t.substr(0, n);
  bool heading = name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
  if (name == "tr") {
    state.cells = 0;
    break_line(out);
  } else if (name == "p" || name == "br" || name == "div" || name == "en-note" || heading) {
    break_block(out, state, closing);
    if (heading && !closing) {
      out.append(static_cast<std::size_t>(name[1] - '0'), '#');
      out += ' ';
    }
  } else if (name == "ul" || name == "ol") {
    if (!closing)
      state.lists.push_back(style_says(tag, "--en-todo:true"));
    else if (!state.lists.empty())
      state.lists.pop_back();
  } else if (name == "li") {
    if (!closing) {
      break_line(out);
      if (!state.lists.empty() && state.lists.back())
        out += style_says(tag, "--en-checked:true") ? "- [x] " : "- [ ] ";
      else
        out += "- ";
      state.item_mark = out.size();
    }
  } else if (name == "td" || name == "th") {
    if (closing) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += '\t';
      if (state.cells > 0) --state.cells;
    } else {
      ++state.cells;
    }
  } else if (name == "en-todo") {
    break_line(out);
    out += tag.find("checked=\"true\"") != std::string::npos ? "- [x] " : "- [ ] ";
  }
}

}  // namespace

void read_enex_text(std::string_view element, std::string_view piece, EnexNote& note) {
  if (element == "title")
    note.title += piece;
  else if (element == "content")
    note.content += piece;
  else if (element == "created")
    note.created += text::trim(piece);
  else if (element == "updated")
    note.updated += text::trim(piece);
  else if (element == "tag")
    note.tags.emplace_back(text::trim(piece));
}

namespace {

Status read_enex(store::Store& store, std::string_view name, ImportReport& report,
                 const std::function<Result<bool>(std::string&)>& next) {
  // Notes finished before an error stay stored: the group commits them either way.
  WriteGroup group(store, report);
  EnexReader reader{store, name, report, group};
  reader.folder = notebook_name(name);
  Status read = reader.run_parser(next);
  Status closed = group.close();
  reader.report_left_out();
  return read ? closed : read;
}

}  // namespace

Status import_enex(store::Store& store, const Entry& entry, ImportReport& report) {
  std::size_t at = 0;
  return read_enex(store, entry.name, report, [&](std::string& piece) -> Result<bool> {
    piece.assign(entry.bytes, at, PIECE);
    at += piece.size();
    return at < entry.bytes.size();
  });
}

Status import_enex_file(store::Store& store, std::string_view name, const fs::path& file, ImportReport& report) {
  auto opened = fsutil::open_regular(file);
  if (!opened) return fail(fs_cause(opened.error()));
  const int fd = opened->fd;
  const fsutil::Fd closer(fd);
  return read_enex(store, name, report, [&](std::string& piece) -> Result<bool> {
    piece.resize(PIECE);
    std::size_t got = 0;
    while (got < PIECE) {
      ssize_t n = ::read(fd, piece.data() + got, PIECE - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(Error(fsutil::errno_text(errno)));
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    piece.resize(got);
    return got == PIECE;
  });
}

std::string html_to_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  HtmlState state;
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '<') {
      auto close = s.find('>', i + 1);
      if (close == std::string_view::npos) {
        // An unclosed tag runs to the end; its text loses the last character.
        std::string_view rest = s.substr(i + 1);
        rest = rest.substr(0, text::prev_boundary(rest, rest.size()));
        handle_tag(rest, out, state);
        break;
      }
      handle_tag(s.substr(i + 1, close - i - 1), out, state);
      i = close + 1;
    } else if (c == '&') {
      std::size_t used = 0;
      std::string dec = decode_reference(s, i, &used);
      if (used) {
        out += dec;
        i += used;
      } else {
        out += '&';
        ++i;
      }
    } else {
      auto next = s.find_first_of("<&", i);
      if (next == std::string_view::npos) next = s.size();
      std::string_view piece = s.substr(i, next - i);
      // White space between a list item's tag and its first block is the markup's layout.
      if (out.size() != state.item_mark || !text::trim(piece).empty()) out.append(piece);
      i = next;
    }
  }

  // Clean-up: "- - [" from a to-do inside a list item, trailing spaces, runs of empty lines.
  std::string joined;
  joined.reserve(out.size());
  for (std::size_t k = 0; k < out.size();) {
    if (out.compare(k, 5, "- - [") == 0) {
      joined += "- [";
      k += 5;
    } else {
      joined += out[k++];
    }
  }
  std::string result;
  result.reserve(joined.size());
  bool prev_empty = false;
  bool first = true;
  std::size_t start = 0;
  while (start <= joined.size()) {
    auto nl = joined.find('\n', start);
    std::string_view line =
        std::string_view(joined).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    line = text::trim_end(line);
    bool empty = line.empty();
    if (!(empty && prev_empty)) {
      if (!first) result += '\n';
      result += line;
      first = false;
    }
    prev_empty = empty;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return std::string(text::trim(result));
}

}  // namespace import

#include "ui/notes/line_edits.hpp"

#include <algorithm>

#include "store/merge.hpp"
#include "ui/notes/inlines.hpp"

namespace ui::edits {
namespace {

struct Line {
  std::string_view text;
  std::size_t start = 0;  // byte offset of its first byte
};

// The text cut at every line feed: at least one line, an empty last one after a final line feed.
std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    out.push_back({text.substr(start, end - start), start});
    if (nl == std::string_view::npos) return out;
    start = nl + 1;
  }
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The smallest replacement of `from` (found at byte `base` of the editor text) by `to`: the
// common head and tail are kept, both ending on character boundaries.
Replacement smallest(std::string_view from, std::string_view to, std::size_t base) {
  const std::size_t shorter = std::min(from.size(), to.size());
  std::size_t head = 0;
  while (head < shorter && from[head] == to[head]) ++head;
  while (head > 0 && ((head < from.size() && continuation(from[head])) || (head < to.size() && continuation(to[head]))))
    --head;
  std::size_t tail = 0;
  while (tail < shorter - head && from[from.size() - 1 - tail] == to[to.size() - 1 - tail]) ++tail;
  while (tail > 0 && continuation(from[from.size() - tail])) --tail;
  return {base + head, base + from.size() - tail, std::string(to.substr(head, to.size() - head - tail))};
}

std::string joined(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::vector<Replacement> body_replacements(std::string_view editor_text, std::string_view stored_body,
                                           const std::function<std::size_t(std::string_view id)>& spacers) {
  // The editor's lines that are lines of the stored form (spacer lines are not), with their
  // stored text.
  const std::vector<Line> physical = lines_of(editor_text);
  std::vector<std::size_t> at;  // stored line -> editor line
  std::vector<std::string> old_lines;
  for (std::size_t i = 0; i < physical.size(); ++i) {
    if (inlines::is_spacer_line(physical[i].text)) continue;
    at.push_back(i);
    old_lines.push_back(app::strip_spacers(physical[i].text));
  }
  std::vector<std::string_view> new_lines;
  for (const Line& l : lines_of(stored_body)) new_lines.push_back(l.text);
  if (at.empty()) {
    // Nothing but spacer lines: the stored form is empty.
    if (stored_body.empty()) return {};
    return {{0, editor_text.size(), inlines::editor_text(stored_body, spacers)}};
  }

  // Each stretch of changed lines on its own: the lines around it, and the caret and the scroll
  // position in them, stay as they are.
  const std::size_t n = old_lines.size();
  const std::vector<std::string_view> old_views(old_lines.begin(), old_lines.end());
  std::vector<Replacement> out;
  auto add = [&](std::size_t from, std::size_t to, std::string text) {
    const Replacement r = smallest(editor_text.substr(from, to - from), text, from);
    if (r.from != r.to || !r.text.empty()) out.push_back(r);
  };
  for (const analysis::LineChange& c : analysis::line_changes(old_views, new_lines)) {
    if (c.to - c.from == c.new_to - c.new_from) {
      // The same lines, some rewritten (ticked, converted): each changed only where it differs.
      for (std::size_t i = 0; i < c.to - c.from; ++i) {
        const Line& line = physical[at[c.from + i]];
        if (old_lines[c.from + i] != new_lines[c.new_from + i])
          out.push_back(smallest(line.text, new_lines[c.new_from + i], line.start));
      }
      continue;
    }
    // Lines added or removed: one span, from the first changed line to the first kept line after
    // it (the spacer lines of the changed lines included, those of the line before kept).
    const bool adds = c.new_to > c.new_from;
    const std::string middle =
        adds ? inlines::editor_text(joined(new_lines, c.new_from, c.new_to), spacers) : std::string();
    if (c.to < n) {
      add(physical[at[c.from]].start, physical[at[c.to]].start, adds ? middle + '\n' : std::string());
    } else if (adds) {
      // Up to the end of the text, which ends without a line feed.
      if (c.from < n)
        add(physical[at[c.from]].start, editor_text.size(), middle);
      else
        add(editor_text.size(), editor_text.size(), '\n' + middle);
    } else {
      // The last lines go, with the line feed before them (a body keeps one line at least, so
      // some line stays before them).
      add(physical[at[c.from]].start - 1, editor_text.size(), std::string());
    }
  }
  return out;
}

std::size_t carry(std::size_t at, const std::vector<Replacement>& replacements) {
  std::ptrdiff_t moved = 0;
  auto moved_to = [&](std::size_t place) {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(place) + moved);
  };
  for (const Replacement& r : replacements) {
    if (r.from > at) break;
    if (r.from == at) {
      // Lines added after the place's line leave it where it is; other text put in at it
      // goes before it, as typing there would.
      if (!r.text.empty() && r.text.front() == '\n') break;
      return moved_to(r.from + r.text.size());
    }
    if (r.to > at) return moved_to(r.from + r.text.size());
    moved += static_cast<std::ptrdiff_t>(r.text.size()) - static_cast<std::ptrdiff_t>(r.to - r.from);
  }
  return moved_to(at);
}

std::string apply(std::string_view text, const std::vector<Replacement>& replacements) {
  std::string out;
  std::size_t at = 0;
  for (const Replacement& r : replacements) {
    out += text.substr(at, r.from - at);
    out += r.text;
    at = r.to;
  }
  out += text.substr(at);
  return out;
}

}  // namespace ui::edits

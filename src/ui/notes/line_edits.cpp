#include "ui/notes/line_edits.hpp"

#include <algorithm>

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

  const std::size_t n = old_lines.size(), m = new_lines.size();
  std::size_t head = 0;
  while (head < n && head < m && old_lines[head] == new_lines[head]) ++head;
  if (head == n && head == m) return {};
  std::size_t tail = 0;
  while (tail < n - head && tail < m - head && old_lines[n - 1 - tail] == new_lines[m - 1 - tail]) ++tail;
  const std::size_t changed_old = n - head - tail, changed_new = m - head - tail;

  std::vector<Replacement> out;
  if (changed_old == changed_new) {
    // The same lines, some rewritten (ticked, converted): each changed only where it differs.
    for (std::size_t i = head; i < head + changed_old; ++i)
      if (old_lines[i] != new_lines[i]) {
        const Line& line = physical[at[i]];
        out.push_back(smallest(line.text, new_lines[i], line.start));
      }
    return out;
  }

  // Lines added or removed: one span, from the first changed line to the first kept line after
  // it (the spacer lines of the changed lines included, those of the line before kept).
  const std::string middle = changed_new > 0 ? inlines::editor_text(joined(new_lines, head, head + changed_new), spacers)
                                             : std::string();
  std::size_t from = 0, to = editor_text.size();
  std::string text;
  if (tail > 0) {
    from = physical[at[head]].start;
    to = physical[at[head + changed_old]].start;
    text = changed_new > 0 ? middle + '\n' : std::string();
  } else if (changed_new > 0) {
    // Up to the end of the text, which ends without a line feed.
    from = head < n ? physical[at[head]].start : editor_text.size();
    text = head < n ? middle : '\n' + middle;
  } else {
    // The last lines go, with the line feed before them (head >= 1: a body has one line at least).
    from = physical[at[head]].start - 1;
  }
  const Replacement r = smallest(editor_text.substr(from, to - from), text, from);
  if (r.from != r.to || !r.text.empty()) out.push_back(r);
  return out;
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

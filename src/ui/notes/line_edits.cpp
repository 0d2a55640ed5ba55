#include "ui/notes/line_edits.hpp"

#include <algorithm>
#include <deque>

#include "base/text.hpp"
#include "store/merge.hpp"
#include "ui/notes/inlines.hpp"

namespace ui::notes::edits {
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
Replacement smallest(std::string_view from, std::string to, std::size_t base) {
  const std::size_t shorter = std::min(from.size(), to.size());
  std::size_t head = 0;
  while (head < shorter && from[head] == to[head]) ++head;
  while (head > 0 && ((head < from.size() && continuation(from[head])) || (head < to.size() && continuation(to[head]))))
    --head;
  std::size_t tail = 0;
  while (tail < shorter - head && from[from.size() - 1 - tail] == to[to.size() - 1 - tail]) ++tail;
  while (tail > 0 && continuation(from[from.size() - tail])) --tail;
  to.erase(to.size() - tail);
  to.erase(0, head);
  return {base + head, base + from.size() - tail, std::move(to)};
}

// The lines [from, to) of `text`, whose lines are `lines` (views into it), with the line feeds
// between them.
std::string_view joined(std::string_view text, const std::vector<std::string_view>& lines, std::size_t from,
                        std::size_t to) {
  if (from == to) return {};
  const std::size_t start = static_cast<std::size_t>(lines[from].data() - text.data());
  const std::size_t end = static_cast<std::size_t>(lines[to - 1].data() - text.data()) + lines[to - 1].size();
  return text.substr(start, end - start);
}

// The replacements that turn `editor_text` into `stored_body`, comparing them line by line.
std::vector<Replacement> compared(std::string_view editor_text, std::string_view stored_body,
                                  const std::function<std::size_t(std::string_view id)>& spacers) {
  // The editor's lines that are lines of the stored form (spacer lines are not), with their
  // stored text; a line holds a spacer only after a picture, so the few with one are copies.
  const std::vector<Line> physical = lines_of(editor_text);
  std::vector<std::size_t> at;  // stored line -> editor line
  std::vector<std::string_view> old_lines;
  std::deque<std::string> stripped;
  for (std::size_t i = 0; i < physical.size(); ++i) {
    if (notes::inlines::is_spacer_line(physical[i].text)) continue;
    at.push_back(i);
    if (physical[i].text.find(notes::inlines::SPACER) == std::string_view::npos)
      old_lines.push_back(physical[i].text);
    else
      old_lines.push_back(stripped.emplace_back(notes::strip_spacers(physical[i].text)));
  }
  std::vector<std::string_view> new_lines;
  for (const Line& l : lines_of(stored_body)) new_lines.push_back(l.text);
  if (at.empty()) {
    // Nothing but spacer lines: the stored form is empty.
    if (stored_body.empty()) return {};
    return {{0, editor_text.size(), notes::inlines::editor_text(stored_body, spacers)}};
  }

  // Each stretch of changed lines on its own: the lines around it, and the caret and the scroll
  // position in them, stay as they are.
  const std::size_t n = old_lines.size();
  std::vector<Replacement> out;
  auto add = [&](std::size_t from, std::size_t to, std::string text) {
    Replacement r = smallest(editor_text.substr(from, to - from), std::move(text), from);
    if (r.from != r.to || !r.text.empty()) out.push_back(std::move(r));
  };
  for (const analysis::LineChange& c : analysis::line_changes(old_lines, new_lines)) {
    if (c.to - c.from == c.new_to - c.new_from) {
      // The same lines, some rewritten (ticked, converted): each changed only where it differs.
      for (std::size_t i = 0; i < c.to - c.from; ++i) {
        const Line& line = physical[at[c.from + i]];
        if (old_lines[c.from + i] != new_lines[c.new_from + i])
          out.push_back(smallest(line.text, std::string(new_lines[c.new_from + i]), line.start));
      }
      continue;
    }
    // Lines added or removed: one span, from the first changed line to the first kept line after
    // it (the spacer lines of the changed lines included, those of the line before kept).
    const bool adds = c.new_to > c.new_from;
    std::string middle =
        adds ? notes::inlines::editor_text(joined(stored_body, new_lines, c.new_from, c.new_to), spacers)
             : std::string();
    if (c.to < n) {
      if (adds) middle += '\n';
      add(physical[at[c.from]].start, physical[at[c.to]].start, std::move(middle));
    } else if (adds) {
      // Up to the end of the text, which ends without a line feed.
      if (c.from < n)
        add(physical[at[c.from]].start, editor_text.size(), std::move(middle));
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

// Past this many bytes on one side of the stretch that differs, with at most kShortStretch on the
// other, the stretch is replaced whole.
constexpr std::size_t kWholeStretch = 1 << 20, kShortStretch = 64 * 1024;

// The start of the line before the one that holds byte `at` (0 when there is none).
std::size_t line_before(std::string_view text, std::size_t at) {
  std::size_t start = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;  // npos + 1 is 0
  if (start > 0) start = start == 1 ? 0 : text.rfind('\n', start - 2) + 1;
  return start;
}

}  // namespace

std::vector<Replacement> body_replacements(std::string_view editor_text, std::string_view stored_body,
                                           const std::function<std::size_t(std::string_view id)>& spacers) {
  // The lines both texts start and end with, bytes alike and no spacer in them (so each is its
  // own stored form), are kept: only the stretch between them is compared line by line, with a
  // kept line before it. A small change of a long text, or a short text becoming a long one,
  // then costs about a byte comparison of the texts.
  const std::size_t first_spacer = editor_text.find(notes::inlines::SPACER);
  const std::size_t last_spacer =
      first_spacer == std::string_view::npos ? first_spacer : editor_text.rfind(notes::inlines::SPACER);
  const std::size_t shorter = std::min(editor_text.size(), stored_body.size());
  const std::size_t same_head = std::min(text::common_head(editor_text, stored_body), first_spacer);
  if (same_head == editor_text.size() && same_head == stored_body.size()) return {};
  const std::size_t from = line_before(editor_text, same_head);
  // The common tail, within what lies after the head's line and after the last spacer's line,
  // from the start of a line.
  std::size_t most_tail = shorter - std::min(shorter, same_head);
  if (last_spacer != std::string_view::npos)
    most_tail = std::min(most_tail, editor_text.size() - (last_spacer + notes::inlines::SPACER.size()));
  const std::size_t same_tail = text::common_tail(editor_text, stored_body, most_tail);
  std::size_t kept_tail = 0;
  if (same_tail > 0) {
    const std::size_t nl = editor_text.find('\n', editor_text.size() - same_tail);
    if (nl != std::string_view::npos) kept_tail = editor_text.size() - (nl + 1);
  }
  const std::string_view shown = editor_text.substr(from, editor_text.size() - kept_tail - from);
  const std::string_view stored = stored_body.substr(from, stored_body.size() - kept_tail - from);
  std::vector<Replacement> out;
  if (std::max(shown.size(), stored.size()) >= kWholeStretch &&
      std::min(shown.size(), stored.size()) <= kShortStretch) {
    // A short stretch against a long one (a short note rewritten to a long text, or the other
    // way round) is one replacement: a line by line comparison of the long one would cost much
    // and keep at most the few lines of the short one.
    Replacement r = smallest(shown, notes::inlines::editor_text(stored, spacers), 0);
    if (r.from != r.to || !r.text.empty()) out.push_back(std::move(r));
  } else {
    out = compared(shown, stored, spacers);
  }
  for (Replacement& r : out) {
    r.from += from;
    r.to += from;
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

}  // namespace ui::notes::edits

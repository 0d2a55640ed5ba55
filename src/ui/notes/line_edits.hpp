#pragma once
// The program's own edits of the open body (a tick, a bullet conversion, a split), without Qt:
// the few replacements that turn the editor's text into a new stored body, so that the editor
// applies them in place and keeps the caret, the scroll position and undo.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::notes::edits {

// The bytes [from, to) of the editor text replaced by `text`.
struct Replacement {
  std::size_t from = 0;
  std::size_t to = 0;
  std::string text;
  bool operator==(const Replacement&) const = default;
};

// The replacements, in increasing order and not overlapping, that turn `editor_text` (editor
// form) into a text whose stored form is exactly `stored_body`. Lines whose stored text stays
// keep their bytes and their spacer lines; each changed line is replaced only over the span
// that differs; where lines are added or removed, one replacement covers each stretch of them
// (found by the fewest line changes; where the part that differs is over a megabyte on one side
// and short on the other, that part is one stretch), and new picture reference lines get
// `spacers(id)` spacer lines. Every boundary falls on a UTF-8 character start. Empty when the
// stored forms are already equal.
std::vector<Replacement> body_replacements(std::string_view editor_text, std::string_view stored_body,
                                           const std::function<std::size_t(std::string_view id)>& spacers);

// Where a place at byte `at` of the text (the caret, a selection's end, the top of the view) is
// once the replacements are applied: moved by what changed before it. Text put in at the place
// goes before it, except lines added after the place's line (a text that starts with a line
// feed), which leave it where it was; a place inside a replaced span goes to the span's end.
std::size_t carry(std::size_t at, const std::vector<Replacement>& replacements);

// The text with the replacements applied.
std::string apply(std::string_view text, const std::vector<Replacement>& replacements);

}  // namespace ui::notes::edits

#pragma once
// Three-way merge of note texts by lines: the text under the user's fingers and the text another
// writer stored meanwhile, both changed from the same starting text. Pure and thread-safe.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace analysis {

// The lines [from, to) of one text replaced by the lines [new_from, new_to) of another.
struct LineChange {
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t new_from = 0;
  std::size_t new_to = 0;
  bool operator==(const LineChange&) const = default;
};

// The fewest line changes that turn the lines `a` into the lines `b`, in order; two changes
// always have at least one unchanged line between them. Past a few thousand changed lines in one
// stretch, that stretch is given as one change.
std::vector<LineChange> line_changes(std::span<const std::string_view> a, std::span<const std::string_view> b);

// `base` with the changes of `theirs` and of `mine` both applied. Texts are compared by lines
// cut at each line feed; whether a text ends with a line feed is merged apart from its lines
// (the side that changed it decides, `mine` when both did).
// - Lines changed (rewritten, removed or added) on one side only come from that side.
// - Where both sides changed overlapping lines differently, those lines are merged by words the
//   same way (a word is a run of letters and digits, a run of spaces, or one other character):
//   when the two changes touch different words, both apply.
// - Where they touch the same words, both versions of those lines stay, those of `mine` first,
//   and `both_kept` says so.
// - Lines that both sides only added at the same place are all kept, those of `mine` first
//   (added once when both added the same lines).
// - A change that ends where the other side's change begins is not an overlap: both are kept.
// Equal `theirs` and `base` give `mine` exactly; equal `mine` and `base` give `theirs` exactly.
struct Merge {
  std::string text;
  bool both_kept = false;  // some lines stand in both versions, the two changes being at odds
};
Merge merge_texts(std::string_view base, std::string_view theirs, std::string_view mine);
// merge_texts(base, theirs, mine).text.
std::string merge_lines(std::string_view base, std::string_view theirs, std::string_view mine);

}  // namespace analysis

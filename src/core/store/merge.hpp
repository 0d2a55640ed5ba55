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
// - Where both sides changed overlapping lines, `mine` wins over that whole stretch, unless both
//   made the very same change there.
// - Lines that both sides only added at the same place are all kept, those of `mine` first
//   (added once when both added the same lines).
// - A change that ends where the other side's change begins is not an overlap: both are kept.
// Equal `theirs` and `base` give `mine` exactly; equal `mine` and `base` give `theirs` exactly.
std::string merge_lines(std::string_view base, std::string_view theirs, std::string_view mine);

}  // namespace analysis

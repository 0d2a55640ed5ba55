#pragma once
// Hashtag completion in the body editor, without Qt: which insertions may open the menu, and the
// hashtags offered for the word being typed at the cursor (the most used first).
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui::notes::tags {

// (hashtag without "#", lower case; number of live notes carrying it), in the store's order:
// count descending, then hashtag ascending.
using TagCount = std::pair<std::string, std::size_t>;

// One menu entry. Accepting it replaces the bytes [start, end) of the editor's text (from the
// typed "#" to the cursor) with `new_text`.
struct CompletionItem {
  std::string label;         // "#tag"
  std::string label_detail;  // the note count in decimal
  std::string detail;        // "#tag"
  int kind = 14;             // keyword
  std::size_t start = 0;
  std::size_t end = 0;
  std::string new_text;  // "#tag " (one space after)

  bool operator==(const CompletionItem&) const = default;
};

// At most this many hashtags are offered.
inline constexpr std::size_t kMaxItems = 12;

class TagCompletionProvider {
 public:
  // Shares the mirror's list of known hashtags; reads it only while answering.
  explicit TagCompletionProvider(std::shared_ptr<const std::vector<TagCount>> known_tags)
      : known_tags_(std::move(known_tags)) {}

  // The hashtags that start with the prefix typed at the cursor (compared lower-cased) and are
  // not equal to it, in the list's order, at most 12; empty when no hashtag is being typed on the
  // cursor's line. `cursor` is a byte offset of `text`.
  std::vector<CompletionItem> completions(std::string_view text, std::size_t cursor) const;
  // How long the editor waits after a trigger before asking for completions.
  static constexpr std::chrono::milliseconds delay() { return std::chrono::milliseconds(300); }
  // True when the inserted text is empty or only holds "#", letters, digits, "-", "/" and "_".
  static bool is_completion_trigger(std::string_view inserted);

 private:
  std::shared_ptr<const std::vector<TagCount>> known_tags_;
};

}  // namespace ui::notes::tags

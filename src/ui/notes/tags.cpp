/*
 * Works out what the hashtag menu offers. The part of a hashtag that ends at the cursor is found
 * on the cursor's line, then the shared list is walked in its own order and the first matches come
 * back as ready-made replacements. No state is kept between calls.
 */
#include "ui/notes/tags.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "store/analysis.hpp"

namespace ui::notes::tags {

std::vector<CompletionItem> TagCompletionProvider::completions(std::string_view text, std::size_t cursor) const {
  std::vector<CompletionItem> items;
  if (!known_tags_ || cursor > text.size()) return items;
  const std::string_view before = text.substr(0, cursor);
  const std::size_t nl = before.rfind('\n');
  const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  const std::string_view line = before.substr(line_start);
  auto typed = analysis::tag_prefix_at(line, line.size());
  if (!typed) return items;
  const std::string prefix = text::to_lower(typed->prefix);
  // The prefix is found in the line, so its offset is moved back to the whole text: for "ab\n#wo"
  // and cursor 6, line_start is 3, hash is 0, and the item replaces bytes 3 to 6.
  const std::size_t start = line_start + typed->hash;
  for (const auto& [tag, count] : *known_tags_) {
    if (tag.size() <= prefix.size() || !tag.starts_with(prefix)) continue;
    CompletionItem item;
    item.label = fmt::format("#{}", tag);
    item.label_detail = fmt::format("{}", count);
    item.detail = item.label;
    item.start = start;
    item.end = cursor;
    item.new_text = fmt::format("#{} ", tag);
    items.push_back(std::move(item));
    if (items.size() == kMaxItems) break;
  }
  return items;
}

bool TagCompletionProvider::is_completion_trigger(std::string_view inserted) {
  std::size_t i = 0;
  while (i < inserted.size()) {
    std::size_t len = 1;
    const char32_t c = text::decode_at(inserted, i, &len);
    if (c != U'#' && !analysis::is_tag_char(c)) return false;
    i += len;
  }
  return true;
}

}  // namespace ui::notes::tags

#pragma once
// Reordering a list in place.
#include <cstddef>
#include <utility>
#include <vector>

namespace base {

// Puts items[from[k]] at place k, for every k, moving each item about once and allocating
// nothing for the items. `from` must be a permutation of 0..items.size()-1; it is used up.
// Each cycle of places is walked once: the item at its first place is held aside while the
// others move up, and a place that is filled is marked by pointing it at itself.
template <class T>
void permute(std::vector<T>& items, std::vector<std::size_t>& from) {
  for (std::size_t start = 0; start < from.size(); ++start) {
    if (from[start] == start) continue;
    T held = std::move(items[start]);
    std::size_t to = start;
    while (from[to] != start) {
      const std::size_t next = from[to];
      items[to] = std::move(items[next]);
      from[to] = to;
      to = next;
    }
    items[to] = std::move(held);
    from[to] = to;
  }
}

}  // namespace base

#pragma once
// Edits of the long lists the window keeps (notes, their facts, due rows) made in place: a few
// elements leave and a few come in, every other element is moved at most twice and nothing is
// copied. A fresh vector of a hundred thousand notes would cost more in new pages than the
// moves themselves.
#include <cstddef>
#include <utility>
#include <vector>

namespace ui::inline ground {

// Takes the elements at `removed` (ascending positions, each once) out of v; the others keep
// their order.
template <class T>
void remove_at(std::vector<T>& v, const std::vector<std::size_t>& removed) {
  if (removed.empty()) return;
  std::size_t write = removed.front();
  for (std::size_t read = removed.front(), r = 0; read < v.size(); ++read) {
    if (r < removed.size() && removed[r] == read) {
      ++r;
      continue;
    }
    v[write++] = std::move(v[read]);
  }
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(write), v.end());
}

// Puts incoming[k] before the element now at places[k] (non-decreasing; v.size() for the end);
// incoming elements with the same place keep their order.
template <class T>
void insert_at(std::vector<T>& v, std::vector<T>&& incoming, const std::vector<std::size_t>& places) {
  if (incoming.empty()) return;
  const std::size_t n = v.size(), k = incoming.size();
  if (v.capacity() < n + k) v.reserve(n + k + (n + k) / 8);
  v.resize(n + k);
  std::size_t src = n, dst = n + k;
  for (std::size_t j = k; j-- > 0;) {
    while (src > places[j]) v[--dst] = std::move(v[--src]);
    v[--dst] = std::move(incoming[j]);
  }
}

}  // namespace ui::inline ground

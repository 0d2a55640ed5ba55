#include "store/merge.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace analysis {
namespace {

// A text as its lines (without their line feeds) and whether a line feed ends it: "" has no
// line, "a\n" the line "a" and a final line feed, "\n" one empty line and a final line feed.
struct Lines {
  std::vector<std::string_view> lines;
  bool final_break = false;
};

Lines lines_of(std::string_view text) {
  Lines out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.lines.push_back(text.substr(start));
      return out;
    }
    out.lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  out.final_break = !text.empty();
  return out;
}

// Base lines [from, to) replaced by `lines` of one side.
struct Change {
  std::size_t from = 0;
  std::size_t to = 0;
  std::vector<std::string_view> lines;
  bool insertion() const { return from == to; }
};

// Past this many differing lines between two stretches, the stretch is taken as one change:
// the search costs about the stretch's length times this.
constexpr std::ptrdiff_t kMostEdits = 4000;

// Myers' shortest edit script in linear space: the matched line pairs of a[a0, a1) and
// b[b0, b1), appended in order.
class Differ {
 public:
  Differ(const std::vector<int>& a, const std::vector<int>& b) : a_(a), b_(b) {}
  std::vector<std::pair<std::size_t, std::size_t>> matched;

  void run(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    // The common head and tail match; what lies between is searched.
    while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) matched.emplace_back(a0++, b0++);
    std::size_t tail = 0;
    while (a0 < a1 - tail && b0 < b1 - tail && a_[a1 - 1 - tail] == b_[b1 - 1 - tail]) ++tail;
    if (a0 < a1 - tail && b0 < b1 - tail) {
      // Both sides differ here by two edits or more: split at the middle of the shortest path.
      if (auto snake = middle(a0, a1 - tail, b0, b1 - tail)) {
        const auto [x, y, u, v] = *snake;
        run(a0, x, b0, y);
        for (std::size_t i = 0; i < u - x; ++i) matched.emplace_back(x + i, y + i);
        run(u, a1 - tail, v, b1 - tail);
      }
    }
    for (std::size_t i = tail; i > 0; --i) matched.emplace_back(a1 - i, b1 - i);
  }

 private:
  const std::vector<int>& a_;
  const std::vector<int>& b_;

  // The middle snake (x, y) -> (u, v) of the shortest path from (a0, b0) to (a1, b1); none past
  // kMostEdits edits.
  std::optional<std::array<std::size_t, 4>> middle(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    const auto n = static_cast<std::ptrdiff_t>(a1 - a0), m = static_cast<std::ptrdiff_t>(b1 - b0);
    const std::ptrdiff_t delta = n - m;
    const bool odd = (delta & 1) != 0;
    const std::ptrdiff_t most = std::min((n + m + 1) / 2, kMostEdits / 2 + 1);
    const std::size_t size = static_cast<std::size_t>(2 * most + 3);
    // Furthest x on each diagonal, forward from the start and backward from the end (where x
    // counts from the end).
    std::vector<std::ptrdiff_t> fwd(size, 0), bwd(size, 0);
    auto at = [&](std::vector<std::ptrdiff_t>& v, std::ptrdiff_t k) -> std::ptrdiff_t& {
      return v[static_cast<std::size_t>(k + most + 1)];
    };
    // Down from the diagonal above (a line of b added) or right from the one below (a line of a
    // removed), whichever reached further.
    auto next_x = [&](std::vector<std::ptrdiff_t>& v, std::ptrdiff_t k, std::ptrdiff_t d) {
      return (k == -d || (k != d && at(v, k - 1) < at(v, k + 1))) ? at(v, k + 1) : at(v, k - 1) + 1;
    };
    auto A = [&](std::ptrdiff_t i) { return a_[a0 + static_cast<std::size_t>(i)]; };
    auto B = [&](std::ptrdiff_t i) { return b_[b0 + static_cast<std::size_t>(i)]; };
    auto point = [&](std::ptrdiff_t x, std::ptrdiff_t y) {
      return std::pair{a0 + static_cast<std::size_t>(x), b0 + static_cast<std::size_t>(y)};
    };
    for (std::ptrdiff_t d = 0; d <= most; ++d) {
      for (std::ptrdiff_t k = -d; k <= d; k += 2) {
        std::ptrdiff_t x = next_x(fwd, k, d);
        std::ptrdiff_t y = x - k;
        const std::ptrdiff_t x0 = x, y0 = y;
        while (x < n && y < m && A(x) == B(y)) ++x, ++y;
        at(fwd, k) = x;
        const std::ptrdiff_t kb = delta - k;
        if (odd && kb >= -(d - 1) && kb <= d - 1 && x + at(bwd, kb) >= n) {
          auto [sx, sy] = point(x0, y0);
          auto [ex, ey] = point(x, y);
          return std::array{sx, sy, ex, ey};
        }
      }
      for (std::ptrdiff_t k = -d; k <= d; k += 2) {
        std::ptrdiff_t x = next_x(bwd, k, d);
        std::ptrdiff_t y = x - k;
        const std::ptrdiff_t x0 = x, y0 = y;
        while (x < n && y < m && A(n - 1 - x) == B(m - 1 - y)) ++x, ++y;
        at(bwd, k) = x;
        const std::ptrdiff_t kf = delta - k;
        if (!odd && kf >= -d && kf <= d && x + at(fwd, kf) >= n) {
          auto [sx, sy] = point(n - x, m - y);
          auto [ex, ey] = point(n - x0, m - y0);
          return std::array{sx, sy, ex, ey};
        }
      }
    }
    return std::nullopt;
  }
};

// Lines compared by number: equal texts share one.
class Numbering {
 public:
  std::vector<int> of(std::span<const std::string_view> lines) {
    std::vector<int> out;
    out.reserve(lines.size());
    for (std::string_view line : lines) out.push_back(ids_.emplace(line, static_cast<int>(ids_.size())).first->second);
    return out;
  }

 private:
  std::unordered_map<std::string_view, int> ids_;
};

std::vector<LineChange> changes_of(const std::vector<int>& a, const std::vector<int>& b) {
  Differ differ(a, b);
  differ.run(0, a.size(), 0, b.size());
  std::vector<LineChange> out;
  std::size_t pa = 0, pb = 0;
  auto gap = [&](std::size_t to_a, std::size_t to_b) {
    if (to_a > pa || to_b > pb) out.push_back({pa, to_a, pb, to_b});
  };
  for (auto [ma, mb] : differ.matched) {
    gap(ma, mb);
    pa = ma + 1, pb = mb + 1;
  }
  gap(a.size(), b.size());
  return out;
}

// The changes of one side with their lines.
std::vector<Change> with_lines(const std::vector<LineChange>& changes, const std::vector<std::string_view>& side) {
  std::vector<Change> out;
  out.reserve(changes.size());
  for (const LineChange& c : changes)
    out.push_back({c.from, c.to,
                   std::vector<std::string_view>(side.begin() + static_cast<std::ptrdiff_t>(c.new_from),
                                                 side.begin() + static_cast<std::ptrdiff_t>(c.new_to))});
  return out;
}

// Whether a change falls on the stretch [from, to) of base lines (a point when from == to):
// they share a line, an insertion lies strictly inside the other, or both insert at one place.
bool overlaps(std::size_t from, std::size_t to, const Change& c) {
  if (from == to) return c.insertion() ? c.from == from : c.from < from && from < c.to;
  if (c.insertion()) return from < c.from && c.from < to;
  return c.from < to && from < c.to;
}

void append(std::vector<std::string_view>& out, const std::vector<std::string_view>& base, std::size_t from,
            std::size_t to) {
  out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(from),
             base.begin() + static_cast<std::ptrdiff_t>(to));
}

// The stretch [from, to) of base lines as one side made it, from that side's changes in it.
std::vector<std::string_view> side_of(const std::vector<std::string_view>& base, std::size_t from, std::size_t to,
                                      const std::vector<Change>& side, std::size_t first, std::size_t last) {
  std::vector<std::string_view> out;
  std::size_t at = from;
  for (std::size_t i = first; i < last; ++i) {
    append(out, base, at, side[i].from);
    out.insert(out.end(), side[i].lines.begin(), side[i].lines.end());
    at = side[i].to;
  }
  append(out, base, at, to);
  return out;
}

}  // namespace

std::vector<LineChange> line_changes(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  Numbering numbers;
  const std::vector<int> an = numbers.of(a), bn = numbers.of(b);
  return changes_of(an, bn);
}

std::string merge_lines(std::string_view base, std::string_view theirs, std::string_view mine) {
  if (theirs == base || theirs == mine) return std::string(mine);
  if (mine == base) return std::string(theirs);
  const Lines b = lines_of(base), t = lines_of(theirs), m = lines_of(mine);

  Numbering numbers;
  const std::vector<int> bn = numbers.of(b.lines), tn = numbers.of(t.lines), mn = numbers.of(m.lines);
  const std::vector<Change> tc = with_lines(changes_of(bn, tn), t.lines), mc = with_lines(changes_of(bn, mn), m.lines);

  std::vector<std::string_view> out;
  std::size_t at = 0, i = 0, j = 0;
  while (i < tc.size() || j < mc.size()) {
    // The next stretch starts at the first change; at one place an insertion comes first.
    auto before = [](const Change& x, const Change& y) {
      return x.from < y.from || (x.from == y.from && x.insertion() && !y.insertion());
    };
    const bool theirs_first = j == mc.size() || (i < tc.size() && !before(mc[j], tc[i]));
    const Change& start = theirs_first ? tc[i] : mc[j];
    std::size_t from = start.from, to = start.to;
    const std::size_t ti = i, mj = j;
    if (theirs_first)
      ++i;
    else
      ++j;
    // Grows the stretch over every change of either side that overlaps it.
    for (bool grew = true; grew;) {
      grew = false;
      for (; i < tc.size() && overlaps(from, to, tc[i]); ++i, grew = true) to = std::max(to, tc[i].to);
      for (; j < mc.size() && overlaps(from, to, mc[j]); ++j, grew = true) to = std::max(to, mc[j].to);
    }
    append(out, b.lines, at, from);
    if (j == mj) {
      auto lines = side_of(b.lines, from, to, tc, ti, i);
      out.insert(out.end(), lines.begin(), lines.end());
    } else if (i == ti) {
      auto lines = side_of(b.lines, from, to, mc, mj, j);
      out.insert(out.end(), lines.begin(), lines.end());
    } else if (from == to) {
      // Both only added lines here: the user's, then the other writer's unless they are the same.
      out.insert(out.end(), mc[mj].lines.begin(), mc[mj].lines.end());
      if (tc[ti].lines != mc[mj].lines) out.insert(out.end(), tc[ti].lines.begin(), tc[ti].lines.end());
    } else {
      auto lines = side_of(b.lines, from, to, mc, mj, j);
      out.insert(out.end(), lines.begin(), lines.end());
    }
    at = to;
  }
  append(out, b.lines, at, b.lines.size());

  const bool final_break = m.final_break != b.final_break ? m.final_break : t.final_break;
  std::string text;
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k > 0) text += '\n';
    text += out[k];
  }
  if (final_break && !out.empty()) text += '\n';
  return text;
}

}  // namespace analysis

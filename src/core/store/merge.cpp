#include "store/merge.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <cctype>
#include <cstdint>
#include <deque>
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
  std::size_t count = 1;
  for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) ++count;
  out.lines.reserve(count);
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
    ids_.reserve(ids_.size() + lines.size());
    std::vector<int> out;
    out.reserve(lines.size());
    for (std::string_view line : lines)
      out.push_back(ids_.try_emplace(line, static_cast<int>(ids_.size())).first->second);
    return out;
  }
  // The number of a line numbered before, else `otherwise`.
  int find(std::string_view line, int otherwise) const {
    const auto it = ids_.find(line);
    return it == ids_.end() ? otherwise : it->second;
  }
  // How many different lines were numbered (the next number).
  int count() const { return static_cast<int>(ids_.size()); }

 private:
  std::unordered_map<std::string_view, int> ids_;
};

std::vector<LineChange> changes_of(const std::vector<int>& a, const std::vector<int>& b) {
  // A line found on one side only is in no common subsequence: the search runs without such
  // lines, which leaves the same shortest script and keeps the search short where one side
  // rewrote many lines.
  const int most = std::max(a.empty() ? 0 : *std::max_element(a.begin(), a.end()),
                            b.empty() ? 0 : *std::max_element(b.begin(), b.end()));
  std::vector<unsigned char> seen(static_cast<std::size_t>(most) + 1, 0);
  for (int x : a) seen[static_cast<std::size_t>(x)] |= 1;
  for (int x : b) seen[static_cast<std::size_t>(x)] |= 2;
  std::vector<int> ka, kb;              // the lines kept
  std::vector<std::size_t> at_a, at_b;  // where each stands in a and b
  for (std::size_t i = 0; i < a.size(); ++i)
    if (seen[static_cast<std::size_t>(a[i])] == 3) ka.push_back(a[i]), at_a.push_back(i);
  for (std::size_t i = 0; i < b.size(); ++i)
    if (seen[static_cast<std::size_t>(b[i])] == 3) kb.push_back(b[i]), at_b.push_back(i);

  Differ differ(ka, kb);
  differ.matched.reserve(std::min(ka.size(), kb.size()));
  differ.run(0, ka.size(), 0, kb.size());
  std::vector<LineChange> out;
  std::size_t pa = 0, pb = 0;
  auto gap = [&](std::size_t to_a, std::size_t to_b) {
    if (to_a > pa || to_b > pb) out.push_back({pa, to_a, pb, to_b});
  };
  for (auto [ka_i, kb_i] : differ.matched) {
    const std::size_t ma = at_a[ka_i], mb = at_b[kb_i];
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

// Whether a change falls on the stretch [from, to) of base units (a point when from == to):
// they share a unit, an insertion lies strictly inside the other, or both insert at one place.
bool overlaps(std::size_t from, std::size_t to, const Change& c) {
  if (from == to) return c.insertion() ? c.from == from : c.from < from && from < c.to;
  if (c.insertion()) return from < c.from && c.from < to;
  return c.from < to && from < c.to;
}

using Units = std::vector<std::string_view>;

void append(Units& out, const Units& base, std::size_t from, std::size_t to) {
  out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(from),
             base.begin() + static_cast<std::ptrdiff_t>(to));
}

// The stretch [from, to) of base units as one side made it, from that side's changes in it.
Units side_of(const Units& base, std::size_t from, std::size_t to, const std::vector<Change>& side, std::size_t first,
              std::size_t last) {
  Units out;
  std::size_t at = from;
  for (std::size_t i = first; i < last; ++i) {
    append(out, base, at, side[i].from);
    out.insert(out.end(), side[i].lines.begin(), side[i].lines.end());
    at = side[i].to;
  }
  append(out, base, at, to);
  return out;
}

// One stretch that both sides changed differently, as base, theirs and mine made it; `insertions`
// when both only added units at one place.
struct Clash {
  std::span<const std::string_view> base;
  const Units& theirs;
  const Units& mine;
  bool insertions = false;
};

// The three-way merge of unit sequences (lines, or the words of a few lines). A change of one
// side only comes from that side; the same change on both sides comes once; a stretch both sides
// changed differently goes to settle(clash, out), which appends what stands there or returns false
// to give the merge up.
template <class Settle>
bool merge_units(const Units& b, const Units& t, const Units& m, Units& out, Settle&& settle) {
  Numbering numbers;
  const std::vector<int> bn = numbers.of(b), tn = numbers.of(t), mn = numbers.of(m);
  const std::vector<Change> tc = with_lines(changes_of(bn, tn), t), mc = with_lines(changes_of(bn, mn), m);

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
    append(out, b, at, from);
    if (j == mj) {
      auto units = side_of(b, from, to, tc, ti, i);
      out.insert(out.end(), units.begin(), units.end());
    } else if (i == ti) {
      auto units = side_of(b, from, to, mc, mj, j);
      out.insert(out.end(), units.begin(), units.end());
    } else {
      const Units theirs = side_of(b, from, to, tc, ti, i), mine = side_of(b, from, to, mc, mj, j);
      if (theirs == mine) {
        out.insert(out.end(), mine.begin(), mine.end());
      } else {
        const Clash clash{std::span(b).subspan(from, to - from), theirs, mine, from == to};
        if (!settle(clash, out)) return false;
      }
    }
    at = to;
  }
  append(out, b, at, b.size());
  return true;
}

// A line feed as a word: it ends each line of a stretch merged by words.
constexpr std::string_view kBreak = "\n";

// Past this many bytes on one side, a stretch is not merged by words: both versions are kept.
constexpr std::size_t kMostWordBytes = 64 * 1024;

bool word_byte(unsigned char c) { return c >= 0x80 || c == '_' || std::isalnum(c); }

// The words of the lines, each line followed by kBreak: runs of letters and digits (any byte of
// a multi-byte character counts as a letter, so no character is cut), runs of spaces and tabs,
// and each other character alone.
Units words_of(std::span<const std::string_view> lines) {
  Units out;
  for (std::string_view line : lines) {
    std::size_t k = 0;
    while (k < line.size()) {
      const auto c = static_cast<unsigned char>(line[k]);
      std::size_t e = k + 1;
      if (word_byte(c))
        while (e < line.size() && word_byte(static_cast<unsigned char>(line[e]))) ++e;
      else if (c == ' ' || c == '\t')
        while (e < line.size() && (line[e] == ' ' || line[e] == '\t')) ++e;
      out.push_back(line.substr(k, e - k));
      k = e;
    }
    out.push_back(kBreak);
  }
  return out;
}

std::size_t bytes_of(std::span<const std::string_view> lines) {
  std::size_t n = 0;
  for (std::string_view line : lines) n += line.size() + 1;
  return n;
}

// The lines of a stretch both sides changed, merged by words when the two changes touch different
// words; none when they touch the same ones.
std::optional<std::vector<std::string>> merge_words(const Clash& clash) {
  if (clash.insertions) return std::nullopt;
  if (bytes_of(clash.base) > kMostWordBytes || bytes_of(clash.theirs) > kMostWordBytes ||
      bytes_of(clash.mine) > kMostWordBytes)
    return std::nullopt;
  Units merged;
  if (!merge_units(words_of(clash.base), words_of(clash.theirs), words_of(clash.mine), merged,
                   [](const Clash&, Units&) { return false; }))
    return std::nullopt;
  // Every side ends each line with a break; a merge that would leave a line unended is refused.
  if (!merged.empty() && merged.back().data() != kBreak.data()) return std::nullopt;
  std::vector<std::string> lines;
  std::string line;
  for (std::string_view word : merged) {
    if (word.data() == kBreak.data()) {
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line += word;
    }
  }
  return lines;
}

}  // namespace

std::vector<LineChange> line_changes(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  // The side with fewer lines is numbered; a line of the other side is only looked up (when
  // some line of that length exists), and all those not found share one number, found on one
  // side only, which the search leaves out: a few lines against many costs one look-up a line.
  const bool a_fewer = a.size() <= b.size();
  const std::span<const std::string_view> fewer = a_fewer ? a : b, more = a_fewer ? b : a;
  Numbering numbers;
  const std::vector<int> fewer_n = numbers.of(fewer);
  std::size_t longest = 0;
  for (std::string_view line : fewer) longest = std::max(longest, line.size());
  std::vector<bool> has_length(longest + 1, false);
  for (std::string_view line : fewer) has_length[line.size()] = true;
  const int unknown = numbers.count();
  std::vector<int> more_n;
  more_n.reserve(more.size());
  for (std::string_view line : more)
    more_n.push_back(line.size() <= longest && has_length[line.size()] ? numbers.find(line, unknown) : unknown);
  return a_fewer ? changes_of(fewer_n, more_n) : changes_of(more_n, fewer_n);
}

Merge merge_texts(std::string_view base, std::string_view theirs, std::string_view mine) {
  if (theirs == base || theirs == mine) return {std::string(mine)};
  if (mine == base) return {std::string(theirs)};
  const Lines b = lines_of(base), t = lines_of(theirs), m = lines_of(mine);

  Merge result;
  std::deque<std::string> merged_lines;  // lines merged by words, which the output points into
  Units out;
  out.reserve(std::max(t.lines.size(), m.lines.size()) + 16);
  merge_units(b.lines, t.lines, m.lines, out, [&](const Clash& clash, Units& into) {
    if (auto words = merge_words(clash)) {
      for (std::string& line : *words) into.push_back(merged_lines.emplace_back(std::move(line)));
      return true;
    }
    // Both versions stay, the user's first; lines both sides only added are no clash.
    into.insert(into.end(), clash.mine.begin(), clash.mine.end());
    into.insert(into.end(), clash.theirs.begin(), clash.theirs.end());
    if (!clash.insertions) result.both_kept = true;
    return true;
  });

  const bool final_break = m.final_break != b.final_break ? m.final_break : t.final_break;
  std::size_t size = out.size();
  for (std::string_view line : out) size += line.size();
  result.text.reserve(size);
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (k > 0) result.text += '\n';
    result.text += out[k];
  }
  if (final_break && !out.empty()) result.text += '\n';
  return result;
}

std::string merge_lines(std::string_view base, std::string_view theirs, std::string_view mine) {
  return merge_texts(base, theirs, mine).text;
}

}  // namespace analysis

// The three-way merge of a note typed in the window and changed by another writer meanwhile, at
// 2,000 and 50,000 lines: it runs inside the save's write transaction on the interface thread.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "prose.hpp"
#include "store/merge.hpp"

namespace {

// Lines of about 60 bytes, each different.
std::vector<std::string> note_lines(int count) {
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::string line = bench::prose(i, 55);
    for (char& c : line)
      if (c == '\n') c = ' ';
    lines.push_back(std::to_string(i) + " " + line);
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

void run(benchmark::State& state, const std::string& base, const std::string& theirs, const std::string& mine) {
  for (auto _ : state) {
    auto merged = analysis::merge_texts(base, theirs, mine);
    benchmark::DoNotOptimize(merged);
  }
  state.counters["lines"] = static_cast<double>(state.range(0));
}

// The floor: copying the note once, the least any merge that builds its text does.
void BM_CopyNote(benchmark::State& state) {
  const std::string text = joined(note_lines(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    std::string copy(text.begin(), text.end());
    benchmark::DoNotOptimize(copy);
  }
  state.counters["lines"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_CopyNote)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The user typed near the end while the other writer rewrote a line near the top and appended a
// task.
void BM_MergeTwoPlaces(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto lines = note_lines(count);
  const std::string base = joined(lines);
  auto theirs = lines, mine = lines;
  theirs[3] += " changé ailleurs";
  theirs.push_back("- [ ] tâche ajoutée");
  mine[static_cast<std::size_t>(count - 5)] += " tapé ici";
  run(state, base, joined(theirs), joined(mine));
}
BENCHMARK(BM_MergeTwoPlaces)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Changes all over the note on both sides: every 20th line rewritten elsewhere, every 20th line
// (others) typed into here, every 100th line removed elsewhere.
void BM_MergeSpread(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto lines = note_lines(count);
  const std::string base = joined(lines);
  std::vector<std::string> theirs, mine = lines;
  for (int i = 0; i < count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (i % 100 == 50) continue;
    theirs.push_back(i % 20 == 0 ? lines[k] + " ailleurs" : lines[k]);
    if (i % 20 == 10) mine[k] = "ici " + mine[k];
  }
  run(state, base, joined(theirs), joined(mine));
}
BENCHMARK(BM_MergeSpread)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Both changed the same lines, at different words (merged by words) on every 20th line.
void BM_MergeSameLines(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto lines = note_lines(count);
  const std::string base = joined(lines);
  auto theirs = lines, mine = lines;
  for (std::size_t k = 0; k < lines.size(); k += 20) {
    theirs[k] += " fin";
    mine[k] = "début " + mine[k];
  }
  run(state, base, joined(theirs), joined(mine));
}
BENCHMARK(BM_MergeSameLines)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Every other line rewritten elsewhere, the lines between typed into here.
void BM_MergeAlternateLines(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto lines = note_lines(count);
  const std::string base = joined(lines);
  auto theirs = lines, mine = lines;
  for (std::size_t k = 0; k < lines.size(); ++k) (k % 2 ? mine[k] : theirs[k]) += " changé";
  run(state, base, joined(theirs), joined(mine));
}
BENCHMARK(BM_MergeAlternateLines)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The other writer replaced every line: one change over the whole note, which the user's one
// line overlaps, so both versions stay.
void BM_MergeRewrittenElsewhere(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto lines = note_lines(count);
  const std::string base = joined(lines);
  auto theirs = lines, mine = lines;
  for (std::string& line : theirs) line = "autre " + line;
  mine[static_cast<std::size_t>(count / 2)] += " tapé ici";
  run(state, base, joined(theirs), joined(mine));
}
BENCHMARK(BM_MergeRewrittenElsewhere)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

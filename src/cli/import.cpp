// The import and export command words.
#include <cstdio>

#include "cli/cli.hpp"
#include "import/export.hpp"
#include "import/import.hpp"
#include "store/store.hpp"
#include "base/text.hpp"
#include "base/timeutil.hpp"

namespace cli {

namespace {

std::string quoted_list(const std::vector<std::string>& labels) {
  std::string out = "[";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i) out += ", ";
    out += '"' + labels[i] + '"';
  }
  return out + "]";
}

}  // namespace

int import_paths(const Args& args) {
  auto store = open_store_for_writes();
  if (!store) {
    std::fprintf(stderr, "moravel : %s\n", store.error().message().c_str());
    return 1;
  }
  int status = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Names of files and folders reach the terminal escaped: a name holding control characters
    // would otherwise move the cursor, clear the screen or set the window's title.
    const std::string shown = text::escape_controls(args[i]);
    auto report = import::import_path(*store, args[i]);
    if (!report) {
      std::fprintf(stderr, "%s: %s\n", shown.c_str(), text::escape_controls(report.error().message()).c_str());
      status = 1;
      continue;
    }
    std::string line = fmt::format("{}: {} — {} créées, {} mises à jour, {} ignorées\n", shown,
                                   quoted_list(report->sources), report->created, report->updated, report->skipped);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    for (const auto& m : report->messages) std::fprintf(stderr, "  %s\n", text::escape_controls(m).c_str());
    // Notes that were read but could not be stored, and entries not read or not to their end
    // (a damaged file, zip entry, record or picture: each named above), make the import a failure.
    if (report->write_failed || !report->stopped.empty()) status = 1;
  }
  return status;
}

int export_archive(const Args& args) {
  std::string target =
      args.size() > 1 ? args[1] : fmt::format("moravel-{}.zip", timeutil::format_local(timeutil::now_ms(), "%Y-%m-%d"));
  auto store = store::Store::open_default();
  if (!store) {
    std::fprintf(stderr, "moravel exporter : %s\n", store.error().message().c_str());
    return 1;
  }
  auto count = import::export_archive(*store, target);
  if (!count) {
    std::fprintf(stderr, "moravel exporter : %s\n", count.error().message().c_str());
    return 1;
  }
  std::fputs(fmt::format("{} note(s) → {}\n", *count, target).c_str(), stdout);
  return 0;
}

}  // namespace cli

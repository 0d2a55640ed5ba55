// The command line: the first word picks a command; no word, or a word that names no command,
// starts the interface.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "platform/process.hpp"

int main(int argc, char** argv) {
  cli::Args args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::string word = args.empty() ? std::string() : args[0];
  if (word == "--version") {
    std::fputs("moravel " MORAVEL_VERSION "\n", stdout);
    return 0;
  }
  if (word == "mcp") return cli::mcp(args);
  if (word == "sync") return cli::sync(args);
  if (word == "mode") return cli::mode(args);
  if (word == "code") return cli::code(args);
  if (word == "rejoindre") return cli::rejoindre(args);
  if (word == "import") return cli::import_paths(args);
  if (word == "export" || word == "exporter") return cli::export_archive(args);
  // The window holds long texts (a note, a paste) in memory that it edits as they come.
  process::restart_with_huge_pages(argv);
  return cli::interface(argc, argv);
}

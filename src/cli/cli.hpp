#pragma once
// The command words. Each takes the arguments after the program name (args[0] is the word itself)
// and returns the process's exit status. None of them creates a window.
#include <string>
#include <vector>

#include "base/error.hpp"
#include "store/store.hpp"

namespace cli {
using Args = std::vector<std::string>;
int mcp(const Args& args);
int sync(const Args& args);
int mode(const Args& args);
int code(const Args& args);
int rejoindre(const Args& args);
int import_paths(const Args& args);
int export_archive(const Args& args);
// Starts the interface; returns the exit status when it ends.
int interface(int argc, char** argv);
// The store of the data directory for a word that writes: what it reports done to the person or
// program that ran it is on the disk by then (commit_durably).
Result<store::Store> open_store_for_writes();
// Prints "moravel {word} : not available yet" for words whose subsystem has not landed; status 1.
int not_available(const std::string& word);
}  // namespace cli

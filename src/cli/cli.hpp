#pragma once
// The command words. Each takes the arguments after the program name (args[0] is the word itself)
// and returns the process's exit status. None of them creates a window.
#include <string>
#include <vector>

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
// Prints "moravel {word} : not available yet" for words whose subsystem has not landed; status 1.
int not_available(const std::string& word);
}  // namespace cli

#pragma once
// Running outside programs with an argument vector (posix_spawnp, never through a shell).
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace process {

struct Output {
  int status = -1;  // exit status; -1 when the program ended by a signal or was killed at the deadline
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Runs argv[0] (looked up on PATH when it holds no "/") with the given arguments, stdin from
// /dev/null, captures both outputs, and kills it when `timeout` passes. Fails when it cannot start.
Result<Output> run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The first executable file named `name` in the absolute entries of PATH (relative entries are skipped).
std::optional<std::string> find_in_path(const std::string& name);

}  // namespace process

#pragma once
// Running outside programs with an argument vector (posix_spawnp, never through a shell).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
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

// The GLIBC_TUNABLES value that also has the allocator ask for transparent huge pages, when the
// system gives them only on request (`thp_mode` as /sys/kernel/mm/transparent_hugepage/enabled
// reads, the mode in brackets: "always [madvise] never") and `current`, the variable's value
// (null when unset), does not set that tunable already; none otherwise.
std::optional<std::string> huge_page_tunables(const char* current, std::string_view thp_mode);
// Starts this program again, with the same arguments, with the allocator asking for huge pages
// when huge_page_tunables gives a value: a text of many megabytes then costs a few page faults
// instead of thousands. The allocator reads its tunables when a process starts. Returns when
// there is nothing to do, or when the new start fails (the program then goes on as it is).
void restart_with_huge_pages(char** argv);

}  // namespace process

#pragma once
// A `moravel` run as a child process by the benchmarks that time a command from outside: its
// wall and CPU time and its peak memory, as wait4 reports them.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

struct Child {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  double seconds = 0;
  double cpu_seconds = 0;
  double peak_mb = 0;
};

// Runs `exe` with `args` in the environment `env` (entries "NAME=value"), its standard output
// (and, unless `keep_stderr`, its standard error) to /dev/null, its address space limited to
// `address_limit` bytes when that is not 0.
inline Child run_child(const std::string& exe, const std::vector<std::string>& args, std::vector<std::string> env,
                       rlim_t address_limit = 0, bool keep_stderr = false) {
  std::vector<char*> envp, argv;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> all{exe};
  all.insert(all.end(), args.begin(), args.end());
  for (auto& s : all) argv.push_back(s.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    if (address_limit) {
      struct rlimit as {
        address_limit, address_limit
      };
      ::setrlimit(RLIMIT_AS, &as);
    }
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    if (!keep_stderr) ::dup2(null, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  Child out;
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  out.cpu_seconds =
      static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  out.peak_mb = static_cast<double>(ru.ru_maxrss) / 1024.0;
  return out;
}

// The executable of a case: this build's `built` for "after", else the one MORAVEL_BASE_EXE
// names; empty when that is not set.
inline std::string case_exe(const std::string& which, const char* built) {
  const char* base = std::getenv("MORAVEL_BASE_EXE");
  return which == "after" ? built : base ? base : "";
}

}  // namespace bench

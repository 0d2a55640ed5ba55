/*
 * Runs outside programs while collecting what they print, and can restart the current program with
 * another allocator setting. run finds the program, spawns it in its own process group with a pipe
 * on each output, polls both pipes until they close or the deadline passes, and then collects the
 * exit status. restart_with_huge_pages lets huge_page_tunables decide whether the environment
 * needs a change and, if so, replaces the process through exec. Such a restart discards everything
 * in memory, so it belongs before any real work.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/fsutil.hpp"

extern char** environ;

namespace process {

namespace {

using fsutil::Fd;

bool is_executable_file(const std::string& p) {
  struct stat st {};
  // The regular-file test matters because a directory usually passes the X_OK check too.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> find_in_path(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = path;
  // With PATH "/usr/bin::bin:/opt/" and the name "git", the candidates are "/usr/bin/git" and
  // "/opt/git"; the empty entry and "bin" are skipped. The last entry has no colon and is tried
  // before the loop ends.
  while (true) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // Only absolute entries: an empty or relative entry would depend on the current directory.
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

Result<Output> run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  if (argv.empty() || argv[0].empty()) return fail("no program to run");
  std::string program = argv[0];
  if (program.find('/') == std::string::npos) {
    auto found = find_in_path(program);
    if (!found) return failf("{}: program not found", program);
    program = *found;
  }

  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC closes the pipe ends in the child at exec. The copies that dup2 makes on 1 and 2 do
  // not carry the flag and stay open.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(Error(fsutil::errno_text(errno)).context("running " + argv[0]));
  Fd out_r(out_pipe[0]), out_w(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(Error(fsutil::errno_text(errno)).context("running " + argv[0]));
  Fd err_r(err_pipe[0]), err_w(err_pipe[1]);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&fa, err_w.fd, 2);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A signal mask and ignored signals survive exec. The child gets an empty mask and default
  // handling of these three, so that, for instance, SIGPIPE ends it when its reader is gone.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Its own process group, so that the deadline ends whatever it started too.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // args points into argv's strings, which outlive the spawn. The child sees argv[0] as the caller
  // wrote it, not the path found for it.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &fa, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // The parent's write ends must close before reading: while one is open, the pipes never report
  // end of file and the loop would run to the deadline.
  out_w.reset();
  err_w.reset();
  // posix_spawn returns the error number itself instead of setting errno.
  if (rc != 0) return fail(Error(fsutil::errno_text(rc)).context("running " + argv[0]));

  Output result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool reaped = false;
  int wstatus = 0;
  while (out_r.fd >= 0 || err_r.fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      // A program that already ended keeps its status even when something it left holds the pipes.
      pid_t w = ::waitpid(pid, &wstatus, WNOHANG);
      if (w == pid) reaped = true;
      ::kill(-pid, SIGKILL);
      if (!reaped) {
        ::kill(pid, SIGKILL);
        result.timed_out = true;
      }
      break;
    }
    pollfd fds[2];
    int n = 0, oi = -1, ei = -1;
    if (out_r.fd >= 0) {
      oi = n;
      fds[n++] = {out_r.fd, POLLIN, 0};
    }
    if (err_r.fd >= 0) {
      ei = n;
      fds[n++] = {err_r.fd, POLLIN, 0};
    }
    // poll takes an int, so a longer wait is cut to 2^30 ms, about 12 days, after which the loop
    // works out the time left again.
    int pr = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (pr < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buf[65536];
    auto drain = [&](int idx, Fd& fd, std::string& into) {
      // A closed write end may show as POLLHUP without POLLIN, and the read that then returns 0 is
      // what closes our end and lets the loop finish. One read after poll reported the pipe does
      // not block.
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t k = ::read(fd.fd, buf, sizeof buf);
      if (k > 0)
        into.append(buf, static_cast<std::size_t>(k));
      else if (k == 0 || errno != EINTR)
        fd.reset();
    };
    drain(oi, out_r, result.out);
    drain(ei, err_r, result.err);
  }
  if (!reaped) {
    // Collects the status, also of a child just killed, so that no zombie stays behind.
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
  }
  result.status = (!result.timed_out && WIFEXITED(wstatus)) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

// With "always [madvise] never", a null current gives "glibc.malloc.hugetlb=1" and "a=1" gives
// "a=1:glibc.malloc.hugetlb=1". A current that names the tunable with whatever value is left
// alone, so a setting of 0 holds.
std::optional<std::string> huge_page_tunables(const char* current, std::string_view thp_mode) {
  constexpr std::string_view kTunable = "glibc.malloc.hugetlb";
  if (thp_mode.find("[madvise]") == std::string_view::npos) return std::nullopt;
  const std::string_view now = current ? current : "";
  if (now.find(kTunable) != std::string_view::npos) return std::nullopt;
  std::string value(now);
  if (!value.empty()) value += ':';
  value += kTunable;
  value += "=1";
  return value;
}

void restart_with_huge_pages(char** argv) {
  auto mode = fsutil::read_file("/sys/kernel/mm/transparent_hugepage/enabled");
  if (!mode) return;
  // The restarted program finds the tunable already in its environment, gets no value here and
  // goes on, so it does not restart again.
  const auto value = huge_page_tunables(std::getenv("GLIBC_TUNABLES"), *mode);
  if (!value) return;
  // Set before the new start, so a start that fails is not tried again by a child.
  if (::setenv("GLIBC_TUNABLES", value->c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
}

}  // namespace process

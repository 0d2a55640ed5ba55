/*
 * Starts outside programs with fork and exec and follows them until they are reaped. The process
 * id and the pipe's read end are the shared state: -1 marks either as absent, so the methods can
 * be called after the child has ended or when it was never started.
 */
#include "child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace testenv {

std::string program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "/usr/bin:/bin";
  // The bound includes the size itself, so an empty entry after a final colon is tried too; it
  // leaves the bare name, looked up in the current directory.
  for (std::size_t at = 0; at <= all.size();) {
    std::size_t end = all.find(':', at);
    if (end == std::string::npos) end = all.size();
    const std::filesystem::path candidate = std::filesystem::path(all.substr(at, end - at)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return {};
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int report_fd) {
  int fds[2] = {-1, -1};
  if (report_fd >= 0 && ::pipe2(fds, O_CLOEXEC) != 0) return;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // Must follow the /dev/null copies, or a report on descriptor 2 would be lost. The copy does
    // not inherit close-on-exec, so it outlives the exec while the original pipe ends close.
    if (report_fd >= 0) ::dup2(fds[1], report_fd);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  // While the parent held this end, reading would not reach end of file after the child's exit.
  if (fds[1] >= 0) ::close(fds[1]);
  out_ = fds[0];
}

Child::~Child() {
  end();
  if (out_ >= 0) ::close(out_);
}

// The guard matters because kill with -1 would signal every process the user may signal.
void Child::signal(int signo) const {
  if (pid_ > 0) ::kill(pid_, signo);
}

void Child::end() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

bool Child::ends_within(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (pid_ <= 0) return true;
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // Once reaped, the id may be given to another process, so it must not be signalled again.
      pid_ = -1;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::optional<std::string> Child::line(int ms) {
  for (;;) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string l = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return l;
    }
    if (out_ < 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return std::nullopt;
    char buf[512];
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace testenv

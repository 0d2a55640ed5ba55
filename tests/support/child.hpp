// Child processes for tests that drive outside programs (Xvfb, xdotool, xclip, the window itself).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testenv {

// The full path of a program on PATH; empty when there is none.
std::string program_on_path(const std::string& name);

// A child process that dies with the test process and is killed when this goes. Its standard
// streams go to /dev/null; what it writes on file descriptor `report_fd` (when not -1; 2 is its
// standard error) is read line by line with `line`. `env` entries are added to the environment.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {}, int report_fd = -1);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int signo) const;
  // Kills it and waits for its end.
  void end();
  // Waits for its end; false when it still runs after `limit`.
  bool ends_within(std::chrono::milliseconds limit);
  // The next line it reported, waiting at most `ms`; none at its end or on time-out.
  std::optional<std::string> line(int ms);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace testenv

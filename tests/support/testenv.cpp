/*
 * Gives tests a throwaway directory and environment, runs programs with captured output, and opens
 * or prepares the data they work on. The directory and environment helpers undo their changes in
 * their destructors, so a test that stops early still leaves the process as it was. Child programs
 * inherit the environment in force at the moment they are run, which is how they land in the
 * sandbox.
 */
#include "testenv.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testenv {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "moravel-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken away its own rights on the directory, which would stop the removal.
  // Errors go to ec because a destructor must not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Stays empty when the variable was unset, so the destructor can tell that apart from an empty
  // value and unset it again.
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value)
    setenv(name_.c_str(), value->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

Sandbox::Sandbox() {
  fs::create_directories(home());
  // Each name is set once, so the order in which the old values come back does not matter.
  auto set = [&](const char* n, std::optional<std::string> v) { env_.push_back(std::make_unique<ScopedEnv>(n, v)); };
  set("HOME", home().string());
  set("XDG_DATA_HOME", (root() / "xdg-data").string());
  set("XDG_CONFIG_HOME", (root() / "xdg-config").string());
  set("XDG_CACHE_HOME", (root() / "xdg-cache").string());
  set("XDG_STATE_HOME", (root() / "xdg-state").string());
  set("MORAVEL_DATA", data().string());
  set("MORAVEL_NO_LINK", "1");
  set("MORAVEL_KEYCHAIN", "file");
}

// Extra entries replace inherited ones, leaving one entry per name. The split is at the first
// equals sign, so "A=b=c" keeps the value "b=c".
static std::vector<std::string> merged_env(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (auto& [k, v] : extra) all[k] = v;
  std::vector<std::string> out;
  for (auto& [k, v] : all) out.push_back(k + "=" + v);
  return out;
}

ProcessResult run(const std::vector<std::string>& argv, const std::string& input,
                  const std::map<std::string, std::string>& extra_env, int timeout_s) {
  int in[2], out[2], err[2];
  // Close-on-exec leaves the child with just the copies on 0, 1 and 2. If it also held the write
  // end of its own input, it would never see that input end.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto envs = merged_env(extra_env);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ProcessResult r;
  // The spawn call returns its error number instead of setting errno.
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    r.err = std::strerror(rc);
    return r;
  }
  // A child that exits before reading its input then makes write fail with an error instead of
  // killing the test process.
  signal(SIGPIPE, SIG_IGN);
  // Non-blocking, so a child that writes much before reading can never deadlock with us.
  fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
  std::size_t written = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  bool out_open = true, err_open = true;
  // Feeds and drains the child together until both outputs reach end of file, since waiting on one
  // pipe could let another fill up and stall the child.
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    // Positions in fds for this round; -1 means the pipe is closed and was not polled.
    int io = -1, oo = -1, eo = -1;
    if (in[1] >= 0) {
      io = n;
      fds[n++] = {in[1], POLLOUT, 0};
    }
    if (out_open) {
      oo = n;
      fds[n++] = {out[0], POLLIN, 0};
    }
    if (err_open) {
      eo = n;
      fds[n++] = {err[0], POLLIN, 0};
    }
    // Recomputed each round, so the limit covers the whole run and not each wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, n, static_cast<int>(left.count())) < 0) continue;
    char buf[65536];
    if (io >= 0 && (fds[io].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = write(in[1], input.data() + written, input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      bool again = w < 0 && (errno == EAGAIN || errno == EINTR);
      if ((w < 0 && !again) || written == input.size()) {
        close(in[1]);
        in[1] = -1;
      }
    }
    if (oo >= 0 && (fds[oo].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t k = read(out[0], buf, sizeof buf);
      if (k > 0)
        r.out.append(buf, static_cast<std::size_t>(k));
      else
        out_open = false;
    }
    if (eo >= 0 && (fds[eo].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t k = read(err[0], buf, sizeof buf);
      if (k > 0)
        r.err.append(buf, static_cast<std::size_t>(k));
      else
        err_open = false;
    }
  }
  // Input can still be open here, for instance after a time-out, and must be closed before waiting
  // for the child.
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  // A child ended by a signal, such as the kill on time-out, reports -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string moravel_exe() { return MORAVEL_EXE; }

void write_file(const fs::path& p, const std::string& bytes) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

store::Store open_store(const fs::path& dir) {
  auto s = store::Store::open(dir);
  if (!s) throw std::runtime_error("open: " + s.error().full());
  return std::move(*s);
}

// Opens the database file beneath the store directly. The busy timeout makes a query wait for a
// lock held by another connection instead of failing at once.
sqlite::Db raw_db(const fs::path& dir) {
  auto db = sqlite::Db::open(dir / "moravel.db");
  if (!db) throw std::runtime_error(db.error().full());
  db->busy_timeout(5000);
  return std::move(*db);
}

int64_t query_int(sqlite::Db& db, const std::string& sql) {
  auto st = db.prepare(sql);
  EXPECT_TRUE(st) << sql;
  auto row = st->step();
  EXPECT_TRUE(row && *row) << sql;
  return *st->int64(0);
}

std::string with_text_chunk(const std::string& png) {
  // The explicit length 22 carries the text past the NUL that ends the keyword: 7 + 1 + 14 bytes.
  const std::string type_and_data = std::string("tEXt") + std::string("Comment\0from the phone", 22);
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const uLong crc =
      crc32(0L, reinterpret_cast<const Bytef*>(type_and_data.data()), static_cast<uInt>(type_and_data.size()));
  // The signature takes 8 bytes and the header chunk 12 + 13, its length, type and checksum around
  // 13 bytes of data, so the new chunk goes in at 33. Its length field counts the data alone, 26 -
  // 4 = 22, while the checksum covers type and data.
  const std::size_t after_header = 8 + 12 + 13;
  return png.substr(0, after_header) + be32(static_cast<uint32_t>(type_and_data.size() - 4)) + type_and_data +
         be32(static_cast<uint32_t>(crc)) + png.substr(after_header);
}

}  // namespace testenv

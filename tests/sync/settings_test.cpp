// The sync settings of a device, the role switch with stand-in tools, and the command words.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/fsutil.hpp"
#include "platform/keychain.hpp"
#include "sync/server_mode.hpp"
#include "store/store.hpp"
#include "sync/node.hpp"
#include "sync/peers.hpp"
#include "testenv.hpp"
#include "base/text.hpp"

namespace {

namespace fs = std::filesystem;
using synchro::Vault;

class Settings : public ::testing::Test {
 protected:
  testenv::Sandbox sandbox;
  // Declared after sandbox because members are initialized in order and the path comes from it. It
  // is also destroyed first, while the directory still exists.
  store::Store store = *store::Store::open(sandbox.data());
};

TEST_F(Settings, ManualPeersSplitAndJoin) {
  // Commas, newlines, tabs and spaces around entries all separate or fall away, and empty pieces
  // are dropped: " ,, , " gives no peer at all. A port stays part of its entry.
  struct Case {
    const char* stored;
    std::vector<std::string> peers;
  } cases[] = {
      {"10.0.0.1, 10.0.0.2", {"10.0.0.1", "10.0.0.2"}},
      {"10.0.0.1\n10.0.0.2\n", {"10.0.0.1", "10.0.0.2"}},
      {" ,, , ", {}},
      {"box:47911,\t10.0.0.3 ", {"box:47911", "10.0.0.3"}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(store.set_meta("sync_peers", c.stored));
    EXPECT_EQ(synchro::manual_peers(store), c.peers) << c.stored;
  }
  // Writing uses one form, a comma without a space. An empty list is stored as empty text, which
  // reads back as no peers.
  ASSERT_TRUE(synchro::set_manual_peers(store, {"10.0.0.1", "10.0.0.2"}));
  EXPECT_EQ(store.meta("sync_peers"), "10.0.0.1,10.0.0.2");
  ASSERT_TRUE(synchro::set_manual_peers(store, {}));
  EXPECT_EQ(store.meta("sync_peers"), "");
  EXPECT_TRUE(synchro::manual_peers(store).empty());
}

TEST_F(Settings, DeviceIdIsMadeOnceAndKept) {
  const std::string id = synchro::device_id(store);
  EXPECT_EQ(id.size(), 12u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(synchro::device_id(store), id);
  // A second store on the same directory has to find the same id, so the id must have been written
  // by the first call and not just remembered by the first object.
  auto reopened = *store::Store::open(sandbox.data());
  EXPECT_EQ(synchro::device_id(reopened), id);
}

TEST_F(Settings, VaultIsKeptInTheKeychainWithTheFormerSettingAsFallback) {
  EXPECT_FALSE(synchro::current(store));
  const Vault v = Vault::generate();
  // A code left in the former setting, in lower case and without dashes, still counts.
  std::string old;
  for (char c : v.code())
    if (c != '-') old += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_TRUE(store.set_meta("sync_code", old));
  EXPECT_EQ(synchro::current(store), v);
  // Text that is not a code counts as having no vault; it does not raise an error.
  ASSERT_TRUE(store.set_meta("sync_code", "not a code"));
  EXPECT_FALSE(synchro::current(store));

  const Vault joined = Vault::generate();
  // Joining writes the code to the keychain and empties the row, which still holds "not a code" at
  // this point.
  ASSERT_TRUE(synchro::join(store, joined));
  EXPECT_EQ(keychain::get(store.dir(), keychain::VAULT_CODE), joined.code());
  EXPECT_EQ(synchro::current(store), joined);
  // The former copy in the settings table is not kept in the clear.
  EXPECT_EQ(store.meta("sync_code"), "");

  ASSERT_TRUE(synchro::leave(store));
  // The lookup falls back to the row, so leaving only works if both the keychain entry and the row
  // are gone.
  EXPECT_FALSE(synchro::current(store));
  EXPECT_EQ(store.meta("sync_code"), "");
  EXPECT_FALSE(keychain::get(store.dir(), keychain::VAULT_CODE));
}

TEST_F(Settings, FormerCodeMovesToTheKeychainWhenItIsOne) {
  // True means that nothing failed, not that a code was moved.
  EXPECT_TRUE(synchro::move_former_code(store));  // nothing to move
  // A row that holds no code stays as it is.
  ASSERT_TRUE(store.set_meta("sync_code", "not a code"));
  EXPECT_TRUE(synchro::move_former_code(store));
  EXPECT_EQ(store.meta("sync_code"), "not a code");
  EXPECT_FALSE(keychain::get(store.dir(), keychain::VAULT_CODE));

  const Vault v = Vault::generate();
  std::string old;
  for (char c : v.code())
    if (c != '-') old += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ASSERT_TRUE(store.set_meta("sync_code", old));
  ASSERT_TRUE(synchro::move_former_code(store));
  EXPECT_EQ(store.meta("sync_code"), "");
  // The row held lower case without dashes; the keychain gets the code in its usual written form.
  EXPECT_EQ(keychain::get(store.dir(), keychain::VAULT_CODE), v.code());
  EXPECT_EQ(synchro::current(store), v);
  // The keychain's code is kept over one found in the row later.
  ASSERT_TRUE(store.set_meta("sync_code", Vault::generate().code()));
  // The row now holds a valid but different code. It is cleared all the same, and the vault in use
  // does not change.
  ASSERT_TRUE(synchro::move_former_code(store));
  EXPECT_EQ(store.meta("sync_code"), "");
  EXPECT_EQ(synchro::current(store), v);
}

TEST_F(Settings, BeaconsReadStrictly) {
  synchro::Beacon b;
  b.b = "bb";
  b.d = "dd";
  b.p = 47911;
  b.ch = true;
  // The whole text is compared, so the order of the fields and the absence of spaces are fixed
  // too.
  EXPECT_EQ(b.serialize(), R"({"c":"moravel1","b":"bb","d":"dd","p":47911,"ch":true})");
  auto back = synchro::Beacon::parse(b.serialize());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->p, 47911);
  EXPECT_TRUE(back->ch);
  // A missing ch is accepted and reads as false, unlike the other fields left out below.
  EXPECT_FALSE(synchro::Beacon::parse(R"({"c":"moravel1","b":"bb","d":"dd","p":1})")->ch);
  // Refused in turn: no p, a p of 70000 (more than the 65535 that 16 bits can hold), no d, a p
  // given as a string, and text that is not JSON.
  for (const char* bad :
       {R"({"c":"moravel1","b":"bb","d":"dd"})", R"({"c":"moravel1","b":"bb","d":"dd","p":70000})",
        R"({"c":"moravel1","b":"bb","p":1})", R"({"c":"moravel1","b":"bb","d":"dd","p":"1"})", "garbage"}) {
    EXPECT_FALSE(synchro::Beacon::parse(bad)) << bad;
  }
}

TEST(PrunePeers, DropsPeersSilentForTheLimit) {
  // One fixed instant is used for the ages and for the pruning, so a slow run cannot shift the
  // result. The limit itself is out: 59 seconds stays, 60 seconds goes.
  const auto now = synchro::Clock::now();
  std::map<std::string, synchro::PeerSeen> peers = {
      {"fresh", {"a:1", now - std::chrono::seconds(59)}},
      {"limit", {"b:1", now - std::chrono::seconds(60)}},
      {"old", {"c:1", now - std::chrono::seconds(600)}},
  };
  synchro::prune_stale_peers(peers, now);
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_TRUE(peers.contains("fresh"));
}

// ---- the role switch, with stand-in systemctl and tailscale ----

class Role : public Settings {
 protected:
  testenv::TempDir bin;
  // The last member, so it is destroyed before the directory that PATH names.
  std::unique_ptr<testenv::ScopedEnv> path;

  // PATH is replaced, not extended, so a real systemctl or tailscale on the machine is not found.
  // The scripts therefore keep to what the shell has built in, such as echo and printf.
  void SetUp() override { path = std::make_unique<testenv::ScopedEnv>("PATH", bin.path().string()); }
  void tool(const std::string& name, const std::string& script) {
    testenv::write_file(bin / name, "#!/bin/sh\n" + script);
    ::chmod((bin / name).c_str(), 0755);
  }
};

TEST_F(Role, BecomingAClientRemovesTheServiceWithOrWithoutTools) {
  // No systemctl at all: still a success.
  ASSERT_TRUE(synchro::server_mode::become_client(store));
  EXPECT_EQ(store.meta("sync_mode"), "client");

  const fs::path log = bin / "calls";
  tool("systemctl", "echo \"$@\" >> " + log.string() + "\necho ' reloaded '\nexit 3\n");
  struct Case {
    std::optional<std::string> xdg;
    fs::path unit_dir;
  } cases[] = {
      {sandbox.root() / "xdg", sandbox.root() / "xdg" / "systemd" / "user"},
      {std::nullopt, sandbox.home() / ".config" / "systemd" / "user"},
  };
  for (const auto& c : cases) {
    testenv::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    // The script appends to the log, so it is removed for each case to hold just that case's two
    // calls.
    fs::remove(log);
    testenv::write_file(c.unit_dir / synchro::server_mode::UNIT, "[Unit]\n");
    ASSERT_TRUE(synchro::server_mode::become_client(store));
    EXPECT_FALSE(fs::exists(c.unit_dir / synchro::server_mode::UNIT));
    EXPECT_EQ(testenv::read_file(log), "--user disable --now moravel-serveur.service\n--user daemon-reload\n");
  }
  // The output comes back trimmed, even though the tool exited with 3.
  EXPECT_EQ(*synchro::server_mode::systemctl_user({"is-active", "x"}), "reloaded");
  EXPECT_EQ(synchro::server_mode::become_server().error().message(),
            "cette version n'a pas de rôle serveur : relie tes appareils avec « moravel code » et « moravel rejoindre "
            "» / this build has no server role: link your devices with « moravel code » and « moravel rejoindre »");
}

TEST_F(Role, AddressPrefersTheTailscaleName) {
  // Stays empty if the file cannot be read; the fallback cases then expect an empty address.
  std::string hostname;
  if (auto h = fsutil::read_file("/etc/hostname")) hostname = std::string(text::trim(*h));
  // The dots at the end of the DNS name are cut off. A name of dots only, an empty name or
  // unreadable output leaves nothing to use, and the host name is given.
  struct Case {
    std::string output;
    std::string address;
  } cases[] = {
      {R"({"Self":{"DNSName":"box.tail1234.ts.net."}})", "box.tail1234.ts.net"},
      {R"({"Self":{"DNSName":"..."}})", hostname},
      {R"({"Self":{"DNSName":""}})", hostname},
      {"not json", hostname},
  };
  for (const auto& c : cases) {
    // The exit status of 1 must not matter, only the output. The output stands between single
    // quotes in the script, so a case cannot contain one.
    tool("tailscale", "printf '%s\\n' '" + c.output + "'\nexit 1\n");
    EXPECT_EQ(synchro::server_mode::address(), c.address) << c.output;
  }
  fs::remove(bin / "tailscale");
  EXPECT_EQ(synchro::server_mode::address(), hostname);
}

// ---- the command words ----

struct Cli {
  testenv::ProcessResult operator()(std::vector<std::string> args) const {
    args.insert(args.begin(), testenv::moravel_exe());
    return testenv::run(args);
  }
};

TEST_F(Settings, CodeAndRejoindreStoreTheVault) {
  Cli moravel;
  auto made = moravel({"code"});
  ASSERT_EQ(made.status, 0) << made.err;
  // 24 code characters, 5 dashes and the newline make 30; the first 29 are the code.
  ASSERT_EQ(made.out.size(), 30u);
  const std::string code = made.out.substr(0, 29);
  EXPECT_EQ(synchro::current(store)->code(), code);

  const Vault v = Vault::generate();
  std::string typed;
  for (char c : v.code()) typed += c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The code is typed in lower case with spaces for dashes, as a single argument. A further word
  // has no effect.
  auto joined = moravel({"rejoindre", typed, "ignored"});
  ASSERT_EQ(joined.status, 0) << joined.err;
  EXPECT_EQ(joined.out, v.code() + "\n");
  EXPECT_EQ(synchro::current(store), v);

  // "AAAA-U" is also too short, yet the message names the bad character, so that check comes
  // before the one on length.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"rejoindre"}, "moravel : le code doit avoir 24 caractères (il en a 0)\n"},
      {{"rejoindre", "AAAA-U"}, "moravel : caractère invalide « U »\n"},
  };
  for (const auto& c : cases) {
    auto r = moravel(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // A refused code leaves the vault joined before in place.
  EXPECT_EQ(synchro::current(store), v);
}

// What a descriptor gives until its writer closes it or `stop` is in it (10 s at most).
std::string read_until(int fd, std::string_view stop = {}) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The search runs over everything read so far, so a stop text split between two reads is still
  // found.
  while (std::chrono::steady_clock::now() < end && (stop.empty() || got.find(stop) == std::string::npos)) {
    pollfd p{fd, POLLIN, 0};
    // Waits in slices of 100 ms so that the deadline is looked at again even when nothing arrives.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    // Covers the end of a pipe, and also the read error a terminal's master side gives on Linux
    // once the other side is closed.
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// Gives the exit code, or -1 if the child was ended by a signal or could not be waited for. It
// blocks for as long as the child runs.
int wait_status(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Settings, RejoindreTakesTheCodeFromStandardInputOutOfOtherUsersSight) {
  const std::string exe = testenv::moravel_exe();
  // No word and "-" both mean that the code is read from standard input.
  for (const std::vector<std::string> words : {std::vector<std::string>{"rejoindre"}, {"rejoindre", "-"}}) {
    const Vault v = Vault::generate();
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(in[1]);
      ::close(out[0]);
      // The pointers lead into exe and words, which the child has as its own copies after the
      // fork. execv needs the null at the end.
      std::vector<char*> argv{const_cast<char*>(exe.c_str())};
      for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The child waits for its code: what every local user can read of it holds none.
    std::string expected = exe + '\0';
    for (const auto& w : words) expected += w + '\0';
    std::string cmdline;
    // Until execv has run, the file still shows the test's own command line, so it is read again
    // every 10 ms, up to 500 times, about 5 seconds.
    for (int i = 0; i < 500 && cmdline != expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      cmdline = testenv::read_file(fmt::format("/proc/{}/cmdline", pid));
    }
    EXPECT_EQ(cmdline, expected);
    // The spaces and the CRLF around the code have to be ignored.
    const std::string typed = "  " + v.code() + "\r\n";
    ASSERT_EQ(::write(in[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    ::close(in[1]);
    EXPECT_EQ(read_until(out[0]), v.code() + "\n");
    ::close(out[0]);
    EXPECT_EQ(wait_status(pid), 0);
    EXPECT_EQ(synchro::current(store), v);
  }
}

TEST_F(Settings, RejoindreAtATerminalAsksWithoutEchoAndGivesTheTerminalBack) {
  const std::string exe = testenv::moravel_exe();
  const Vault v = Vault::generate();
  std::string typed;
  for (char c : v.code()) typed += c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int master = -1;
  // The child gets a new terminal for its standard streams, so it takes the path that prompts
  // instead of the one for a pipe.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execl(exe.c_str(), exe.c_str(), "rejoindre", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Nothing is typed before the prompt shows, since the terminal itself would echo input that came
  // while echo was still on.
  std::string screen = read_until(master, "Code du coffre : ");
  ASSERT_NE(screen.find("Code du coffre : "), std::string::npos) << screen;
  const std::string line = typed + "\n";
  ASSERT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  screen += read_until(master, v.code());
  EXPECT_EQ(wait_status(pid), 0) << screen;
  // Nine characters are two groups of four and the space between them. The code printed at the end
  // has a dash there, so a match could only come from an echo of the typing.
  EXPECT_EQ(screen.find(typed.substr(0, 9)), std::string::npos) << screen;
  EXPECT_NE(screen.find(v.code()), std::string::npos) << screen;
  EXPECT_EQ(synchro::current(store), v);
  ::close(master);
  // A signal while the code is typed gives the terminal its echo back as well.
  const pid_t stopped = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(stopped, 0);
  if (stopped == 0) {
    ::execl(exe.c_str(), exe.c_str(), "rejoindre", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  read_until(master, "Code du coffre : ");
  termios during{};
  // The master side shows the settings of the terminal the child uses. Echo must already be off
  // once the prompt is visible.
  ASSERT_EQ(::tcgetattr(master, &during), 0);
  EXPECT_FALSE(during.c_lflag & ECHO);
  ::kill(stopped, SIGTERM);
  // The result is not checked, as the child ends by a signal here. Waiting ensures that it has
  // finished with the terminal before the settings are read again.
  wait_status(stopped);
  termios after{};
  ASSERT_EQ(::tcgetattr(master, &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO);
  ::close(master);
}

TEST_F(Settings, SyncAndModeWords) {
  Cli moravel;
  auto none = moravel({"sync"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "moravel sync : pas de synchro configurée\n");
  ASSERT_TRUE(synchro::join(store, Vault::generate()));
  // With a vault but no peers there is nobody to reach, and that counts as success.
  auto alone = moravel({"sync"});
  EXPECT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(alone.out, "0 appareil(s) joint(s) sur 0, 0 changement(s) reçu(s)\n");

  // An empty directory as PATH shows that the mode words work without any outside tool.
  testenv::TempDir empty_bin;
  const std::map<std::string, std::string> no_tools = {{"PATH", empty_bin.path().string()}};
  // The order counts, since the cases share one store: "client" is printed even while nothing is
  // stored, an unknown word acts like none, and only "mode client" writes the row. It comes last
  // because the row stays set afterwards.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
    bool stores_client;
  } cases[] = {
      {{"mode"}, 0, "client\n", "", false},
      {{"mode", "autre"}, 0, "client\n", "", false},
      {{"mode", "serveur"},
       1,
       "",
       "moravel mode : cette version n'a pas de rôle serveur : relie tes appareils avec « moravel code » et « moravel "
       "rejoindre » / this build has no server role: link your devices with « moravel code » and « moravel rejoindre "
       "»\n",
       false},
      {{"mode", "client"}, 0, "client\n", "", true},
  };
  for (const auto& c : cases) {
    auto args = c.args;
    args.insert(args.begin(), testenv::moravel_exe());
    auto r = testenv::run(args, "", no_tools);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
    EXPECT_EQ(store.meta("sync_mode") == "client", c.stores_client) << c.args.back();
  }
}

}  // namespace

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>

#include "platform/keychain.hpp"
#include "platform/process.hpp"
#include "testenv.hpp"

namespace fs = std::filesystem;

extern char** environ;

namespace {
constexpr const char* CHILD_FLAG = "MORAVEL_KEYCHAIN_TEST_CHILD";

unsigned file_mode(const fs::path& p) {
  struct stat st {};
  if (stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}
}  // namespace

TEST(KeychainFile, SetGetRemoveInAPrivateFile) {
  testenv::Sandbox sandbox;  // MORAVEL_KEYCHAIN=file
  fs::path dir = sandbox.data();
  EXPECT_FALSE(keychain::get(dir, keychain::AI_KEY));
  EXPECT_TRUE(keychain::remove(dir, keychain::AI_KEY));  // absent: fine

  ASSERT_TRUE(keychain::set(dir, keychain::AI_KEY, "sk-ant-\"quoted\"\\ é"));
  ASSERT_TRUE(keychain::set(dir, keychain::VAULT_CODE, "code one"));
  EXPECT_EQ(file_mode(dir / "credentials.json"), 0600u);
  EXPECT_EQ(file_mode(dir), 0700u);
  EXPECT_EQ(keychain::get(dir, keychain::AI_KEY), "sk-ant-\"quoted\"\\ é");
  ASSERT_TRUE(keychain::set(dir, keychain::VAULT_CODE, "code two"));
  EXPECT_EQ(keychain::get(dir, keychain::VAULT_CODE), "code two");
  EXPECT_EQ(file_mode(dir / "credentials.json"), 0600u);

  ASSERT_TRUE(keychain::remove(dir, keychain::AI_KEY));
  EXPECT_FALSE(keychain::get(dir, keychain::AI_KEY));
  EXPECT_EQ(keychain::get(dir, keychain::VAULT_CODE), "code two");
}

TEST(KeychainFile, NoSessionBusFallsBackToTheFile) {
  testenv::Sandbox sandbox;
  testenv::ScopedEnv forced("MORAVEL_KEYCHAIN", std::nullopt);
  testenv::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  testenv::ScopedEnv rt("XDG_RUNTIME_DIR", (sandbox.root() / "no-runtime").string());
  ASSERT_TRUE(keychain::set(sandbox.data(), "item", "value"));
  EXPECT_EQ(keychain::get(sandbox.data(), "item"), "value");
  EXPECT_EQ(file_mode(sandbox.data() / "credentials.json"), 0600u);
}

TEST(KeychainFile, UnreadableFileIsAnErrorThatHidesTheContent) {
  testenv::Sandbox sandbox;
  testenv::write_file(sandbox.data() / "credentials.json", "{\"a\": \"top-secret\", broken");
  EXPECT_FALSE(keychain::get(sandbox.data(), "a"));
  auto r = keychain::set(sandbox.data(), "b", "other");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full().find("top-secret"), std::string::npos);
  EXPECT_EQ(r.error().full().find("other"), std::string::npos);
  // The broken file is left as it was.
  EXPECT_EQ(testenv::read_file(sandbox.data() / "credentials.json"), "{\"a\": \"top-secret\", broken");
}

namespace {
// Starts gnome-keyring-daemon in the foreground with the login password on its standard input,
// so that the test holds its pid and ends it; returns -1 when it cannot start.
pid_t start_keyring_daemon() {
  int in[2];
  if (pipe(in) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets", nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  (void)!write(in[1], "pw", 2);
  close(in[1]);
  return pid;
}

// Waits until the Secret Service name has an owner on the session bus.
bool wait_for_secret_service() {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    g_clear_error(&err);
    return false;
  }
  bool owned = false;
  for (int i = 0; i < 200 && !owned; ++i) {
    GVariant* r =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
    if (r) {
      gboolean has = FALSE;
      g_variant_get(r, "(b)", &has);
      g_variant_unref(r);
      owned = has;
    }
    g_clear_error(&err);
    if (!owned) usleep(50 * 1000);
  }
  g_object_unref(bus);
  return owned;
}

// The child side of the test below: with the flag set, this binary runs inside the private D-Bus
// session, uses the Secret Service through the keychain and exits before any test runs.
int run_child() {
  int failures = 0;
  auto check = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "child: %s\n", what);
      ++failures;
    }
  };
  pid_t daemon = start_keyring_daemon();
  if (daemon <= 0) {
    std::fprintf(stderr, "child: gnome-keyring-daemon did not start\n");
    return 1;
  }
  if (!wait_for_secret_service()) {
    std::fprintf(stderr, "child: no Secret Service appeared on the session bus\n");
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    return 1;
  }
  fs::path dir = std::getenv("MORAVEL_DATA");
  check(keychain::set(dir, "moravel-test-item", "s3cret value").has_value(), "first set");
  check(keychain::get(dir, "moravel-test-item") == "s3cret value", "get after set");
  check(keychain::set(dir, "moravel-test-item", "second").has_value(), "replacing set");
  check(keychain::get(dir, "moravel-test-item") == "second", "get after replace");
  check(keychain::set(dir, "moravel-other-item", "kept").has_value(), "second item");
  check(keychain::remove(dir, "moravel-test-item").has_value(), "remove");
  check(!keychain::get(dir, "moravel-test-item"), "get after remove");
  check(keychain::get(dir, "moravel-other-item") == "kept", "other item kept");
  check(!fs::exists(dir / "credentials.json"), "nothing written to the file");
  kill(daemon, SIGTERM);
  waitpid(daemon, nullptr, 0);
  if (failures == 0) std::puts("child: secret service ok");
  return failures == 0 ? 0 : 1;
}

[[maybe_unused]] const int child_mode = [] {
  if (!std::getenv(CHILD_FLAG)) return 0;
  int rc = run_child();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(rc);
}();

}  // namespace

TEST(KeychainSecretService, RealDaemonInAPrivateSession) {
  auto session = process::find_in_path("dbus-run-session");
  auto daemon = process::find_in_path("gnome-keyring-daemon");
  if (!session || !daemon)
    GTEST_SKIP() << "needs dbus-run-session and gnome-keyring-daemon (packages dbus, gnome-keyring)";
  testenv::TempDir tmp;
  fs::create_directories(tmp / "runtime");
  fs::permissions(tmp / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directories(tmp / "home");
  fs::create_directories(tmp / "bus");
  // A session bus that activates no service: only the daemon the child starts answers.
  testenv::write_file(tmp / "session.conf",
                      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig><type>session</type><listen>unix:dir=" +
                          (tmp / "bus").string() +
                          "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                          "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                          "<allow own=\"*\"/></policy></busconfig>\n");
  auto self = fs::read_symlink("/proc/self/exe");
  auto r = testenv::run({*session, "--config-file=" + (tmp / "session.conf").string(), "--", self.string()}, "",
                        {{CHILD_FLAG, "1"},
                         {"MORAVEL_KEYCHAIN", ""},
                         {"HOME", (tmp / "home").string()},
                         {"XDG_RUNTIME_DIR", (tmp / "runtime").string()},
                         {"XDG_DATA_HOME", (tmp / "home" / ".local/share").string()},
                         {"XDG_CONFIG_HOME", (tmp / "home" / ".config").string()},
                         {"MORAVEL_DATA", (tmp / "data").string()},
                         {"DBUS_SESSION_BUS_ADDRESS", ""}},
                        60);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "child: secret service ok\n") << r.err;
  EXPECT_FALSE(fs::exists(tmp / "data" / "credentials.json"));
}

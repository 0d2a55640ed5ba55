// Devices as separate processes, each with its own data directory and credentials, converging
// over loopback; and discovery by beacon inside a private network namespace.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits>
#include <thread>

#include "base/fsutil.hpp"
#include "platform/images.hpp"
#include "store/store.hpp"
#include "sync/peers.hpp"
#include "sync/server.hpp"
#include "sync/vault.hpp"
#include "sync/support.hpp"
#include "testenv.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using sync_test::free_port;

// One device: a data directory, a home and the environment a process of it runs with.
struct Device {
  testenv::TempDir root;
  fs::path data() const { return root.path() / "data"; }
  std::map<std::string, std::string> env() const {
    return {{"MORAVEL_DATA", data().string()},
            {"HOME", (root.path() / "home").string()},
            {"XDG_CONFIG_HOME", (root.path() / "config").string()},
            {"XDG_DATA_HOME", (root.path() / "share").string()},
            {"MORAVEL_KEYCHAIN", "file"},
            {"MORAVEL_NO_LINK", "1"}};
  }
};

// A sync node running in its own process until this object goes.
class NodeProcess {
 public:
  NodeProcess(const Device& device, uint16_t port) {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> args = {
        SYNC_PEER_EXE, "node", device.data().string(), std::to_string(port), std::to_string(port), "50", "500", "-",
        "0",           "10000"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
      std::string kv = *e;
      auto eq = kv.find('=');
      if (eq != std::string::npos) all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (auto& [k, v] : device.env()) all[k] = v;
    std::vector<std::string> envs;
    for (auto& [k, v] : all) envs.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    // The node prints its port once it listens.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
      char buf[64];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    EXPECT_EQ(line, "port " + std::to_string(port) + "\n");
  }
  ~NodeProcess() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    ::close(stdin_);  // the node stops when its input ends
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        return;
      }
      std::this_thread::sleep_for(50ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
  int stdin_ = -1;
};

std::string png_bytes() {
  images::Image im;
  im.width = 12;
  im.height = 9;
  im.pixels.resize(12 * 9 * 4);
  for (std::size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = static_cast<uint8_t>(i * 7);
  return *images::encode_png(im);
}

// Everything a device holds that sync must make equal: every note and picture row in any state
// (by id), and the bytes of both files of each picture.
struct Snapshot {
  std::map<std::string, store::Note> notes;
  std::map<std::string, store::ImageInfo> images;
  std::map<std::string, std::string> files;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(store::Store& s) {
  Snapshot out;
  auto notes = s.notes_rev_since(INT64_MIN, -1);
  auto images = s.images_rev_since(INT64_MIN, -1);
  EXPECT_TRUE(notes && images);
  if (!notes || !images) return out;
  for (auto& [rev, n] : *notes) out.notes[n.id] = n;
  for (auto& [rev, im] : *images) {
    for (const auto& p : {s.image_original_path(im.id), s.image_path(im.id)})
      if (auto bytes = fsutil::read_file(p)) out.files[p.filename().string()] = *bytes;
    out.images[im.id] = im;
  }
  return out;
}

template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit = 30s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
}

TEST(SyncProcesses, TwoDevicesConvergeAndTheCommandLineSyncsWithARunningNode) {
  testenv::Sandbox sandbox;
  Device a, b;
  auto sa = *store::Store::open(a.data());
  auto sb = *store::Store::open(b.data());
  const auto vault = synchro::Vault::generate();
  ASSERT_TRUE(synchro::join(sa, vault));
  ASSERT_TRUE(synchro::join(sb, vault));

  // A: a note with a drawn-over picture, an edited note, a trashed one and a purged one.
  auto kept = store::Note::create("kept", "with a picture", "");
  ASSERT_TRUE(sa.save_note(kept));
  auto img = sa.add_image(kept.id, png_bytes());
  ASSERT_TRUE(img) << img.error().message();
  store::Stroke stroke{0xFF453AFFu, 3.0f, false, {{1.0f, 1.0f}, {10.0f, 7.0f}}};
  ASSERT_TRUE(sa.save_strokes(img->id, {stroke}));
  auto edited = store::Note::create("edited", "first", "");
  ASSERT_TRUE(sa.save_note(edited));
  edited.body = "second";
  ASSERT_TRUE(sa.save_note(edited));
  auto trashed = store::Note::create("trashed", "", "");
  ASSERT_TRUE(sa.save_note(trashed));
  ASSERT_TRUE(sa.delete_note(trashed.id));
  auto purged = store::Note::create("purged", "gone", "");
  ASSERT_TRUE(sa.save_note(purged));
  ASSERT_TRUE(sa.purge_note(purged.id));
  // B: its own note and one in its trash.
  auto from_b = store::Note::create("from b", "", "");
  ASSERT_TRUE(sb.save_note(from_b));
  auto b_trash = store::Note::create("b trash", "", "");
  ASSERT_TRUE(sb.save_note(b_trash));
  ASSERT_TRUE(sb.delete_note(b_trash.id));

  const uint16_t port_a = free_port();
  const std::string dead = "127.0.0.1:" + std::to_string(free_port());
  const std::string address_a = "127.0.0.1:" + std::to_string(port_a);
  // B knows an address where nobody answers first, then A.
  ASSERT_TRUE(synchro::set_manual_peers(sb, {dead, address_a}));

  NodeProcess node_a(a, port_a);
  {
    NodeProcess node_b(b, free_port());
    ASSERT_TRUE(eventually([&] { return snapshot(sa) == snapshot(sb); }));
  }
  const Snapshot sa_now = snapshot(sa);
  EXPECT_EQ(sa_now.notes.size(), 6u);
  EXPECT_EQ(sa_now.files.size(), 2u);  // the received file and the drawn copy
  EXPECT_EQ((*sb.note(edited.id))->body, "second");
  EXPECT_TRUE((*sb.note(trashed.id))->deleted);
  EXPECT_TRUE((*sb.note(purged.id))->purged);
  EXPECT_TRUE((*sa.note(b_trash.id))->deleted);
  EXPECT_EQ((*sb.image(img->id))->strokes, std::vector<store::Stroke>{stroke});

  // With B's node stopped, its command line runs one round against the running A.
  auto cli_sync = [&] { return testenv::run({testenv::moravel_exe(), "sync"}, "", b.env()); };
  auto second = cli_sync();
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "1 appareil(s) joint(s) sur 2, 0 changement(s) reçu(s)\n");

  ASSERT_TRUE(sa.restore_note(trashed.id));
  kept.body = "changed on a";
  ASSERT_TRUE(sa.save_note(kept));
  auto third = cli_sync();
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_EQ(third.out, "1 appareil(s) joint(s) sur 2, 2 changement(s) reçu(s)\n");
  EXPECT_FALSE((*sb.note(trashed.id))->deleted);
  EXPECT_EQ((*sb.note(kept.id))->body, "changed on a");
  EXPECT_EQ(snapshot(sa), snapshot(sb));
}

// Notes far in the future (an archive, a clock gone wrong, edits that reached the largest time),
// edited again and again on either device: every later edit arrives both ways and stays, and
// edits made on both sides from the same time end in the same record on both.
TEST(SyncProcesses, NotesFromTheFutureStillTakeEveryLaterEdit) {
  testenv::Sandbox sandbox;
  Device a, b;
  auto sa = *store::Store::open(a.data());
  auto sb = *store::Store::open(b.data());
  const auto vault = synchro::Vault::generate();
  ASSERT_TRUE(synchro::join(sa, vault));
  ASSERT_TRUE(synchro::join(sb, vault));
  const uint16_t port_a = free_port();
  ASSERT_TRUE(synchro::set_manual_peers(sb, {"127.0.0.1:" + std::to_string(port_a)}));
  NodeProcess node_a(a, port_a);
  // One round of B's command line against A: B pulls, then pushes.
  auto round = [&](const std::string& received) {
    auto r = testenv::run({testenv::moravel_exe(), "sync"}, "", b.env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1 appareil(s) joint(s) sur 1, " + received + " changement(s) reçu(s)\n");
  };
  auto on = [](store::Store& s, const std::string& id) { return **s.note(id); };
  auto edit = [&](store::Store& s, const std::string& id, std::string body) {
    auto n = on(s, id);
    n.body = std::move(body);
    ASSERT_TRUE(s.save_note(n));
  };

  // One note for each stored time and each device that edits it first. Each edit's text sorts
  // before the one it replaces, so no tie between them could be settled the right way by chance.
  const int64_t times[] = {store::TIME_CEILING - 1, store::TIME_CEILING, store::TIME_CEILING + 1, int64_t{1} << 62,
                           std::numeric_limits<int64_t>::max()};
  struct Case {
    std::string id;
    int64_t stored;
    bool a_first;
  };
  std::vector<Case> cases;
  for (int64_t t : times)
    for (bool a_first : {true, false}) {
      auto n = store::Note::create("far", "9 as imported", "");
      n.modified = t;
      ASSERT_TRUE(sa.put_note(n));
      cases.push_back({n.id, t, a_first});
    }
  const auto n_cases = std::to_string(cases.size());
  round(n_cases);
  auto both_hold = [&](const std::string& body) {
    for (const auto& c : cases) {
      EXPECT_EQ(on(sa, c.id).body, body) << c.stored << (c.a_first ? " a first" : " b first");
      EXPECT_EQ(on(sb, c.id), on(sa, c.id)) << c.stored << (c.a_first ? " a first" : " b first");
    }
  };
  // Three edits in a row on the first device, then two on the other, each synced before the next.
  const std::pair<int, std::string> edits[] = {
      {0, "8 first"}, {0, "7 second"}, {0, "6 third"}, {1, "5 answered"}, {1, "4 answered again"}};
  for (const auto& [other_side, body] : edits) {
    std::size_t from_a = 0;
    for (const auto& c : cases) {
      const bool on_a = c.a_first != (other_side == 1);
      edit(on_a ? sa : sb, c.id, body);
      from_a += on_a;
    }
    round(std::to_string(from_a));
    both_hold(body);
  }
  round("0");
  both_hold("4 answered again");
  EXPECT_EQ(snapshot(sa), snapshot(sb));

  auto later = store::Note::create("2100", "as written", "");
  later.modified = 4102444800000;  // 2100-01-01
  ASSERT_TRUE(sa.put_note(later));
  round("1");

  // Both edit the 2100 note before they sync: the two edits carry the same time.
  edit(sa, later.id, "first on a");
  edit(sb, later.id, "then on b");
  ASSERT_EQ(on(sa, later.id).modified, on(sb, later.id).modified);
  round("1");
  const auto settled = on(sb, later.id);
  EXPECT_EQ(on(sa, later.id), settled);
  EXPECT_TRUE(settled.body == "first on a" || settled.body == "then on b") << settled.body;
  round("0");
  EXPECT_EQ(snapshot(sa), snapshot(sb));

  edit(sb, later.id, "later on b");
  round("0");
  EXPECT_EQ(on(sa, later.id).body, "later on b");
  edit(sa, later.id, "later on a");
  round("1");
  EXPECT_EQ(on(sb, later.id).body, "later on a");
  EXPECT_EQ(snapshot(sa), snapshot(sb));
}

// Device B, whose data folder is copied onto a tmpfs of 1 MiB in a mount namespace of its own,
// runs `command` (a shell word list run with exec) against A's server, which holds more than the
// folder can take. Skips when this machine gives no private mount namespace.
struct FullFolder {
  testenv::Sandbox sandbox;
  Device a, b;
  std::unique_ptr<synchro::HttpServer> server;

  bool prepare() {
    if (testenv::run({"unshare", "-rm", "true"}).status != 0) return false;
    const auto vault = synchro::Vault::generate();
    auto sa = *store::Store::open(a.data());
    auto sb = *store::Store::open(b.data());
    EXPECT_TRUE(synchro::join(sa, vault));
    EXPECT_TRUE(synchro::join(sb, vault));
    for (int i = 0; i < 30; ++i)
      EXPECT_TRUE(sa.put_note(store::Note::create("big", std::string(100000, 'a' + i % 26), "")));
    synchro::ServeOptions o;
    o.host = "127.0.0.1";
    o.first_port = o.last_port = free_port();
    server = synchro::serve(a.data(), o);
    if (!server) return false;
    EXPECT_TRUE(synchro::set_manual_peers(sb, {"127.0.0.1:" + std::to_string(server->port())}));
    return true;
  }

  testenv::ProcessResult run(const std::string& command) {
    testenv::TempDir full;
    auto env = b.env();
    env["MORAVEL_DATA"] = full.path().string();
    return testenv::run({"unshare", "-rm", "sh", "-c",
                         "mount -t tmpfs -o size=1m tmpfs \"$1\" && cp -a \"$2\"/. \"$1\"/ && exec " + command, "sh",
                         full.path().string(), b.data().string(), testenv::moravel_exe(), SYNC_PEER_EXE},
                        "", env);
  }
};

TEST(SyncCommandLine, AFullDataFolderFailsTheCommandWithTheCause) {
  FullFolder f;
  if (!f.prepare()) {
    GTEST_SKIP() << "no private mount namespace here";
  }
  auto r = f.run("\"$3\" sync");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("moravel sync : ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("full"), std::string::npos) << r.err;
}

// The node's status after such a round names the failure and its cause (the status line shows it
// in either language), not a round that went well.
TEST(SyncProcesses, AFullDataFolderShowsInTheNodeStatus) {
  FullFolder f;
  if (!f.prepare()) {
    GTEST_SKIP() << "no private mount namespace here";
  }
  auto r = f.run("\"$4\" round \"$1\"");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(r.out.rfind("status local ", 0), 0u) << r.out << r.err;
  EXPECT_NE(r.out.find(" full"), std::string::npos) << r.out;
}

TEST(SyncBeacons, TwoNodesFindEachOtherInAPrivateNetwork) {
  testenv::Sandbox sandbox;
  testenv::TempDir dir;
  // The helper runs two nodes with the real ports and broadcast address, inside a network of its
  // own that holds only a loopback interface.
  auto r = testenv::run({"unshare", "-rn", SYNC_PEER_EXE, "netns", dir.path().string()}, "", {}, 90);
  if (r.status == 77 || (r.status != 0 && r.out.empty()))
    GTEST_SKIP() << "skipped: this machine gives no private network namespace: " << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("ok", 0), 0u) << r.out << r.err;
}

}  // namespace

// Sync against peers that do not play fair, all on loopback: a peer that creeps its revisions
// forward for ever, one that poisons the pull cursor with a replayed record, idle and dripping
// connections, slow readers, and requests in every method, content type and framing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "platform/http.hpp"
#include "platform/udp.hpp"
#include "store/store.hpp"
#include "sync/support.hpp"
#include "sync/node.hpp"
#include "sync/peers.hpp"
#include "sync/records.hpp"
#include "sync/round.hpp"
#include "sync/server.hpp"
#include "testenv.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sync_test::free_port;
using synchro::Payload;
using synchro::Record;
using synchro::Vault;
using Clock = std::chrono::steady_clock;

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit) {
  for (auto end = Clock::now() + limit; Clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

struct Device {
  testenv::TempDir dir;
  store::Store store = *store::Store::open(dir.path());
  synchro::RoundMemory rounds;  // what this device's rounds carry from one to the next
};

std::unique_ptr<synchro::HttpServer> serve_on(const fs::path& dir, uint16_t port, synchro::ServeOptions o = {}) {
  o.host = "127.0.0.1";
  o.first_port = o.last_port = port;
  o.pairing_delay = 20ms;
  return synchro::serve(dir, o);
}

Result<http::Response> get(const std::string& url, std::chrono::milliseconds timeout = 10s) {
  http::Request r;
  r.url = url;
  r.timeout = timeout;
  return http::perform(r);
}

// A connection to 127.0.0.1:port, from `from` (another loopback address) when given.
int connect_loopback(uint16_t port, int rcvbuf = 0, const char* from = nullptr) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (rcvbuf) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  if (from) {
    sockaddr_in src{};
    src.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &src.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True once the server has closed the connection (end of stream or reset) within `limit`.
bool closed_by_server(int fd, std::chrono::milliseconds limit) {
  for (auto end = Clock::now() + limit; Clock::now() < end;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char c[256];
      const ssize_t n = ::recv(fd, c, sizeof c, MSG_DONTWAIT);
      if (n <= 0) return true;
    }
  }
  return false;
}

struct RawAnswer {
  std::string status_line;
  std::string head;
  std::string body;
};

// What the server sends until `done(got)` holds, it closes the connection or `limit` passes.
template <class Done>
std::string read_until(int fd, std::chrono::milliseconds limit, Done done) {
  std::string got;
  for (auto end = Clock::now() + limit; Clock::now() < end && !done(got);) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

std::string read_to_close(int fd, std::chrono::milliseconds limit) {
  return read_until(fd, limit, [](const std::string&) { return false; });
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// True when a hello from `from` connects, is sent and has its "200" status line back within
// `limit`, the connection included (a connection the kernel dropped at the door is retried only
// a second later).
bool hello_within(uint16_t port, const std::string& path, const char* from, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in src{};
  src.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &src.sin_addr);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  auto wait_for = [&](short events) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{fd, events, 0};
    return left > 0 && ::poll(&p, 1, static_cast<int>(left)) > 0 && (p.revents & events);
  };
  if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0 &&
      (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS) && wait_for(POLLOUT)) {
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    const std::string ask = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    std::string got;
    if (err == 0 && ::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size())) {
      while (got.size() < 12 && wait_for(POLLIN)) {
        char buf[256];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
    }
    ok = got.rfind("HTTP/1.1 200", 0) == 0;
  }
  ::close(fd);
  return ok;
}

// Sends the bytes exactly as given and reads until the server closes the connection.
RawAnswer raw(uint16_t port, const std::string& request, std::chrono::milliseconds limit = 10s,
              const char* from = nullptr) {
  RawAnswer out;
  int fd = connect_loopback(port, 0, from);
  if (fd < 0) return out;
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  const std::string all = read_to_close(fd, limit);
  ::close(fd);
  const auto end_of_head = all.find("\r\n\r\n");
  out.head = all.substr(0, end_of_head);
  out.status_line = all.substr(0, all.find("\r\n"));
  if (end_of_head != std::string::npos) out.body = all.substr(end_of_head + 4);
  return out;
}

std::string sealed_note(const Vault& v, const std::string& title) {
  return *v.seal(Payload{Payload::Note{store::Note::create(title, "", "")}}.serialize());
}

std::string batch_json(const std::vector<Record>& records, bool more) {
  json::Writer w;
  w.begin_object();
  w.key("records");
  synchro::write_records(w, records);
  w.key("more");
  w.boolean(more);
  w.end_object();
  return w.take();
}

std::string hello_json(const std::string& device) { return synchro::Hello{device}.serialize(); }

// A peer under the test's control on loopback.
class FakePeer {
 public:
  explicit FakePeer(uint16_t port = 0) {
    svr.new_task_queue = [] { return new httplib::ThreadPool(4); };
    if (port)
      bound = svr.bind_to_port("127.0.0.1", port) ? port : 0;
    else
      bound = static_cast<uint16_t>(svr.bind_to_any_port("127.0.0.1"));
    thread = std::thread([this] { svr.listen_after_bind(); });
    while (!svr.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~FakePeer() { stop(); }
  void stop() {
    if (!thread.joinable()) return;
    svr.stop();
    thread.join();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(bound); }
  httplib::Server svr;
  uint16_t bound = 0;
  std::thread thread;
};

class Hostile : public ::testing::Test {
 protected:
  testenv::Sandbox sandbox;
  Vault vault = Vault::generate();
  Device a, b;  // a: the real device with a server; b: the device under attack
  std::unique_ptr<synchro::HttpServer> a_server;
  std::string a_id;

  void SetUp() override {
    ASSERT_TRUE(synchro::join(a.store, vault));
    ASSERT_TRUE(synchro::join(b.store, vault));
    a_id = synchro::device_id(a.store);
  }
  void start_a(uint16_t port = 0, synchro::ServeOptions o = {}) {
    a_server = serve_on(a.dir.path(), port ? port : free_port(), o);
    ASSERT_TRUE(a_server);
  }
  std::string a_address() const { return "127.0.0.1:" + std::to_string(a_server->port()); }
  std::string vault_path() const { return "/v1/" + vault.vault_id(); }
  std::string a_url() const { return "http://" + a_address() + vault_path(); }
  // A genuine record, as the real device answers it.
  Record replayed_from_a() {
    auto res = get(a_url() + "/changes?since=0");
    EXPECT_TRUE(res && res->status == 200);
    auto records = synchro::read_records(json::parse(res->body)->find("records"));
    EXPECT_TRUE(records && !records->empty());
    return records->front();
  }
};

// ---- a round ends whatever a peer answers ----

TEST_F(Hostile, ACreepingPeerEndsItsPullAndTheNextPeerIsStillReached) {
  start_a();
  auto from_a = store::Note::create("from a", "", "");
  ASSERT_TRUE(a.store.put_note(from_a));
  const Record genuine = replayed_from_a();

  struct Case {
    const char* name;
    bool fresh_records;  // the peer holds the vault and seals a new record for every page
    std::chrono::milliseconds delay;
    synchro::RoundLimits limits;
    int max_requests;
    uint64_t reached;  // a pull cut by the round's deadline leaves its peer not reached
  } cases[] = {
      {"the same record relabelled N+1", false, 0ms, {}, 2, 2},
      {"fresh records for ever, page budget", true, 0ms, {std::chrono::milliseconds(120000), 25}, 25, 2},
      {"fresh records slowly, time budget", true, 50ms, {std::chrono::milliseconds(400), 5000}, 12, 1},
  };
  for (const auto& c : cases) {
    FakePeer fake;
    std::atomic<int> asked{0};
    fake.svr.Get(vault_path() + "/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(hello_json("c0ffeec0ffee"), "application/json");
    });
    fake.svr.Get(vault_path() + "/changes", [&](const httplib::Request& req, httplib::Response& res) {
      ++asked;
      std::this_thread::sleep_for(c.delay);
      const int64_t since = std::stoll(req.get_param_value("since"));
      Record r = c.fresh_records ? Record{since + 1, sealed_note(vault, "creep")} : genuine;
      r.rev = since + 1;
      res.set_content(batch_json({r}, true), "application/json");
    });
    fake.svr.Post(vault_path() + "/push", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"applied":0})", "application/json");
    });
    Device victim;
    ASSERT_TRUE(synchro::join(victim.store, vault));
    ASSERT_TRUE(synchro::set_manual_peers(victim.store, {fake.address(), a_address()}));

    const auto start = Clock::now();
    auto r = synchro::sync_round(victim.store, {}, victim.rounds, nullptr, c.limits);
    const auto took = Clock::now() - start;
    ASSERT_TRUE(r) << c.name;
    EXPECT_LT(took, 20s) << c.name;
    EXPECT_LE(asked.load(), c.max_requests) << c.name;
    EXPECT_GE(asked.load(), 2) << c.name;
    EXPECT_EQ(r->peers, 2u) << c.name;
    EXPECT_EQ(r->reached, c.reached) << c.name;  // the creeper's pull was cut, and a was reached
    EXPECT_TRUE(*victim.store.note(from_a.id)) << c.name;
  }
}

TEST_F(Hostile, PagesThatRepeatOrGoBackwardsDoNotMoveTheCursor) {
  start_a();
  FakePeer fake;
  std::vector<std::string> pages;
  std::atomic<std::size_t> page{0};
  fake.svr.Get(vault_path() + "/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(hello_json("c0ffeec0ffee"), "application/json");
  });
  fake.svr.Get(vault_path() + "/changes", [&](const httplib::Request&, httplib::Response& res) {
    const std::size_t i = page++;
    res.set_content(i < pages.size() ? pages[i] : batch_json({}, false), "application/json");
  });
  const std::string x = sealed_note(vault, "x"), y = sealed_note(vault, "y");
  struct Case {
    const char* name;
    std::vector<std::string> pages;
    const char* cursor;
  } cases[] = {
      {"descending inside a page", {batch_json({{9, x}, {5, y}}, false)}, nullptr},
      {"a rev at or below since", {batch_json({{4, x}}, true), batch_json({{4, y}}, false)}, "4"},
      {"the same blob twice in a page", {batch_json({{3, x}, {4, x}}, false)}, nullptr},
      {"a record of an earlier page again", {batch_json({{3, x}}, true), batch_json({{8, x}}, false)}, "3"},
  };
  for (const auto& c : cases) {
    Device victim;
    ASSERT_TRUE(synchro::join(victim.store, vault));
    ASSERT_TRUE(synchro::set_manual_peers(victim.store, {fake.address()}));
    pages = c.pages;
    page = 0;
    auto r = synchro::sync_round(victim.store, {}, victim.rounds);
    ASSERT_TRUE(r) << c.name;
    auto cursor = victim.store.meta("sync_cursor:" + synchro::peer_key("c0ffeec0ffee", fake.address()));
    if (c.cursor)
      EXPECT_EQ(cursor, std::string(c.cursor)) << c.name;
    else
      EXPECT_FALSE(cursor) << c.name;
  }
}

// A port that takes connections (the kernel completes them) and never answers anything.
class Tarpit {
 public:
  Tarpit() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Tarpit() { close(); }
  // Ends the wait of whoever is still waiting here.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_;
  uint16_t port_ = 0;
};

TEST_F(Hostile, PeersThatNeverAnswerTheirHelloHoldBackNoRealPeer) {
  start_a();
  auto note = store::Note::create("from a", "", "");
  ASSERT_TRUE(a.store.put_note(note));
  Tarpit t1, t2, t3;

  // The false peers come first and hold their hellos far longer than the real one takes: the
  // real one is reached while they still wait.
  {
    Device victim;
    ASSERT_TRUE(synchro::join(victim.store, vault));
    ASSERT_TRUE(synchro::set_manual_peers(victim.store, {t1.address(), t2.address(), t3.address(), a_address()}));
    synchro::RoundLimits limits;
    limits.hello_timeout = 60s;
    Result<synchro::RoundCounts> r = fail("not run");
    std::thread round([&] { r = synchro::sync_round(victim.store, {}, victim.rounds, nullptr, limits); });
    auto reader = testenv::open_store(victim.dir.path());
    EXPECT_TRUE(eventually([&] { return reader.note(note.id).value_or(std::nullopt).has_value(); }, 15s));
    for (Tarpit* t : {&t1, &t2, &t3}) t->close();
    round.join();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->peers, 4u);
    EXPECT_EQ(r->reached, 1u);
  }
  // Past its hello limit a silent peer is passed over, and the round ends by itself.
  {
    Tarpit silent;
    Device victim;
    ASSERT_TRUE(synchro::join(victim.store, vault));
    ASSERT_TRUE(synchro::set_manual_peers(victim.store, {silent.address(), a_address()}));
    synchro::RoundLimits limits;
    limits.hello_timeout = 300ms;
    auto r = synchro::sync_round(victim.store, {}, victim.rounds, nullptr, limits);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->peers, 2u);
    EXPECT_EQ(r->reached, 1u);
    EXPECT_TRUE(*victim.store.note(note.id));
  }
}

// ---- a poisoned cursor heals ----

// A peer that claims to be the real device and answers one of its genuine records relabelled
// with the largest revision.
void poison(FakePeer& fake, const std::string& vault_path, const std::string& device, const Record& genuine,
            std::atomic<int>& asked) {
  fake.svr.Get(vault_path + "/hello", [device](const httplib::Request&, httplib::Response& res) {
    res.set_content(hello_json(device), "application/json");
  });
  fake.svr.Get(vault_path + "/changes", [genuine, &asked](const httplib::Request&, httplib::Response& res) {
    ++asked;
    res.set_content(batch_json({Record{INT64_MAX, genuine.blob}}, false), "application/json");
  });
  fake.svr.Post(vault_path + "/push", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"applied":0})", "application/json");
  });
}

void send_beacon_as(const Vault& vault, const std::string& device, uint16_t http_port, uint16_t to_port) {
  synchro::Beacon beacon;
  beacon.b = vault.beacon_id();
  beacon.d = device;
  beacon.p = http_port;
  beacon.ch = true;
  auto sock = udp::Socket::bind("127.0.0.1", 0);
  ASSERT_TRUE(sock);
  ASSERT_TRUE(sock->send_to("127.0.0.1", to_port, beacon.serialize()));
}

// `count` ports that take connections and never answer, announced by beacon to `to_port` with
// ids that sort before any real device's.
std::vector<std::unique_ptr<Tarpit>> announce_crowd(const Vault& vault, int count, uint16_t to_port) {
  std::vector<std::unique_ptr<Tarpit>> crowd;
  auto sock = udp::Socket::bind("127.0.0.1", 0);
  EXPECT_TRUE(sock);
  if (!sock) return crowd;
  for (int i = 0; i < count; ++i) {
    crowd.push_back(std::make_unique<Tarpit>());
    synchro::Beacon beacon;
    beacon.b = vault.beacon_id();
    beacon.d = fmt::format("{:012d}", i);
    beacon.p = static_cast<uint16_t>(std::stoi(crowd.back()->address().substr(10)));
    EXPECT_TRUE(sock->send_to("127.0.0.1", to_port, beacon.serialize()));
    std::this_thread::sleep_for(2ms);  // within what the listener's socket buffers
  }
  return crowd;
}

TEST_F(Hostile, ACursorPoisonedThroughABeaconHealsWhenTheRealDeviceSpeaks) {
  start_a();
  ASSERT_TRUE(a.store.put_note(store::Note::create("first", "", "")));
  const Record genuine = replayed_from_a();
  FakePeer fake;
  std::atomic<int> asked{0};
  poison(fake, vault_path(), a_id, genuine, asked);

  synchro::NodeOptions o;
  o.http.host = "127.0.0.1";
  o.http.first_port = o.http.last_port = free_port();
  o.beacon_address = "";  // b sends none; it only listens
  o.beacon_port = free_port(SOCK_DGRAM);
  o.tick = 20ms;
  o.beacon_every = 1h;
  o.round_every = 1h;
  auto node = synchro::Node::start(b.dir.path(), o);

  // One unicast beacon with the real device's id and the fake's port.
  send_beacon_as(vault, a_id, fake.bound, o.beacon_port);
  const std::string poisoned = "sync_cursor:" + synchro::peer_key(a_id, fake.address());
  ASSERT_TRUE(eventually([&] { return b.store.meta(poisoned) == std::to_string(INT64_MAX); }, 10s));

  // The real device writes and speaks: its change arrives within one beacon interval.
  auto later = store::Note::create("written after the attack", "", "");
  ASSERT_TRUE(a.store.put_note(later));
  send_beacon_as(vault, a_id, a_server->port(), o.beacon_port);
  EXPECT_TRUE(eventually([&] { return b.store.note(later.id).value_or(std::nullopt).has_value(); }, 10s));
  // The real device's address earned trust in place of the false one, at the end of that round.
  EXPECT_TRUE(eventually([&] { return node.state().peers.at(a_id).address == a_address(); }, 10s));
  node.stop();
}

TEST_F(Hostile, ACursorPoisonedAtATypedAddressHealsAtTheNextStart) {
  start_a();
  ASSERT_TRUE(a.store.put_note(store::Note::create("first", "", "")));
  const Record genuine = replayed_from_a();
  auto fake = std::make_unique<FakePeer>();
  std::atomic<int> asked{0};
  poison(*fake, vault_path(), a_id, genuine, asked);
  const std::string typed = fake->address();
  const uint16_t typed_port = fake->bound;

  // The false device at a typed address does not hold back the real one at its own address.
  ASSERT_TRUE(synchro::set_manual_peers(b.store, {typed, a_address()}));
  auto second = store::Note::create("second", "", "");
  ASSERT_TRUE(a.store.put_note(second));
  auto r = synchro::sync_round(b.store, {}, b.rounds);
  ASSERT_TRUE(r);
  EXPECT_EQ(asked.load(), 1);
  EXPECT_EQ(b.store.meta("sync_cursor:" + synchro::peer_key(a_id, typed)), std::to_string(INT64_MAX));
  EXPECT_TRUE(*b.store.note(second.id));

  // Later the real device answers at that very address, and the cursor there is still poisoned:
  // the next start of the program asks again at the cursor, finds nothing and starts over.
  fake.reset();
  a_server.reset();
  start_a(typed_port);
  ASSERT_TRUE(synchro::set_manual_peers(b.store, {typed}));
  auto third = store::Note::create("third", "", "");
  ASSERT_TRUE(a.store.put_note(third));
  auto cli = testenv::run({testenv::moravel_exe(), "sync"}, "", {{"MORAVEL_DATA", b.dir.path().string()}});
  EXPECT_EQ(cli.status, 0) << cli.err;
  EXPECT_EQ(cli.out, "1 appareil(s) joint(s) sur 1, 1 changement(s) reçu(s)\n") << cli.err;
  EXPECT_TRUE(*b.store.note(third.id));
  auto cursor = b.store.meta("sync_cursor:" + synchro::peer_key(a_id, typed));
  ASSERT_TRUE(cursor);
  EXPECT_LT(std::stoll(*cursor), 1000);
}

// ---- the server under slow and idle clients ----

TEST_F(Hostile, IdleAndDrippingConnectionsLeaveHelloAnsweredWithinASecond) {
  synchro::ServeOptions o;
  o.head_deadline = 1s;
  start_a(0, o);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(a.store.put_note(store::Note::create("n", std::string(5000, 'x'), "")));
  const uint16_t port = a_server->port();

  std::vector<int> idle;
  for (int i = 0; i < 10; ++i) idle.push_back(connect_loopback(port));
  const int drip = connect_loopback(port);
  std::atomic<bool> dripping{true};
  std::atomic<bool> drip_cut{false};
  std::thread dripper([&] {
    const std::string head = "GET " + vault_path() + "/hello HTTP/1.1\r\nHost: x\r\n\r\n";
    for (char ch : head) {
      if (!dripping) return;
      if (::send(drip, &ch, 1, MSG_NOSIGNAL) != 1) {
        drip_cut = true;
        return;
      }
      std::this_thread::sleep_for(200ms);
    }
  });
  // A slow reader: asks for a large answer and reads none of it.
  const int slow = connect_loopback(port, 4096);
  const std::string ask = "GET " + vault_path() + "/changes?since=0 HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::send(slow, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));

  for (int i = 0; i < 5; ++i) {
    auto res = get(a_url() + "/hello", 1s);
    ASSERT_TRUE(res) << "hello " << i << ": " << res.error().message();
    EXPECT_EQ(res->status, 200);
    std::this_thread::sleep_for(300ms);
  }
  // Idle connections and the dripping one are closed once their head deadline has passed.
  for (int fd : idle) EXPECT_TRUE(closed_by_server(fd, 2s));
  EXPECT_TRUE(eventually([&] { return drip_cut.load() || closed_by_server(drip, 50ms); }, 3s));
  dripping = false;
  dripper.join();
  for (int fd : idle) ::close(fd);
  ::close(drip);
  ::close(slow);
}

// Keeps `count` connections from the given addresses open, each sending `opening` and then one
// more byte every 50 ms, and opens a new one for every one the server drops.
class Flood {
 public:
  Flood(uint16_t port, std::vector<std::string> from, std::string opening, std::size_t count = 200)
      : thread_([=, this] {
          std::vector<int> fds(count, -1);
          while (running_) {
            for (std::size_t i = 0; i < fds.size(); ++i) {
              int& fd = fds[i];
              if (fd < 0) {
                fd = connect_loopback(port, 0, from[i % from.size()].c_str());
                if (fd >= 0 && !opening.empty()) (void)::send(fd, opening.data(), opening.size(), MSG_NOSIGNAL);
                continue;
              }
              pollfd p{fd, POLLIN, 0};
              char buf[512];
              const bool dropped = ::poll(&p, 1, 0) > 0 && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0;
              if (dropped || (!opening.empty() && ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)) {
                ::close(fd);
                fd = -1;
              }
            }
            std::this_thread::sleep_for(50ms);
          }
          for (int fd : fds)
            if (fd >= 0) ::close(fd);
        }) {}
  ~Flood() {
    running_ = false;
    thread_.join();
  }

 private:
  std::atomic<bool> running_{true};
  std::thread thread_;
};

TEST_F(Hostile, HelloFromAnotherAddressIsAnsweredWhileOneNeighbourHoldsEveryConnectionItCan) {
  start_a();
  const std::string v = vault_path();
  const std::string drip_head = "GET " + v + "/hello HTTP/1.1\r\nX-Drip: ";
  const std::string drip_body = "POST " + v + "/push HTTP/1.1\r\nHost: x\r\nContent-Length: 16777216\r\n\r\n";
  const std::string elsewhere = "POST /nothing HTTP/1.1\r\nHost: x\r\nContent-Length: 16777216\r\n\r\n";
  std::vector<std::string> nine;
  for (int i = 3; i <= 11; ++i) nine.push_back("127.0.0." + std::to_string(i));
  struct Case {
    const char* name;
    std::vector<std::string> from;
    std::string opening;
  } cases[] = {
      {"connections that send nothing", {"127.0.0.1"}, ""}, {"heads that drip", {"127.0.0.1"}, drip_head},
      {"push bodies that drip", {"127.0.0.1"}, drip_body},  {"bodies for another path", {"127.0.0.1"}, elsewhere},
      {"nine addresses that send nothing", nine, ""},
  };
  for (const auto& c : cases) {
    Flood flood(a_server->port(), c.from, c.opening);
    std::this_thread::sleep_for(300ms);  // the flood holds what it can
    int answered = 0;
    for (int i = 0; i < 10; ++i) {
      auto r = raw(a_server->port(), "GET " + v + "/hello HTTP/1.1\r\nHost: x\r\n\r\n", 10s, "127.0.0.2");
      answered += r.status_line == "HTTP/1.1 200 OK";
    }
    EXPECT_EQ(answered, 10) << c.name;
  }
}

TEST_F(Hostile, ABodyThatTricklesInIsCutAsSoonAsADrippingHead) {
  synchro::ServeOptions o;
  o.head_deadline = 1s;
  o.request_deadline = 60s;
  start_a(0, o);
  const int fd = connect_loopback(a_server->port());
  const std::string head = "POST " + vault_path() + "/push HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n";
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  std::atomic<bool> dripping{true};
  std::thread dripper([&] {
    while (dripping && ::send(fd, "x", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(50ms);
  });
  // Cut well before the request deadline, though a byte still comes every 50 ms.
  const std::string answer = read_to_close(fd, 10s);
  dripping = false;
  ::shutdown(fd, SHUT_RDWR);
  dripper.join();
  ::close(fd);
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 400 Bad Request");
}

TEST_F(Hostile, WhatTheHeadRefusesIsAnsweredBeforeTheBodyIsSent) {
  start_a();
  const std::string v = vault_path();
  const std::string other = "/v1/" + Vault::generate().vault_id();
  const std::string length = "\r\nHost: x\r\nContent-Length: 16777216\r\n\r\n";
  struct Case {
    const char* name;
    std::string head;  // announces 16 MiB, none of which is sent
    std::string status_line;
    std::string body;
  } cases[] = {
      {"an unknown path", "POST /nothing HTTP/1.1" + length, "HTTP/1.1 404 Not Found", R"({"error":"not found"})"},
      {"another vault's push", "POST " + other + "/push HTTP/1.1" + length, "HTTP/1.1 404 Not Found",
       R"({"error":"not found"})"},
      {"a push of one byte too many",
       "POST " + v + "/push HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(synchro::MAX_LONE_PUSH_BODY + 1) +
           "\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large", R"({"error":"body"})"},
      {"hello with a body", "POST " + v + "/hello HTTP/1.1" + length, "HTTP/1.1 200 OK", hello_json(a_id)},
  };
  for (const auto& c : cases) {
    // The server lingers for the body that never comes; the answer is read as soon as it is there.
    const int fd = connect_loopback(a_server->port());
    ASSERT_EQ(::send(fd, c.head.data(), c.head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.head.size()));
    const std::string got = read_until(fd, 10s, [](const std::string& g) { return g.find('}') != std::string::npos; });
    ::close(fd);
    EXPECT_EQ(got.substr(0, got.find("\r\n")), c.status_line) << c.name;
    const auto body = got.find("\r\n\r\n");
    EXPECT_EQ(body == std::string::npos ? "" : got.substr(body + 4), c.body) << c.name;
  }
}

TEST_F(Hostile, BodiesWaitingForTheirAnswerHoldNoMoreThanTheBudget) {
  synchro::ServeOptions o;
  o.body_budget = 2u << 20;
  start_a(0, o);
  const std::size_t size = 1536u << 10;  // two do not fit in the budget together
  const std::string head =
      "POST " + vault_path() +
      "/push HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
  const std::string body(size, 'x');
  // Up to the end of the next head: an interim "100 Continue" or the answer's.
  auto read_some = [](int fd, std::chrono::milliseconds limit) {
    return read_until(fd, limit, [](const std::string& g) { return g.find("\r\n\r\n") != std::string::npos; });
  };
  const int first = connect_loopback(a_server->port());
  ASSERT_TRUE(send_all(first, head));
  ASSERT_EQ(read_some(first, 5s), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(send_all(first, std::string_view(body).substr(0, size / 2)));

  // The second body is not asked for while the first one holds the budget.
  const int second = connect_loopback(a_server->port());
  ASSERT_TRUE(send_all(second, head));
  EXPECT_EQ(read_some(second, 500ms), "");

  // Once the first is answered, the second goes ahead.
  ASSERT_TRUE(send_all(first, std::string_view(body).substr(size / 2)));
  EXPECT_EQ(read_some(first, 10s).substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(read_some(second, 10s), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(send_all(second, body));
  EXPECT_EQ(read_some(second, 10s).substr(0, 15), "HTTP/1.1 200 OK");
  ::close(first);
  ::close(second);
}

// ---- every method, content type and framing gets the same answers ----

TEST_F(Hostile, EveryMethodContentTypeAndExpectationGetsTheSameAnswers) {
  synchro::ServeOptions o;
  o.head_deadline = 1s;  // a body cut short is given up as soon as a head would be
  start_a(0, o);
  const std::string me = a_id;
  const std::string hello = hello_json(me);
  const std::string v = vault_path();
  auto note = store::Note::create("pushed", std::string(9000, 'p'), "");
  json::Writer w;
  w.begin_object();
  w.key("device");
  w.string("abcdefabcdef");
  w.key("records");
  synchro::write_records(w, {Record{1, *vault.seal(Payload{Payload::Note{note}}.serialize())}});
  w.end_object();
  const std::string push = w.take();  // over 8 KB
  ASSERT_GT(push.size(), 8192u);
  auto with_length = [](const std::string& line, const std::string& headers, const std::string& body) {
    return line + "\r\nHost: x\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  std::string chunked = "POST " + v + "/push HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t i = 0; i < push.size(); i += 4000) {
    const std::string piece = push.substr(i, 4000);
    chunked += fmt::format("{:x}\r\n{}\r\n", piece.size(), piece);
  }
  chunked += "0\r\n\r\n";
  const std::string refusal = R"({"erreur":"code","texte":"code de jumelage invalide ou expiré"})";

  struct Case {
    const char* name;
    std::string request;
    std::string status_line;
    std::string body;
  } cases[] = {
      {"POST hello without a body", "POST " + v + "/hello HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", hello},
      {"an unknown method", "BREW " + v + "/hello HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", hello},
      {"DELETE hello", "DELETE " + v + "/hello HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", hello},
      {"a Range header", "GET " + v + "/hello HTTP/1.1\r\nHost: x\r\nRange: bytes=0-3\r\n\r\n", "HTTP/1.1 200 OK",
       hello},
      {"a broken Range header", "GET " + v + "/hello HTTP/1.1\r\nHost: x\r\nRange: nonsense\r\n\r\n", "HTTP/1.1 200 OK",
       hello},
      {"HTTP/1.0", "GET " + v + "/hello HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", hello},
      {"bare line feeds", "GET " + v + "/hello HTTP/1.1\nHost: x\n\n", "HTTP/1.1 200 OK", hello},
      {"pairing without a body", "POST /v1/jumeler HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 403 Forbidden", refusal},
      {"pairing by an unknown method", "FETCH /v1/jumeler HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 403 Forbidden",
       refusal},
      {"push as a form",
       with_length("POST " + v + "/push HTTP/1.1", "Content-Type: application/x-www-form-urlencoded\r\n", push),
       "HTTP/1.1 200 OK", R"({"applied":1})"},
      {"push as multipart",
       with_length("POST " + v + "/push HTTP/1.1", "Content-Type: multipart/form-data; boundary=x\r\n", push),
       "HTTP/1.1 200 OK", R"({"applied":0})"},
      {"push chunked", chunked, "HTTP/1.1 200 OK", R"({"applied":0})"},
      {"push by PUT as text", with_length("PUT " + v + "/push HTTP/1.1", "Content-Type: text/plain\r\n", push),
       "HTTP/1.1 200 OK", R"({"applied":0})"},
      {"oversized push waiting for the go-ahead",
       "POST " + v + "/push HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
           std::to_string(synchro::MAX_LONE_PUSH_BODY + 1) + "\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large", R"({"error":"body"})"},
      {"oversized chunk",
       "POST " + v + "/push HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
           fmt::format("{:x}\r\n", synchro::MAX_PUSH_BODY + 1),
       "HTTP/1.1 413 Payload Too Large", R"({"error":"body"})"},
      {"a garbled request line", "GET\r\n\r\n", "HTTP/1.1 400 Bad Request", R"({"error":"body"})"},
      {"two different lengths", "POST " + v + "/push HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       "HTTP/1.1 400 Bad Request", R"({"error":"body"})"},
      {"a body cut short", "POST " + v + "/push HTTP/1.1\r\nContent-Length: 10\r\n\r\nab", "HTTP/1.1 400 Bad Request",
       R"({"error":"body"})"},
  };
  for (const auto& c : cases) {
    auto r = raw(a_server->port(), c.request, 3s);
    EXPECT_EQ(r.status_line, c.status_line) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    if (!c.status_line.empty()) {
      EXPECT_NE(r.head.find("Content-Type: application/json"), std::string::npos) << c.name;
    }
  }

  // A push that waits for the go-ahead gets it, then its answer.
  int fd = connect_loopback(a_server->port());
  const std::string head = "POST " + v + "/push HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
                           std::to_string(push.size()) + "\r\n\r\n";
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  char buf[256] = {};
  pollfd p{fd, POLLIN, 0};
  ASSERT_GT(::poll(&p, 1, 3000), 0);
  const ssize_t n = ::recv(fd, buf, sizeof buf - 1, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "HTTP/1.1 100 Continue\r\n\r\n");
  ::close(fd);
  // HEAD gets the status and headers, no body.
  auto h = raw(a_server->port(), "HEAD " + v + "/hello HTTP/1.1\r\nHost: x\r\n\r\n", 3s);
  EXPECT_EQ(h.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(h.body, "");
}

// ---- answers larger than any batch ----

TEST_F(Hostile, AnAnswerNoBatchCanBeIsRefusedWithoutBeingReadAndTheRoundGoesOn) {
  start_a();
  auto note = store::Note::create("from a", "", "");
  ASSERT_TRUE(a.store.put_note(note));
  const std::string tiny = R"({"rev":1,"blob":"AAAA"},)";
  struct Case {
    const char* name;
    std::string start;  // then tiny records up to 32 MiB
    std::string reason;
    bool announced = false;  // a length longer than any batch is announced first
  } cases[] = {
      {"more records than a batch holds", R"({"records":[)", "plus de 200 enregistrements"},
      {"records after 8 MiB of blobs",
       R"({"records":[{"rev":1,"blob":")" + std::string(synchro::BATCH_BLOB_CHARS + 1, 'A') + "\"},",
       "des enregistrements au-delà de 8 Mio"},
      {"a length longer than any batch", R"({"records":[)",
       fmt::format("plus de {} Mio", synchro::MAX_BATCH_TEXT >> 20), true},
  };
  // Far more than the reader takes before it refuses, socket buffers included.
  const std::size_t total = 64u << 20;
  for (const auto& c : cases) {
    FakePeer fake;
    std::atomic<std::size_t> sent{0};
    fake.svr.Get(vault_path() + "/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(hello_json("c0ffeec0ffee"), "application/json");
    });
    fake.svr.Get(vault_path() + "/changes", [&](const httplib::Request&, httplib::Response& res) {
      auto stream = [&](httplib::DataSink& sink, std::size_t upto) {
        std::string piece = c.start;
        while (sent < upto) {
          while (piece.size() < (64u << 10)) piece += tiny;
          piece.resize(std::min(piece.size(), upto - sent));
          if (!sink.write(piece.data(), piece.size())) return false;
          sent += piece.size();
          piece.clear();
        }
        return true;
      };
      if (c.announced) {
        res.set_content_provider(
            synchro::MAX_BATCH_TEXT + 1, "application/json",
            [&, stream](size_t, size_t, httplib::DataSink& sink) { return stream(sink, synchro::MAX_BATCH_TEXT + 1); });
        return;
      }
      res.set_chunked_content_provider("application/json", [&, stream](size_t, httplib::DataSink& sink) {
        if (!stream(sink, total)) return false;
        sink.write(R"({"rev":2,"blob":"AAAA"}],"more":true})", 38);
        sink.done();
        return true;
      });
    });
    Device victim;
    ASSERT_TRUE(synchro::join(victim.store, vault));
    ASSERT_TRUE(synchro::set_manual_peers(victim.store, {fake.address(), a_address()}));
    auto r = synchro::sync_round(victim.store, {}, victim.rounds);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->reached, 1u) << c.name;
    EXPECT_TRUE(*victim.store.note(note.id)) << c.name;
    ASSERT_EQ(r->refused.size(), 1u) << c.name;
    EXPECT_EQ(r->refused[0].address, fake.address()) << c.name;
    EXPECT_EQ(r->refused[0].reason, c.reason) << c.name;
    // The reading stopped at the refusal: most of the answer was never taken.
    EXPECT_LT(sent.load(), total / 2) << c.name;

    // The command line says so and still reaches the real device.
    auto cli = testenv::run({testenv::moravel_exe(), "sync"}, "", {{"MORAVEL_DATA", victim.dir.path().string()}});
    EXPECT_EQ(cli.status, 0) << c.name << cli.err;
    EXPECT_EQ(cli.out, "1 appareil(s) joint(s) sur 2, 0 changement(s) reçu(s)\n") << c.name;
    EXPECT_NE(cli.err.find("moravel sync : réponse de " + fake.address() + " refusée : " + c.reason), std::string::npos)
        << c.name << cli.err;
  }
}

// ---- peers that answer hello, then stall ----

TEST_F(Hostile, PeersThatStallAfterHelloHoldBackNoHonestPeerAndComeLastAfterwards) {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  std::vector<std::string> events;
  auto log = [&](std::string e) {
    std::lock_guard lock(mu);
    events.push_back(std::move(e));
  };
  const auto note = store::Note::create("from the honest peer", "", "");
  const Record record{1, *vault.seal(Payload{Payload::Note{note}}.serialize())};

  // The honest peer answers its hello a little later than the stalling ones, so they come first.
  FakePeer honest;
  honest.svr.Get(vault_path() + "/hello", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(100ms);
    res.set_content(hello_json("00000000beef"), "application/json");
  });
  honest.svr.Get(vault_path() + "/changes", [&](const httplib::Request& req, httplib::Response& res) {
    log("honest");
    const bool first = req.get_param_value("since") == "0";
    res.set_content(batch_json(first ? std::vector<Record>{record} : std::vector<Record>{}, false), "application/json");
  });
  honest.svr.Post(vault_path() + "/push", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"applied":0})", "application/json");
  });
  std::vector<std::unique_ptr<FakePeer>> stalling;
  for (int i = 0; i < 3; ++i) {
    auto peer = std::make_unique<FakePeer>();
    const std::string device = "5ta11ed0000" + std::to_string(i);
    peer->svr.Get(vault_path() + "/hello", [device](const httplib::Request&, httplib::Response& res) {
      res.set_content(hello_json(device), "application/json");
    });
    peer->svr.Get(vault_path() + "/changes", [&](const httplib::Request&, httplib::Response& res) {
      log("stall");
      std::unique_lock lock(mu);
      cv.wait_for(lock, 30s, [&] { return released; });
      res.set_content(batch_json({}, false), "application/json");
    });
    stalling.push_back(std::move(peer));
  }
  Device victim;
  ASSERT_TRUE(synchro::join(victim.store, vault));
  std::vector<std::string> peers;
  for (auto& p : stalling) peers.push_back(p->address());
  peers.push_back(honest.address());
  ASSERT_TRUE(synchro::set_manual_peers(victim.store, peers));
  synchro::RoundLimits limits;
  limits.stall_limit = 1500ms;
  limits.stalled_limit = 1000ms;

  // The note comes while the stalling peers still hold their requests.
  Result<synchro::RoundCounts> r = fail("not run");
  std::thread round([&] { r = synchro::sync_round(victim.store, {}, victim.rounds, nullptr, limits); });
  auto reader = testenv::open_store(victim.dir.path());
  EXPECT_TRUE(eventually([&] { return reader.note(note.id).value_or(std::nullopt).has_value(); }, 15s));
  round.join();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->peers, 4u);
  EXPECT_EQ(r->reached, 1u);

  // The next round takes them after the honest peer, and ends by itself.
  {
    std::lock_guard lock(mu);
    events.clear();
  }
  r = synchro::sync_round(victim.store, {}, victim.rounds, nullptr, limits);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reached, 1u);
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], "honest");
    released = true;
  }
  cv.notify_all();
}

// ---- floods that must leave hello answered within a second ----

// Keeps connections busy with one kind of request until destroyed: each thread opens a
// connection from its address, sends `request` (or drips its body), reads the answer, and starts over.
class RequestFlood {
 public:
  RequestFlood(uint16_t port, std::vector<std::string> from, std::size_t per_address, std::string head,
               std::string body, bool drip) {
    for (const auto& address : from)
      for (std::size_t k = 0; k < per_address; ++k)
        threads_.emplace_back([=, this] {
          while (running_) {
            const int fd = connect_loopback(port, 0, address.c_str());
            if (fd < 0) {
              std::this_thread::sleep_for(10ms);
              continue;
            }
            bool ok = send_all(fd, head);
            if (drip) {
              for (std::size_t i = 0; ok && running_ && i < body.size(); ++i) {
                ok = ::send(fd, &body[i], 1, MSG_NOSIGNAL) == 1;
                for (int t = 0; t < 10 && running_; ++t) std::this_thread::sleep_for(100ms);
              }
            } else if (ok) {
              ok = send_all(fd, body);
            }
            (void)read_until(fd, 5s, [&](const std::string&) { return !running_; });
            ::close(fd);
          }
        });
  }
  ~RequestFlood() {
    running_ = false;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> running_{true};
  std::vector<std::thread> threads_;
};

// `count` connections from one address that send nothing; each one the server drops is opened
// again at once, without waiting for the connection to be taken.
class SilentFlood {
 public:
  SilentFlood(uint16_t port, std::string from, std::size_t count)
      : thread_([=, this] {
          auto open = [&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            sockaddr_in src{};
            src.sin_family = AF_INET;
            ::inet_pton(AF_INET, from.c_str(), &src.sin_addr);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            (void)::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src);
            (void)::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            return fd;
          };
          std::vector<pollfd> fds(count);
          for (auto& p : fds) p = {open(), POLLIN, 0};
          while (running_) {
            if (::poll(fds.data(), fds.size(), 5) <= 0) continue;
            for (auto& p : fds) {
              char c;
              if (!p.revents || ::recv(p.fd, &c, 1, MSG_DONTWAIT) > 0) continue;
              ::close(p.fd);
              p = {open(), POLLIN, 0};
            }
          }
          for (auto& p : fds) ::close(p.fd);
        }) {}
  ~SilentFlood() {
    running_ = false;
    thread_.join();
  }

 private:
  std::atomic<bool> running_{true};
  std::thread thread_;
};

std::vector<std::string> loopback_addresses(int count, int third = 1) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(fmt::format("127.0.{}.{}", third + i / 250, 1 + i % 250));
  return out;
}

TEST_F(Hostile, HelloFromAnotherAddressIsAnsweredWithinASecondThroughEveryFlood) {
  // Each flood meets a server of its own, on a port of its own, with the real pairing delay.
  uint16_t port = 0;
  auto serve_afresh = [&] {
    a_server.reset();
    synchro::ServeOptions o;
    o.host = "127.0.0.1";
    o.first_port = o.last_port = free_port();
    o.pairing_delay = 1s;
    a_server = synchro::serve(a.dir.path(), o);
    port = a_server ? a_server->port() : 0;
    return a_server != nullptr;
  };
  const std::string hello = vault_path() + "/hello";
  const std::string code = R"({"code":"000000"})";
  const std::string pairing =
      "POST /v1/jumeler HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
      std::to_string(code.size()) + "\r\n\r\n";
  const std::string drip = "POST /v1/jumeler HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n";
  std::string undecodable = R"({"device":"abcdefabcdef","records":[)";
  for (int i = 0; i < 650000; ++i) undecodable += R"({"rev":1,"blob":"AAAA"},)";  // 14 MiB in all
  undecodable.back() = ']';
  undecodable += '}';
  const std::string push = "POST " + vault_path() +
                           "/push HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(undecodable.size()) +
                           "\r\n\r\n";

  struct Case {
    const char* name;
    std::function<std::unique_ptr<RequestFlood>()> flood;
  } cases[] = {
      {"wrong pairing codes, 8 connections of one address",
       [&] { return std::make_unique<RequestFlood>(port, loopback_addresses(1), 8, pairing, code, false); }},
      {"wrong pairing codes, 8 addresses of 8 connections",
       [&] { return std::make_unique<RequestFlood>(port, loopback_addresses(8, 1), 8, pairing, code, false); }},
      {"pairing bodies dripping at a byte a second from 99 addresses",
       [&] {
         return std::make_unique<RequestFlood>(port, loopback_addresses(99, 1), 1, drip, std::string(100, 'x'), true);
       }},
      {"four pushes of 650,000 undecodable records",
       [&] { return std::make_unique<RequestFlood>(port, loopback_addresses(4, 1), 1, push, undecodable, false); }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(serve_afresh()) << c.name;
    auto flood = c.flood();
    std::this_thread::sleep_for(500ms);  // the flood is under way
    int answered = 0;
    for (int i = 0; i < 10; ++i) {
      answered += hello_within(port, hello, "127.0.9.2", 1s);
      std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(answered, 10) << c.name;
  }

  // 200 silent connections of one address, each reopened as soon as it is dropped. The flood
  // reconnects from this very process as fast as it can: with fewer than four cores it takes the
  // server's share of the processor, and the case would measure the machine, not the server.
  cpu_set_t cpus;
  const bool enough_cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) >= 4;
  if (enough_cores) {
    ASSERT_TRUE(serve_afresh());
    SilentFlood flood(port, "127.0.0.1", 200);
    std::this_thread::sleep_for(300ms);
    // A few hellos in a hundred meet a full listen queue when it is short: ask often.
    int answered = 0;
    for (int i = 0; i < 300; ++i) {
      answered += hello_within(port, hello, "127.0.9.3", 1s);
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(answered, 300) << "200 silent connections reopened";
  }
}

TEST_F(Hostile, PairingRequestsAreBoundedPerAddressAndOversizedPushesRefused) {
  synchro::ServeOptions o;  // not serve_on, which shortens the pairing delay
  o.pairing_delay = 2s;
  o.host = "127.0.0.1";
  o.first_port = o.last_port = free_port();
  a_server = synchro::serve(a.dir.path(), o);
  ASSERT_TRUE(a_server);
  const std::string code = R"({"code":"000000"})";
  const std::string pairing =
      "POST /v1/jumeler HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(code.size()) + "\r\n\r\n" + code;
  // While one attempt of an address waits out its delay, the next one of that address is turned
  // away at once; another address still gets its own attempt.
  const int first = connect_loopback(a_server->port());
  ASSERT_TRUE(send_all(first, pairing));
  std::this_thread::sleep_for(300ms);
  auto second = raw(a_server->port(), pairing, 10s);
  EXPECT_EQ(second.status_line, "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(second.body, R"({"error":"busy"})");
  auto other = raw(a_server->port(), pairing, 10s, "127.0.0.5");
  EXPECT_EQ(other.status_line, "HTTP/1.1 403 Forbidden");
  const std::string answer = read_to_close(first, 10s);
  ::close(first);
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 403 Forbidden");

  // A push of more records than a batch holds is refused before any is opened.
  std::vector<Record> many;
  for (int i = 0; i < 201; ++i) many.push_back(Record{i + 1, "AAAA"});
  json::Writer w;
  w.begin_object();
  w.key("records");
  synchro::write_records(w, many);
  w.end_object();
  const std::string body = w.take();
  auto r = raw(a_server->port(), "POST " + vault_path() + "/push HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(r.status_line, "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(r.body, R"({"error":"body"})");
}

// ---- neighbours that lie in beacons, or crowd and hold a round ----

// Options of a device that only listens for beacons on `beacon_port` and runs a round when one
// asks for it.
synchro::NodeOptions listening_node(uint16_t beacon_port) {
  synchro::NodeOptions o;
  o.http.host = "127.0.0.1";
  o.http.first_port = o.http.last_port = free_port();
  o.beacon_address = "";
  o.beacon_port = beacon_port;
  o.tick = 50ms;
  o.beacon_every = 1h;
  o.round_every = 1h;
  return o;
}

// Sends, 40 times a second until destroyed, changed beacons naming `device` at a new closed
// port each time.
class BeaconSpoofer {
 public:
  BeaconSpoofer(const Vault& vault, std::string device, uint16_t to_port)
      : thread_([=, this] {
          auto sock = udp::Socket::bind("127.0.0.1", 0);
          synchro::Beacon b;
          b.b = vault.beacon_id();
          b.d = device;
          b.ch = true;
          while (running_) {
            b.p = free_port();
            (void)sock->send_to("127.0.0.1", to_port, b.serialize());
            ++sent;
            std::this_thread::sleep_for(25ms);
          }
        }) {}
  ~BeaconSpoofer() {
    running_ = false;
    thread_.join();
  }
  std::atomic<int> sent{0};

 private:
  std::atomic<bool> running_{true};
  std::thread thread_;
};

TEST_F(Hostile, SpoofedBeaconsNeverPointAKnownDeviceAway) {
  start_a();
  ASSERT_TRUE(a.store.put_note(store::Note::create("first", "", "")));
  const auto o = listening_node(free_port(SOCK_DGRAM));
  auto node = std::make_unique<synchro::Node>(synchro::Node::start(b.dir.path(), o));
  send_beacon_as(vault, a_id, a_server->port(), o.beacon_port);
  ASSERT_TRUE(eventually([&] { return node->state().peers[a_id].address == a_address(); }, 10s));

  // A neighbour that heard one beacon points the device at closed ports, 40 times a second.
  BeaconSpoofer spoofer(vault, a_id, o.beacon_port);
  ASSERT_TRUE(eventually([&] { return spoofer.sent > 20; }, 5s));
  for (int i = 0; i < 3; ++i) {
    auto note = store::Note::create("during the attack " + std::to_string(i), "", "");
    ASSERT_TRUE(a.store.put_note(note));
    send_beacon_as(vault, a_id, a_server->port(), o.beacon_port);
    EXPECT_TRUE(eventually([&] { return b.store.note(note.id).value_or(std::nullopt).has_value(); }, 10s)) << i;
  }
  const auto peer = node->state().peers.at(a_id);
  EXPECT_EQ(peer.address, a_address());
  EXPECT_LE(peer.others.size(), synchro::MAX_PEER_ADDRESSES);

  // Started again while the spoofer goes on, the device hears the spoofer first, and the real
  // device never speaks: the address it earned trust at before is still tried.
  node.reset();
  node = std::make_unique<synchro::Node>(synchro::Node::start(b.dir.path(), o));
  auto after = store::Note::create("after the restart", "", "");
  ASSERT_TRUE(a.store.put_note(after));
  EXPECT_TRUE(eventually([&] { return b.store.note(after.id).value_or(std::nullopt).has_value(); }, 10s));
  EXPECT_EQ(node->state().peers.at(a_id).address, a_address());
  node->stop();
}

TEST_F(Hostile, ACrowdOfSilentPeersWithIdsSortingFirstDelaysNoKnownDevice) {
  start_a();
  ASSERT_TRUE(a.store.put_note(store::Note::create("first", "", "")));
  const auto o = listening_node(free_port(SOCK_DGRAM));
  auto node = synchro::Node::start(b.dir.path(), o);
  send_beacon_as(vault, a_id, a_server->port(), o.beacon_port);
  ASSERT_TRUE(eventually([&] { return node.state().peers[a_id].address == a_address(); }, 10s));

  // 300 ports that take connections and never answer, announced with ids that sort first.
  auto crowd = announce_crowd(vault, 300, o.beacon_port);
  ASSERT_TRUE(eventually([&] { return node.state().peers.size() == 301; }, 5s));
  for (int i = 0; i < 2; ++i) {
    auto note = store::Note::create("among the crowd " + std::to_string(i), "", "");
    ASSERT_TRUE(a.store.put_note(note));
    send_beacon_as(vault, a_id, a_server->port(), o.beacon_port);
    EXPECT_TRUE(eventually([&] { return b.store.note(note.id).value_or(std::nullopt).has_value(); }, 10s)) << i;
  }
  // A round asks the known device and a bounded share of the crowd, and counts the one device
  // that answered.
  EXPECT_TRUE(eventually([&] { return node.status().rfind("ok 1 1 ", 0) == 0; }, 60s)) << node.status();
  const auto seen = node.state().peers;
  node.stop();
  synchro::RoundMemory memory;
  auto r = synchro::sync_round(b.store, synchro::round_peers(seen), memory);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->peers, 1 + synchro::RoundLimits{}.unknown_hellos);
  EXPECT_EQ(r->devices, 1u);
  EXPECT_EQ(synchro::round_status(*r, "10:00"), "ok 1 1 10:00");
}

// A new device, with nothing to send when it was first asked, answered for the vault: a crowd
// of silent peers heard afterwards holds back none of its later changes.
TEST_F(Hostile, ADeviceThatAnsweredOnceIsNotKeptBehindACrowd) {
  start_a();  // a holds nothing yet: its first pages carry no sealed record
  const auto o = listening_node(free_port(SOCK_DGRAM));
  auto node = synchro::Node::start(b.dir.path(), o);
  send_beacon_as(vault, a_id, a_server->port(), o.beacon_port);
  ASSERT_TRUE(eventually(
      [&] {
        auto peers = node.state().peers;
        return peers.contains(a_id) && !peers[a_id].others.empty() && peers[a_id].others[0].answered;
      },
      10s));
  EXPECT_EQ(node.state().peers[a_id].address, "");  // answered, not trusted

  auto crowd = announce_crowd(vault, 300, o.beacon_port);
  ASSERT_TRUE(eventually([&] { return node.state().peers.size() == 301; }, 5s));
  for (int i = 0; i < 2; ++i) {
    auto note = store::Note::create("a's first notes " + std::to_string(i), "", "");
    ASSERT_TRUE(a.store.put_note(note));
    send_beacon_as(vault, a_id, a_server->port(), o.beacon_port);
    EXPECT_TRUE(eventually([&] { return b.store.note(note.id).value_or(std::nullopt).has_value(); }, 10s)) << i;
  }
  node.stop();
}

// A peer that answers hello at once, then drips its changes: `chunk` bytes every `every`, until
// `quit`.
class DrippingPeer {
 public:
  DrippingPeer(const std::string& vault_path, std::string device, std::size_t chunk, std::chrono::milliseconds every) {
    peer.svr.Get(vault_path + "/hello", [device](const httplib::Request&, httplib::Response& res) {
      res.set_content(hello_json(device), "application/json");
    });
    peer.svr.Get(vault_path + "/changes", [=, this](const httplib::Request&, httplib::Response& res) {
      ++asked;
      res.set_chunked_content_provider("application/json", [=, this](std::size_t, httplib::DataSink& sink) {
        for (auto end = Clock::now() + every; Clock::now() < end && !quit;) std::this_thread::sleep_for(10ms);
        if (quit) return false;
        const std::string bytes(chunk, ' ');
        return sink.write(bytes.data(), bytes.size());
      });
    });
  }
  ~DrippingPeer() { quit = true; }
  std::atomic<int> asked{0};
  std::atomic<bool> quit{false};
  FakePeer peer;
};

TEST_F(Hostile, APeerThatDripsItsChangesIsCutAndNamed) {
  start_a();
  auto note = store::Note::create("from a", "", "");
  ASSERT_TRUE(a.store.put_note(note));
  DrippingPeer drip(vault_path(), "d1d1d1d1d1d1", 1, 300ms);
  ASSERT_TRUE(synchro::set_manual_peers(b.store, {drip.peer.address(), a_address()}));
  synchro::RoundLimits limits;
  limits.stall_limit = 1s;
  auto r = synchro::sync_round(b.store, {}, b.rounds, nullptr, limits);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->reached, 1u);
  EXPECT_EQ(r->stalled, std::vector<std::string>{drip.peer.address()});
  EXPECT_TRUE(*b.store.note(note.id));
  // Its hello named a device, but no page of changes ever came: the status counts a alone.
  EXPECT_EQ(synchro::round_status(*r, "10:00"), "ok 1 1 10:00");

  // The command line ends with the stall, not the round's deadline, and says which peer it was.
  Device c;
  ASSERT_TRUE(synchro::join(c.store, vault));
  ASSERT_TRUE(synchro::set_manual_peers(c.store, {drip.peer.address(), a_address()}));
  auto cli = testenv::run({testenv::moravel_exe(), "sync"}, "", {{"MORAVEL_DATA", c.dir.path().string()}}, 50);
  EXPECT_EQ(cli.status, 0) << cli.err;
  EXPECT_EQ(cli.out, "1 appareil(s) joint(s) sur 2, 1 changement(s) reçu(s)\n") << cli.err;
  EXPECT_NE(cli.err.find("moravel sync : " + drip.peer.address() + " abandonné"), std::string::npos) << cli.err;
  drip.quit = true;
}

TEST_F(Hostile, AChangeReachesAKnownDeviceWhileDrippingPeersHoldTheRound) {
  start_a();
  ASSERT_TRUE(a.store.put_note(store::Note::create("first", "", "")));
  const auto o = listening_node(free_port(SOCK_DGRAM));
  auto node = synchro::Node::start(b.dir.path(), o);
  send_beacon_as(vault, a_id, a_server->port(), o.beacon_port);
  ASSERT_TRUE(eventually([&] { return node.state().peers[a_id].address == a_address(); }, 10s));

  // Three peers drip fast enough never to count as stalled, and so hold their exchanges to the
  // round's deadline.
  std::vector<std::unique_ptr<DrippingPeer>> drips;
  for (int i = 0; i < 3; ++i) {
    drips.push_back(std::make_unique<DrippingPeer>(vault_path(), fmt::format("{:012d}", i), 8192, 100ms));
    send_beacon_as(vault, fmt::format("{:012d}", i), drips.back()->peer.bound, o.beacon_port);
  }
  ASSERT_TRUE(
      eventually([&] { return std::all_of(drips.begin(), drips.end(), [](auto& d) { return d->asked > 0; }); }, 10s));
  auto note = store::Note::create("while the round is held", "", "");
  ASSERT_TRUE(a.store.put_note(note));
  send_beacon_as(vault, a_id, a_server->port(), o.beacon_port);
  EXPECT_TRUE(eventually([&] { return b.store.note(note.id).value_or(std::nullopt).has_value(); }, 5s));
  for (auto& d : drips) d->quit = true;
  node.stop();
}

}  // namespace

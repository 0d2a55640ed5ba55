// Sync figures: the first full sync of 10,000 notes to an empty device over loopback, seal/open
// throughput next to bare AES-256-GCM, and the server and round under hostile neighbours (a
// connection flood, 64 bodies of 16 MiB, beacons that point at ports that never answer).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/udp.hpp"

#include "base/base64.hpp"
#include "store/store.hpp"
#include "sync/node.hpp"
#include "sync/peers.hpp"
#include "sync/round.hpp"
#include "sync/server.hpp"

namespace {

namespace fs = std::filesystem;

// mkdtemp fills in the six X's in place, so the template has to be a writable std::string. Each
// call makes a new folder, and a failure ends the process.
fs::path temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "moravel-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

// Keeps the benchmark off the real keychain and home.
void private_environment() {
  // The first call sets the environment for the whole process and later calls return at once, so
  // the benchmarks that call this share one home. Each of them does so before it opens a store or
  // starts a server.
  static bool done = false;
  if (done) return;
  done = true;
  const fs::path home = temp_dir();
  setenv("HOME", home.c_str(), 1);
  setenv("MORAVEL_KEYCHAIN", "file", 1);
  setenv("MORAVEL_NO_LINK", "1", 1);
}

// Device a is filled and served once. Each iteration then syncs a new, empty device b from it, and
// the setup of b stays between the pause and the resume of the timer.
void BM_FirstSyncOf10000Notes(benchmark::State& state) {
  private_environment();
  const fs::path a_dir = temp_dir();
  auto a = *store::Store::open(a_dir);
  const auto vault = synchro::Vault::generate();
  (void)synchro::join(a, vault);
  // Notes whose number divides by three get "work" as the last argument (0, 3, ... 9999, so 3,334
  // of them), the others an empty string.
  for (int i = 0; i < 10000; ++i) {
    auto n = store::Note::create(
        "Note " + std::to_string(i),
        "Some text of a typical note, with a #tag and a task:\n- [ ] call back " + std::to_string(i),
        i % 3 ? "" : "work");
    (void)a.put_note(n);
  }
  // The server may take a port anywhere in this range, so the address below is built from
  // server->port() and not from these numbers.
  synchro::ServeOptions o;
  o.host = "127.0.0.1";
  o.first_port = 47950;
  o.last_port = 47999;
  auto server = synchro::serve(a_dir, o);
  if (!server) {
    state.SkipWithError("no loopback port");
    return;
  }
  const std::string address = "127.0.0.1:" + std::to_string(server->port());
  for (auto _ : state) {
    // b needs a new folder each time: a store that already held the notes would have nothing left
    // to apply and would fail the count check below.
    state.PauseTiming();
    const fs::path b_dir = temp_dir();
    auto b = *store::Store::open(b_dir);
    (void)synchro::join(b, vault);
    synchro::RoundMemory rounds;
    state.ResumeTiming();
    // b drives the round and a only answers, so `applied` counts the notes that arrived in b.
    // `rounds` is also new, so nothing carries over from the previous iteration.
    auto counts = synchro::sync_round(b, {{address}}, rounds);
    state.PauseTiming();
    if (!counts || counts->applied != 10000) state.SkipWithError("sync did not apply every note");
    fs::remove_all(b_dir);
    state.ResumeTiming();
  }
  // kIsRate divides the total by the elapsed time: 3 iterations that take 6 s together give 30,000
  // / 6 = 5,000 notes per second.
  state.counters["notes/s"] = benchmark::Counter(10000.0 * state.iterations(), benchmark::Counter::kIsRate);
  // The server works on a_dir, so it stops before the folder is removed.
  server->stop();
  fs::remove_all(a_dir);
}
// Real time is needed because this thread mostly waits on the loopback socket, and waiting adds
// nothing to its CPU time.
BENCHMARK(BM_FirstSyncOf10000Notes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Random binary data, which may hold NUL bytes: the string's length marks its end, not a
// terminator. The size must fit an int, as RAND_bytes takes one.
std::string payload(std::size_t n) {
  std::string s(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(s.data()), static_cast<int>(n));
  return s;
}

void BM_Seal(benchmark::State& state) {
  const auto vault = synchro::Vault::generate();
  const std::string p = payload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(vault.seal(p));
  // The rate counts plaintext bytes, not the longer sealed text, so it can be set beside the bare
  // cipher's figure for the same argument.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Seal)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

void BM_Open(benchmark::State& state) {
  const auto vault = synchro::Vault::generate();
  // Sealed once, outside the timed loop; each iteration opens this same blob.
  const std::string blob = *vault.seal(payload(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(vault.open(blob));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Open)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

// Bare AES-256-GCM encryption of the same sizes: what sealing costs without the nonce draw,
// the key derivation and the Base64 text.
void BM_RawAes256Gcm(benchmark::State& state) {
  const std::string p = payload(static_cast<std::size_t>(state.range(0)));
  // Twelve bytes is the default GCM nonce length in OpenSSL, so no call is needed to set it. The
  // tag has its full 16 bytes.
  unsigned char key[32], iv[12], tag[16];
  RAND_bytes(key, sizeof key);
  RAND_bytes(iv, sizeof iv);
  // GCM does not pad, so the ciphertext is exactly as long as the plaintext and this buffer needs
  // no spare room.
  std::string out(p.size(), '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int len = 0;
    // The context is allocated once but initialised again for each message, so the key setup is
    // part of the measured time.
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(p.data()), static_cast<int>(p.size()));
    // For GCM this writes no more bytes but completes the tag, so it has to come before the tag is
    // read.
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RawAes256Gcm)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

// Bare AES-256-GCM decryption with tag check: what opening costs without Base64.
void BM_RawAes256GcmOpen(benchmark::State& state) {
  const std::string p = payload(static_cast<std::size_t>(state.range(0)));
  unsigned char key[32], iv[12], tag[16];
  RAND_bytes(key, sizeof key);
  RAND_bytes(iv, sizeof iv);
  std::string sealed(p.size(), '\0'), out(p.size(), '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  // One encryption before the loop yields the ciphertext and the tag that every iteration then
  // decrypts and checks.
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(sealed.data()), &len,
                    reinterpret_cast<const unsigned char*>(p.data()), static_cast<int>(p.size()));
  EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(sealed.data()) + len, &len);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
  for (auto _ : state) {
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key, iv);
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                      reinterpret_cast<const unsigned char*>(sealed.data()), static_cast<int>(sealed.size()));
    // The expected tag must be set before the final call, which compares it and returns 1 only on
    // a match. Until then the bytes in `out` are not authenticated.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag);
    if (EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len) != 1)
      state.SkipWithError("tag");
    benchmark::DoNotOptimize(out.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RawAes256GcmOpen)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20);

// The Base64 text of blobs, alone: bytes of binary data per second.
void BM_Base64Encode(benchmark::State& state) {
  const std::string p = payload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(base64::encode(p));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64Encode)->Arg(64 << 10)->Arg(1 << 20);

void BM_Base64Decode(benchmark::State& state) {
  const std::string text = base64::encode(payload(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(base64::decode(text));
  // Counted by the decoded size and not by the text read, to match the encoder: 64 KiB of binary
  // is about 87,000 characters of Base64.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Base64Decode)->Arg(64 << 10)->Arg(1 << 20);

// ---- hostile neighbours ----

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A TCP connection to 127.0.0.1:port from the given loopback address; -1 on failure.
int connect_from(const char* from, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in src{};
  src.sin_family = AF_INET;
  ::inet_pton(AF_INET, from, &src.sin_addr);
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(port);
  dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding before connecting is what fixes the source address. If either call fails the
  // descriptor is closed here, so the caller owns one only when the result is not negative.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One GET from `from`: true when a status line "HTTP/1.1 200" came back within `limit`.
bool probe_hello(const char* from, uint16_t port, const std::string& path, std::chrono::milliseconds limit) {
  const int fd = connect_from(from, port);
  if (fd < 0) return false;
  const std::string ask = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
  std::string got;
  if (::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size())) {
    // Twelve bytes are enough to hold "HTTP/1.1 200", and they may come in pieces. The limit runs
    // from the end of the send, and the 20 ms poll bounds how far the wait can overrun it.
    for (const auto end = SteadyClock::now() + limit; SteadyClock::now() < end && got.size() < 12;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[256];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return got.rfind("HTTP/1.1 200", 0) == 0;
}

std::string vm_status(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return line;
  return {};
}

// The kernel gives these fields in kB: "VmRSS:   204800 kB" becomes 200.0. stod stops at the space
// before the unit, and a field that is not found gives 0.
double vm_mib(const char* field) {
  const std::string line = vm_status(field);
  const std::size_t digits = line.find_first_of("0123456789");
  return digits == std::string::npos ? 0.0 : std::stod(line.substr(digits)) / 1024.0;
}

// `dir` must stay declared before `store`, because members are initialised in that order and the
// store opens the folder. Removing the folder is left to the user of the struct.
struct HostileDevice {
  fs::path dir = temp_dir();
  store::Store store = *store::Store::open(dir);
};

// A device of a new vault with its server on loopback, as the benchmarks below attack it.
struct ServedDevice : HostileDevice {
  synchro::Vault vault = synchro::Vault::generate();
  std::unique_ptr<synchro::HttpServer> server;
  ServedDevice() {
    (void)synchro::join(store, vault);
    synchro::ServeOptions o;
    o.host = "127.0.0.1";
    o.first_port = 47950;
    o.last_port = 47999;
    server = synchro::serve(dir, o);
  }
  // This body runs before the members are destroyed: the server is stopped first, then its folder
  // goes. `server` is null when serving failed, which the benchmarks check before they use it.
  ~ServedDevice() {
    if (server) server->stop();
    fs::remove_all(dir);
  }
};

// Hello probes from 127.0.0.2 while 127.0.0.1 holds 200 connections and reopens each one the
// server drops. Kind 0: connections that send nothing; 1: heads dripping a byte every 100 ms;
// 2: push heads announcing 16 MiB, then bodies dripping a byte every 100 ms.
void BM_HelloFromASecondAddressUnder200FloodConnections(benchmark::State& state) {
  private_environment();
  ServedDevice a;
  if (!a.server) return state.SkipWithError("no loopback port");
  const auto& vault = a.vault;
  const uint16_t port = a.server->port();
  const std::string vault_path = "/v1/" + vault.vault_id();
  const int kind = static_cast<int>(state.range(0));
  // Kind 1 leaves the head without its closing blank line, so each dripped byte lengthens the
  // X-Drip value. Kind 2 ends the head, so each byte counts towards the body; at ten a second, 16
  // MiB would take some 19 days.
  const std::string opening =
      kind == 1   ? std::string("GET ") + vault_path + "/hello HTTP/1.1\r\nX-Drip: "
      : kind == 2 ? "POST " + vault_path + "/push HTTP/1.1\r\nHost: x\r\nContent-Length: 16777216\r\n\r\n"
                  : std::string();

  std::atomic<bool> flooding{true};
  std::thread flooder([&] {
    // -1 marks a free slot, which the next pass opens again. One thread walks the 200 slots, and a
    // new connection gets its first dripped byte one pass after its opening.
    std::vector<int> fds(200, -1);
    while (flooding) {
      for (int& fd : fds) {
        if (fd < 0) {
          fd = connect_from("127.0.0.1", port);
          if (fd >= 0 && !opening.empty()) (void)::send(fd, opening.data(), opening.size(), MSG_NOSIGNAL);
          continue;
        }
        pollfd p{fd, POLLIN, 0};
        char buf[512];
        // The zero timeout keeps one quiet connection from holding up the others. A readable
        // socket that yields no data was closed or reset by the server.
        if (::poll(&p, 1, 0) > 0 && ::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) {
          ::close(fd);
          fd = -1;
        } else if (kind != 0 && ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
          ::close(fd);
          fd = -1;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  });
  // Gives the flood time to fill its slots before the first probe.
  std::this_thread::sleep_for(1s);

  int answered = 0, asked = 0;
  double slowest_ms = 0;
  for (auto _ : state) {
    for (int i = 0; i < 40; ++i) {
      const auto start = SteadyClock::now();
      const bool ok = probe_hello("127.0.0.2", port, vault_path + "/hello", 5s);
      const double ms = std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
      ++asked;
      if (ok) {
        // Only answered probes count for the slowest time; the others lower the share, so 38
        // answers out of 40 give 0.95.
        ++answered;
        slowest_ms = std::max(slowest_ms, ms);
      }
      std::this_thread::sleep_for(100ms);
    }
  }
  // The flooder uses this function's locals by reference, so it must be told to end and be joined
  // before they go away.
  flooding = false;
  flooder.join();
  state.counters["answered_share"] = asked ? static_cast<double>(answered) / asked : 0.0;
  state.counters["slowest_answer_ms"] = slowest_ms;
}
BENCHMARK(BM_HelloFromASecondAddressUnder200FloodConnections)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The process's peak memory while 64 clients, each from an address of its own, post a 16 MiB
// body at once. Path 0: "/nothing"; 1: the vault's push path (a body that is not JSON, so
// nothing is applied).
void BM_PeakMemoryUnder64BodiesOf16MiB(benchmark::State& state) {
  private_environment();
  ServedDevice a;
  if (!a.server) return state.SkipWithError("no loopback port");
  const auto& vault = a.vault;
  const uint16_t port = a.server->port();
  const std::string path = state.range(0) == 0 ? "/nothing" : "/v1/" + vault.vault_id() + "/push";
  // The clients run in the measured process, so they share this one read-only body. A copy for
  // each would add 1 GiB to the peak; this one is already in the `before` figure.
  const std::string body(16u << 20, 'x');
  const std::string head =
      "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  std::atomic<int> statuses_ok{0};
  double before = 0, peak = 0;
  for (auto _ : state) {
    // Writing 5 to clear_refs starts the high-water mark afresh.
    std::ofstream("/proc/self/clear_refs") << "5";
    before = vm_mib("VmRSS:");
    std::vector<std::thread> clients;
    for (int i = 0; i < 64; ++i)
      clients.emplace_back([&, i] {
        const int fd = connect_from(("127.0.1." + std::to_string(i + 1)).c_str(), port);
        if (fd < 0) return;
        // A server that answers without reading the body stops taking it: give up sending then.
        const timeval ten_s{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &ten_s, sizeof ten_s);
        (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        std::string_view rest = body;
        // send may take only part of the data, so the view shrinks by what was accepted. An error
        // or the 10 s timeout ends the upload, and the client still looks for an answer.
        while (!rest.empty()) {
          const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
          if (n <= 0) break;
          rest.remove_prefix(static_cast<std::size_t>(n));
        }
        char buf[256];
        pollfd p{fd, POLLIN, 0};
        // "HTTP/1.1 " is nine characters, so a longer reply has reached its status code. Any
        // status counts as an answer, not only 200.
        if (::poll(&p, 1, 120000) > 0 && ::recv(fd, buf, sizeof buf, 0) > 9) ++statuses_ok;
        ::close(fd);
      });
    for (auto& t : clients) t.join();
    // VmHWM is the highest resident size since the reset above, so it still shows the peak after
    // the clients have finished.
    peak = vm_mib("VmHWM:");
  }
  state.counters["rss_before_MiB"] = before;
  state.counters["peak_MiB"] = peak;
  state.counters["answered"] = statuses_ok.load();
}
BENCHMARK(BM_PeakMemoryUnder64BodiesOf16MiB)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Two nodes with the usual timings; beacons on loopback. Once b has reached a, three beacons of
// b's vault point b at ports that accept connections and never answer; then a writes a note and
// announces it. The time until the note is in b's store.
void BM_NoteReachesThePeerPastThreeTarpitBeacons(benchmark::State& state) {
  private_environment();
  HostileDevice a, b;
  const auto vault = synchro::Vault::generate();
  (void)synchro::join(a.store, vault);
  (void)synchro::join(b.store, vault);
  // Port 0 lets the kernel choose: this socket only sends, so its own number does not matter.
  auto beacon_sock = udp::Socket::bind("127.0.0.1", 0);
  if (!beacon_sock) return state.SkipWithError("no UDP socket");
  const uint16_t b_beacons = 47940;
  synchro::NodeOptions oa;
  oa.http.host = "127.0.0.1";
  oa.http.first_port = 47950;
  oa.http.last_port = 47999;
  oa.beacon_address = "127.0.0.1";
  oa.beacon_port = b_beacons;
  // Only b listens for beacons, so the false ones sent to this port concern b alone.
  oa.listen_beacons = false;
  synchro::NodeOptions ob = oa;
  ob.beacon_address = "";
  ob.listen_beacons = true;
  auto node_a = synchro::Node::start(a.dir, oa);
  auto node_b = synchro::Node::start(b.dir, ob);

  std::vector<int> tarpits;
  std::vector<std::string> tarpit_beacons;
  for (int i = 0; i < 3; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 16);  // the kernel accepts; nobody ever answers
    // The sockets were bound to port 0, so the kernel's choice has to be read back before it can
    // go into a beacon.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    tarpits.push_back(fd);
    synchro::Beacon beacon;
    beacon.b = vault.beacon_id();
    beacon.d = "00000000000" + std::to_string(i);  // listed before the real device
    beacon.p = ntohs(addr.sin_port);
    beacon.ch = true;
    tarpit_beacons.push_back(beacon.serialize());
  }
  // True only when the read succeeded and the note exists; a failed read counts as not there yet,
  // and the loops below ask again.
  auto has = [&](const std::string& id) {
    auto n = b.store.note(id);
    return n && *n;
  };
  double seconds = 0;
  for (auto _ : state) {
    // This first note proves that the two nodes have met, so the later wait measures the effect of
    // the false peers and not the discovery.
    auto first = store::Note::create("first", "", "");
    (void)a.store.put_note(first);
    node_a.changed(a.store);
    for (auto end = SteadyClock::now() + 60s; SteadyClock::now() < end && !has(first.id);)
      std::this_thread::sleep_for(20ms);
    if (!has(first.id)) return state.SkipWithError("the two nodes never met");
    for (const auto& beacon : tarpit_beacons) (void)beacon_sock->send_to("127.0.0.1", b_beacons, beacon);
    std::this_thread::sleep_for(1s);  // b's round is under way with the three false peers in it
    auto later = store::Note::create("later", "", "");
    // The clock starts before the write, so the figure includes a's own save. The 20 ms polling
    // sets its resolution.
    const auto start = SteadyClock::now();
    (void)a.store.put_note(later);
    node_a.changed(a.store);
    for (auto end = SteadyClock::now() + 400s; SteadyClock::now() < end && !has(later.id);)
      std::this_thread::sleep_for(20ms);
    seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    if (!has(later.id)) state.SkipWithError("the note never arrived");
  }
  // The iteration's own time also holds the first meeting and the one-second pause, so this
  // counter is the figure to read.
  state.counters["note_s"] = seconds;
  // The listening sockets stay open until the measurement is over: once closed, connections to
  // them would be refused at once instead of hanging.
  for (int fd : tarpits) ::close(fd);
  node_a.stop();
  node_b.stop();
  fs::remove_all(a.dir);
  fs::remove_all(b.dir);
}
BENCHMARK(BM_NoteReachesThePeerPastThreeTarpitBeacons)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

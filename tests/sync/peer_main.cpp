// A sync device in its own process, for the sync tests.
//
//   sync_peer node DIR FIRST_PORT LAST_PORT TICK_MS ROUND_MS BEACON_ADDR BEACON_PORT BEACON_EVERY_MS
//     Runs a node on DIR (BEACON_ADDR "-" sends no beacons and listens for none), prints
//     "port N" once it listens and runs until its standard input ends.
//   sync_peer round DIR
//     Runs a node on DIR (no beacons) until its first round ends, then prints "status {status}"
//     (exit 0; exit 1 when no round ended within a minute).
//   sync_peer netns DIR
//     Meant to run inside a fresh network namespace: brings up lo with a broadcast route, runs two
//     nodes with the default ports and beacons, and prints "ok" once they found each other by
//     beacon and exchanged notes both ways (exit 0), "skip ..." (exit 77) when the namespace
//     cannot be set up, else a failure line (exit 1).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "store/store.hpp"
#include "sync/node.hpp"
#include "sync/peers.hpp"

namespace {

using namespace std::chrono_literals;

int run_node(char** argv) {
  synchro::NodeOptions o;
  o.http.host = "127.0.0.1";
  o.http.first_port = static_cast<uint16_t>(std::stoi(argv[3]));
  o.http.last_port = static_cast<uint16_t>(std::stoi(argv[4]));
  o.tick = std::chrono::milliseconds(std::stoi(argv[5]));
  o.round_every = std::chrono::milliseconds(std::stoi(argv[6]));
  std::string addr = argv[7];
  o.beacon_address = addr == "-" ? "" : addr;
  o.listen_beacons = addr != "-";
  o.beacon_port = static_cast<uint16_t>(std::stoi(argv[8]));
  o.beacon_every = std::chrono::milliseconds(std::stoi(argv[9]));
  auto node = synchro::Node::start(argv[2], o);
  std::printf("port %u\n", static_cast<unsigned>(node.state().http_port));
  std::fflush(stdout);
  char buf[256];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  node.stop();
  return 0;
}

int run_round(const std::string& dir) {
  synchro::NodeOptions o;
  o.http.host = "127.0.0.1";
  o.http.first_port = o.http.last_port = 0;  // a port of the system's choice: nobody calls it
  o.beacon_address = "";
  o.listen_beacons = false;
  o.tick = 50ms;
  auto node = synchro::Node::start(dir, o);
  for (auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
    if (std::string status = node.status(); !status.empty()) {
      std::printf("status %s\n", status.c_str());
      node.stop();
      return 0;
    }
    std::this_thread::sleep_for(50ms);
  }
  std::printf("no round\n");
  return 1;
}

bool has_note(store::Store& s, const std::string& id) {
  auto n = s.note(id);
  return n && *n;
}

int run_netns(const std::string& dir) {
  auto up = process::run({"ip", "link", "set", "lo", "up"}, 10s);
  auto route = process::run(
      {"ip", "route", "add", "broadcast", "255.255.255.255", "dev", "lo", "table", "local", "src", "127.0.0.1"}, 10s);
  if (!up || up->status != 0 || !route || route->status != 0) {
    std::printf("skip cannot set up loopback broadcast in the namespace\n");
    return 77;
  }
  auto a = store::Store::open(dir + "/a");
  auto b = store::Store::open(dir + "/b");
  if (!a || !b) {
    std::printf("fail store\n");
    return 1;
  }
  const auto vault = synchro::Vault::generate();
  if (!synchro::join(*a, vault) || !synchro::join(*b, vault)) {
    std::printf("fail join\n");
    return 1;
  }
  auto na = store::Note::create("from a", "body a", "");
  auto nb = store::Note::create("from b", "body b", "");
  (void)a->put_note(na);
  (void)b->put_note(nb);

  // Default ports, broadcast address and beacon port; short tick and beacon period, and no
  // periodic round, so only beacons can bring the two together.
  synchro::NodeOptions o;
  o.tick = 100ms;
  o.beacon_every = 300ms;
  o.round_every = std::chrono::hours(1);
  auto node_a = synchro::Node::start(dir + "/a", o);
  auto node_b = synchro::Node::start(dir + "/b", o);

  auto wait_for = [](auto pred) {
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
      if (pred()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  };
  if (!wait_for([&] { return has_note(*a, nb.id) && has_note(*b, na.id); })) {
    std::printf("fail no exchange: a=%s b=%s peers a=%zu b=%zu\n", node_a.status().c_str(), node_b.status().c_str(),
                node_a.state().peers.size(), node_b.state().peers.size());
    return 1;
  }
  // A changed beacon brings a new note over at once, without waiting for a periodic round.
  auto later = store::Note::create("later", "after the first exchange", "");
  (void)a->put_note(later);
  node_a.changed(*a);
  if (!wait_for([&] { return has_note(*b, later.id); })) {
    std::printf("fail changed beacon did not bring the note\n");
    return 1;
  }
  const auto peers = node_b.state().peers;
  std::printf("ok peers=%zu status=%s\n", peers.size(), node_b.status().c_str());
  node_a.stop();
  node_b.stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "node" && argc == 10) return run_node(argv);
  if (mode == "round" && argc == 3) return run_round(argv[2]);
  if (mode == "netns" && argc == 3) return run_netns(argv[2]);
  std::fprintf(
      stderr,
      "usage: sync_peer node DIR FIRST LAST TICK ROUND BEACON_ADDR BEACON_PORT BEACON_EVERY | round DIR | netns DIR\n");
  return 2;
}

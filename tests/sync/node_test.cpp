// The sync node in this process: its beacons, its listener and its status, on loopback only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <thread>

#include "store/store.hpp"
#include "sync/node.hpp"
#include "sync/peers.hpp"
#include "sync/server.hpp"
#include "sync/support.hpp"
#include "testenv.hpp"
#include "platform/udp.hpp"

namespace {

using namespace std::chrono_literals;

using sync_test::free_port;

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

synchro::NodeOptions loopback_options(uint16_t beacon_port, bool listen) {
  synchro::NodeOptions o;
  o.http.host = "127.0.0.1";
  o.http.first_port = o.http.last_port = free_port(SOCK_STREAM);
  o.beacon_address = "127.0.0.1";
  o.beacon_port = beacon_port;
  o.listen_beacons = listen;
  o.tick = 20ms;
  o.beacon_every = 1h;  // one periodic beacon, at the first tick with a vault
  o.round_every = 1h;   // rounds only when asked for
  o.peer_ttl = 500ms;
  return o;
}

TEST(Node, AnnouncesItselfOnlyWithAVault) {
  testenv::Sandbox sandbox;
  auto store = *store::Store::open(sandbox.data());
  auto inbox = *udp::Socket::bind("127.0.0.1", free_port(SOCK_DGRAM));
  auto node = synchro::Node::start(sandbox.data(), loopback_options(inbox.local_port(), false));
  auto next_beacon = [&](std::chrono::milliseconds wait) -> std::optional<synchro::Beacon> {
    auto got = inbox.receive(1024, wait);
    if (!got || !*got) return std::nullopt;
    return synchro::Beacon::parse((*got)->data);
  };

  node.changed(store);
  EXPECT_FALSE(next_beacon(300ms));
  EXPECT_EQ(node.status(), "");

  const auto vault = synchro::Vault::generate();
  ASSERT_TRUE(synchro::join(store, vault));
  auto periodic = next_beacon(5s);
  ASSERT_TRUE(periodic);
  EXPECT_EQ(periodic->c, "moravel1");
  EXPECT_EQ(periodic->b, vault.beacon_id());
  EXPECT_EQ(periodic->d, synchro::device_id(store));
  EXPECT_EQ(periodic->p, node.state().http_port);
  EXPECT_FALSE(periodic->ch);
  EXPECT_TRUE(eventually([&] { return node.status() == "searching"; }));

  node.changed(store);
  auto changed = next_beacon(3s);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(changed->ch);

  ASSERT_TRUE(synchro::leave(store));
  EXPECT_TRUE(eventually([&] { return node.status().empty(); }));
  node.stop();
}

TEST(Node, HearsPeersOfItsVaultAndForgetsSilentOnes) {
  testenv::Sandbox sandbox;
  auto store = *store::Store::open(sandbox.data());
  const auto vault = synchro::Vault::generate();
  ASSERT_TRUE(synchro::join(store, vault));
  const std::string me = synchro::device_id(store);
  const uint16_t port = free_port(SOCK_DGRAM);
  auto node = synchro::Node::start(sandbox.data(), loopback_options(port, true));
  ASSERT_TRUE(eventually([&] { return node.status() == "searching"; }));
  auto sender = *udp::Socket::bind("127.0.0.1", 0);
  auto send = [&](const std::string& c, const std::string& b, const std::string& d, const std::string& rest) {
    ASSERT_TRUE(
        sender.send_to("127.0.0.1", port, R"({"c":")" + c + R"(","b":")" + b + R"(","d":")" + d + R"(")" + rest + "}"));
  };
  const std::string bid = vault.beacon_id();
  send("moravel1", bid, me, R"(,"p":1)");                                           // itself
  send("moravel1", synchro::Vault::generate().beacon_id(), "other1", R"(,"p":1)");  // another vault
  send("other", bid, "other2", R"(,"p":1)");                                        // another program
  send("moravel1", bid, "other3", "");                                              // no port
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(node.state().peers.empty());
  EXPECT_EQ(node.status(), "searching");

  // A new peer asks for a round at once; its address is the sender's IP and announced port.
  const uint16_t nobody = free_port(SOCK_STREAM);
  send("moravel1", bid, "peer01", R"(,"p":)" + std::to_string(nobody));
  ASSERT_TRUE(eventually([&] {
    auto seen = node.state().peers;
    return seen.contains("peer01") && !seen.at("peer01").others.empty() &&
           seen.at("peer01").others[0].last_asked != synchro::Clock::time_point{};
  }));
  // Nobody answered there: no device counts.
  EXPECT_EQ(node.status(), "searching");
  auto peers = node.state().peers;
  ASSERT_EQ(peers.size(), 1u);
  // An address that never answered with sealed changes is only a candidate.
  EXPECT_EQ(peers.at("peer01").address, "");
  ASSERT_EQ(peers.at("peer01").others.size(), 1u);
  EXPECT_EQ(peers.at("peer01").others[0].address, "127.0.0.1:" + std::to_string(nobody));
  // Silent peers are forgotten.
  EXPECT_TRUE(eventually([&] { return node.state().peers.empty(); }));
  node.stop();
}

// The status counts the devices that answered for the vault, each once: not the addresses that
// beacons announced for nobody. A device that answered, even with nothing to send yet, is known
// from then on (asked with the trusted addresses, before those only heard of), after a start too.
TEST(Node, OnlyDevicesThatAnsweredCountAndTheyAreKnownFromThenOn) {
  testenv::Sandbox sandbox;
  testenv::TempDir other_dir;
  auto store = *store::Store::open(sandbox.data());
  auto other = *store::Store::open(other_dir.path());
  const auto vault = synchro::Vault::generate();
  ASSERT_TRUE(synchro::join(store, vault));
  ASSERT_TRUE(synchro::join(other, vault));
  synchro::ServeOptions so;
  so.host = "127.0.0.1";
  so.first_port = so.last_port = free_port(SOCK_STREAM);
  auto server = synchro::serve(other_dir.path(), so);
  ASSERT_TRUE(server);
  const uint16_t port = free_port(SOCK_DGRAM);
  auto node = synchro::Node::start(sandbox.data(), loopback_options(port, true));
  ASSERT_TRUE(eventually([&] { return node.status() == "searching"; }));
  auto sender = *udp::Socket::bind("127.0.0.1", 0);
  auto announce = [&](const std::string& device, uint16_t p) {
    synchro::Beacon b;
    b.b = vault.beacon_id();
    b.d = device;
    b.p = p;
    ASSERT_TRUE(sender.send_to("127.0.0.1", port, b.serialize()));
  };
  // Two spoofed devices at ports where nobody answers, and the real one.
  announce("f00000000001", free_port(SOCK_STREAM));
  announce("f00000000002", free_port(SOCK_STREAM));
  announce(synchro::device_id(other), server->port());
  ASSERT_TRUE(eventually([&] { return node.status().rfind("ok 1 1 ", 0) == 0; })) << node.status();
  const std::string when = node.status().substr(7);
  ASSERT_EQ(when.size(), 5u);
  EXPECT_EQ(when[2], ':');
  const std::string real = "127.0.0.1:" + std::to_string(server->port());
  const auto known = synchro::round_peers(node.state().peers).known;
  EXPECT_EQ(known, std::vector<std::string>{real});
  EXPECT_EQ(store.meta("sync_answered:" + synchro::device_id(other)), real);
  // The real device gone: the spoofed ones still count for nothing.
  server->stop();
  node.sync_now();
  EXPECT_TRUE(eventually([&] { return node.status() == "searching"; })) << node.status();
  node.stop();
}

// ---- the addresses kept for a device ----

TEST(PeerAddresses, ABeaconNeverReplacesTheTrustedAddressAndOthersAreBounded) {
  const auto t0 = synchro::Clock::now();
  synchro::PeerSeen peer;
  EXPECT_TRUE(synchro::hear_address(peer, "10.0.0.2:47910", t0));
  synchro::trust_address(peer, "10.0.0.2:47910", t0);
  EXPECT_TRUE(peer.others.empty());

  // A neighbour announces the device at many ports: they are kept beside the trusted address,
  // at most MAX_PEER_ADDRESSES, the newest in place of the oldest.
  for (int i = 0; i < 40; ++i) synchro::hear_address(peer, "10.0.0.66:" + std::to_string(1000 + i), t0 + 1s * i);
  EXPECT_EQ(peer.address, "10.0.0.2:47910");
  ASSERT_EQ(peer.others.size(), synchro::MAX_PEER_ADDRESSES);
  EXPECT_EQ(peer.others.back().address, "10.0.0.66:1039");
  EXPECT_EQ(peer.others.front().address, "10.0.0.66:1036");

  // Hearing a kept address again refreshes it instead of adding it.
  EXPECT_FALSE(synchro::hear_address(peer, "10.0.0.2:47910", t0 + 50s));
  EXPECT_EQ(peer.last_heard, t0 + 50s);
  EXPECT_FALSE(synchro::hear_address(peer, "10.0.0.66:1036", t0 + 50s));
  EXPECT_EQ(peer.others.size(), synchro::MAX_PEER_ADDRESSES);

  // An address from another IP takes the place of one from the IP that holds the most, and no
  // flood from that IP pushes it out again.
  synchro::hear_address(peer, "10.0.0.3:47911", t0 + 51s);
  for (int i = 0; i < 40; ++i) synchro::hear_address(peer, "10.0.0.66:" + std::to_string(2000 + i), t0 + 60s + 1s * i);
  EXPECT_EQ(std::count_if(peer.others.begin(), peer.others.end(),
                          [](const synchro::PeerAddress& a) { return a.address == "10.0.0.3:47911"; }),
            1);

  // Only an address that completed a sealed exchange takes the trusted place.
  synchro::trust_address(peer, "10.0.0.3:47911", t0 + 100s);
  EXPECT_EQ(peer.address, "10.0.0.3:47911");
  EXPECT_EQ(peer.others.size(), synchro::MAX_PEER_ADDRESSES - 1);
}

TEST(PeerAddresses, SilentAddressesAreForgottenAndTheCrowdTakesTurns) {
  const auto t0 = synchro::Clock::now();
  std::map<std::string, synchro::PeerSeen> peers;
  synchro::trust_address(peers["aaaaaaaaaaaa"], "127.0.0.1:1", t0);
  synchro::hear_address(peers["aaaaaaaaaaaa"], "127.0.0.1:2", t0 + 30s);
  synchro::hear_address(peers["000000000001"], "127.0.0.1:3", t0 + 10s);
  synchro::hear_address(peers["000000000002"], "127.0.0.1:4", t0 + 20s);
  peers["000000000001"].others[0].last_asked = t0 + 40s;

  // Trusted addresses first; then those never asked, the first heard first; then the asked ones.
  auto r = synchro::round_peers(peers);
  EXPECT_EQ(r.known, std::vector<std::string>{"127.0.0.1:1"});
  EXPECT_EQ(r.unknown, (std::vector<std::string>{"127.0.0.1:4", "127.0.0.1:2", "127.0.0.1:3"}));

  synchro::prune_stale_peers(peers, t0 + 65s, 60s);
  ASSERT_EQ(peers.size(), 3u);
  EXPECT_EQ(peers["aaaaaaaaaaaa"].address, "");  // the trusted address fell silent, the other did not
  EXPECT_EQ(peers["aaaaaaaaaaaa"].others.size(), 1u);
  synchro::prune_stale_peers(peers, t0 + 85s, 60s);
  EXPECT_EQ(peers.size(), 1u);
  synchro::prune_stale_peers(peers, t0 + 95s, 60s);
  EXPECT_TRUE(peers.empty());
}

}  // namespace

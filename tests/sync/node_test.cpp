// The sync node in this process: its beacons, its listener and its status, on loopback only.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "store/store.hpp"
#include "sync/sync.hpp"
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
  ASSERT_TRUE(eventually([&] { return node.status().rfind("ok 0 1 ", 0) == 0; }));
  auto peers = node.state().peers;
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(peers.at("peer01").address, "127.0.0.1:" + std::to_string(nobody));
  const std::string when = node.status().substr(7);
  ASSERT_EQ(when.size(), 5u);
  EXPECT_EQ(when[2], ':');
  // Silent peers are forgotten.
  EXPECT_TRUE(eventually([&] { return node.state().peers.empty(); }));
  node.stop();
}

}  // namespace

#pragma once
// The sync node: the HTTP server, the beacon listener and the sync loop, each on a thread of its
// own, sharing one state that the interface reads.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "sync/round.hpp"
#include "sync/server.hpp"

namespace store {
class Store;
}
namespace udp {
class Socket;
}

namespace synchro {

inline constexpr uint16_t BEACON_PORT = 47900;
inline constexpr const char* BEACON_TAG = "moravel1";

// One device's UDP announcement.
struct Beacon {
  std::string c = BEACON_TAG;
  std::string b;    // beacon id of the vault
  std::string d;    // device id
  uint16_t p = 0;   // HTTP port
  bool ch = false;  // sent because of a local change

  std::string serialize() const;
  // "c", "b", "d" (texts) and "p" (0 to 65535) required; "ch" false when absent.
  static std::optional<Beacon> parse(std::string_view bytes);
};

using Clock = std::chrono::steady_clock;

// One address announced for a device.
struct PeerAddress {
  std::string address;  // "ip:port"
  Clock::time_point first_heard;
  Clock::time_point last_heard;
  Clock::time_point last_asked{};  // the clock's epoch until a round asked it
  // A hello named the device there and a page of changes followed: the device answered for the
  // vault, without a sealed record yet (a device with nothing to send). Asked with the known
  // addresses, not among the crowd of those only heard of.
  bool answered = false;
};

// Addresses announced for a device that did not complete a sealed exchange, kept beside the
// trusted one; a newcomer past the bound takes the place of the one heard longest ago among
// those from its own IP, else from the IP that holds the most.
inline constexpr std::size_t MAX_PEER_ADDRESSES = 4;

// A device heard by beacon.
struct PeerSeen {
  // The address that last completed a sealed exchange for it (a hello naming it, then changes
  // that opened with the vault key), else empty. A beacon never replaces it: only another
  // address that completes such an exchange does. It is kept across starts ("sync_trusted:{id}").
  std::string address;
  Clock::time_point last_heard;     // of the trusted address: a beacon naming it, or its exchange
  std::vector<PeerAddress> others;  // the other announced addresses, tried beside it
};

// The state shared by the sync threads and the interface, behind the node's one mutex.
struct NodeState {
  std::string status;
  std::map<std::string, PeerSeen> peers;  // by device id
  uint64_t applied = 0;
  uint16_t http_port = 0;
  bool sync_requested = true;
  uint64_t changes = 0;  // local changes and changed beacons heard, for RoundPeers::again
};

// Notes an address announced for a device (MAX_PEER_ADDRESSES bound); true when it was new.
bool hear_address(PeerSeen& peer, const std::string& address, Clock::time_point now);
// Makes the address the device's trusted one, after it completed a sealed exchange.
void trust_address(PeerSeen& peer, const std::string& address, Clock::time_point now);
// Marks the address of the device as one at which it answered for the vault (PeerAddress::
// answered), adding it when it is not listed; nothing when it is the trusted address.
void answered_at(PeerSeen& peer, const std::string& address, Clock::time_point now);
// The round's addresses: every trusted one and every one a device answered at, then the others,
// those asked longest ago (and then heard first) first.
RoundPeers round_peers(const std::map<std::string, PeerSeen>& peers);

// Where beacons go and how often the loop works; tests shorten the times and keep beacons on
// their own network.
struct NodeOptions {
  ServeOptions http;
  std::string beacon_address = "255.255.255.255";  // empty: send no beacons
  uint16_t beacon_port = BEACON_PORT;
  bool listen_beacons = true;
  std::chrono::milliseconds tick{500};
  std::chrono::milliseconds beacon_every{10000};  // a periodic beacon when more has passed
  std::chrono::milliseconds peer_ttl{60000};      // peers heard this long ago are dropped
  std::chrono::milliseconds round_every{20000};   // a round when at least this has passed
};

// The node's status after a round: "err {message}", "local {HH:MM} {cause}" when this device's
// own store or files failed (a full disk; the cause is the innermost message of the first such
// failure), "searching" (no device answered for the vault), or "ok {reached} {devices} {HH:MM}"
// (RoundCounts::devices_reached and devices), followed by
// " unsent {count} {picture id}" when pictures could not be sent (the first of them), then by
// " behind {count} {picture id}" when peers keep pictures back that are too large to take.
std::string round_status(const Result<RoundCounts>& counts, std::string_view hhmm);
// Forgets the addresses last heard `ttl` ago or more, and the devices left with none.
void prune_stale_peers(std::map<std::string, PeerSeen>& peers, Clock::time_point now,
                       std::chrono::milliseconds ttl = std::chrono::seconds(60));
// Sends one beacon when a vault is configured; every error is ignored.
void send_beacon(udp::Socket& socket, store::Store& store, uint16_t port, bool changed,
                 const std::string& address = "255.255.255.255", uint16_t beacon_port = BEACON_PORT);

// Handle to the sync machinery: the HTTP server, the beacon listener and the sync loop, each
// with its own store connection. Copies share one state; when the last copy goes, the threads
// are stopped and joined.
class Node {
 public:
  // Starts everything on `data_dir`; never fails (a part that cannot bind is not started).
  static Node start(const std::filesystem::path& data_dir, NodeOptions options = {});

  // Empty (no vault), "searching", "ok {reached} {devices} {HH:MM}" or "err {message}".
  std::string status() const;
  // Changes applied by this node's rounds plus those of received pushes.
  uint64_t applied_total() const;
  // Asks for a round at the next tick.
  void sync_now();
  // Announces a local change with one beacon marked changed (nothing without a vault).
  void changed(store::Store& store);
  // A copy of the shared state.
  NodeState state() const;
  // Stops the threads and waits for them (a round in progress ends after its current request).
  void stop();

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace synchro

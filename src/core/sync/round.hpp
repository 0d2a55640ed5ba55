#pragma once
// The client round: for each peer, hello, pull its changes, push ours.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "sync/records.hpp"

namespace store {
class Store;
}

namespace synchro {

// A change that could not be pushed to a peer: a lone record larger than any push body the peer
// accepts (a very large picture). It is not sealed or sent again, and is named at every round
// until a newer change replaces it; one the peer gave this device itself is not named.
struct Unsent {
  std::string address;   // the peer's address as tried
  std::string device;    // its device id
  std::string image_id;  // the picture, when the record is one
  std::size_t size = 0;  // the sealed record's length in characters
  bool operator==(const Unsent&) const = default;
};

// A peer's answer that no genuine device sends (more records or more text than a batch holds);
// it was not used, and the peer was not reached.
struct RefusedAnswer {
  std::string address;  // the peer's address as tried
  std::string reason;   // "plus de 200 enregistrements", …
};

// An address whose answers opened with the vault key (a hello naming `device`, then changes
// sealed with our key): the address earns that device's trust.
struct Sealed {
  std::string address;
  std::string device;
  bool operator==(const Sealed&) const = default;
};

// A picture that a peer keeps back, its record being larger than this device takes: named at
// every round until this device holds that version or a later one.
struct Behind {
  std::string address;   // the peer's address as tried
  std::string device;    // its device id
  std::string image_id;  // the picture
  uint64_t size = 0;     // its sealed record's length in characters
  bool operator==(const Behind&) const = default;
};

struct RoundCounts {
  uint64_t peers = 0;    // addresses tried
  uint64_t reached = 0;  // peers whose exchange completed
  uint64_t applied = 0;  // changes applied from them
  // Devices other than this one that answered for the vault (a hello naming the device, then a
  // whole page of changes), each counted once whatever the addresses it answered at, and of them
  // those whose exchange completed: what the status line counts, so that an address announced
  // for nobody, or a peer that never gets a page out, is no device.
  uint64_t devices = 0;
  uint64_t devices_reached = 0;
  std::vector<Sealed> answered;  // the addresses that answered so, each with its device
  std::vector<Unsent> unsent;
  std::vector<Behind> behind;
  std::vector<RefusedAnswer> refused;
  std::vector<Sealed> sealed;
  std::vector<std::string> asked;    // addresses whose hello went out
  std::vector<std::string> stalled;  // addresses whose request moved too little for too long
  // The first failure of this device's own store or files (a full disk, say); the peer it
  // happened with is not reached, and the others were still tried.
  std::optional<Error> local_error;
};

// What a round may cost. Every request of the round ends by `round_budget` after its start, and
// none is sent later (a pull resumes from its cursor at the next round); a pull stops after
// `max_pages` requests. A hello unanswered after `hello_timeout` passes the peer over for this
// round; at most `hellos_at_once` are under way. Up to `exchanges_at_once` peers are exchanged
// with at the same time, at most half of them peers not known before. A request that moves
// fewer than `min_rate` bytes a second over `stall_limit` fails its peer, which is then taken
// after every other peer in the following rounds, each of its requests held to the same rate over
// `stalled_limit`, until one of its exchanges completes. At most `unknown_hellos` addresses not
// known before are asked in one round.
struct RoundLimits {
  std::chrono::milliseconds round_budget{60000};
  std::size_t max_pages = 5000;
  std::chrono::milliseconds hello_timeout{5000};
  std::size_t hellos_at_once = 16;
  std::chrono::milliseconds stall_limit{10000};
  std::chrono::milliseconds stalled_limit{2000};
  std::size_t min_rate = 4096;
  std::size_t exchanges_at_once = 8;
  std::size_t unknown_hellos = 48;
  // The longest record taken from a peer's changes (the same limit the peer sends by), the push
  // body a peer takes, and the one it takes when the body holds a single record.
  std::size_t record_limit = MAX_RECORD_BLOB;
  std::size_t push_body = MAX_PUSH_BODY;
  std::size_t lone_push_body = MAX_LONE_PUSH_BODY;
};

// The addresses of a round beyond the typed-in peers, which it reads itself.
struct RoundPeers {
  // Addresses that completed a sealed exchange before: asked first, then the typed-in peers.
  std::vector<std::string> known;
  // Addresses only heard of: asked last, the first `RoundLimits::unknown_hellos` of them.
  std::vector<std::string> unknown;
  // Looked at while the round runs: true when a change came in since the last call. The known
  // and typed-in peers already exchanged with are then exchanged with again, so a change does not
  // wait for the slow peers of the round.
  std::function<bool()> again;
};

// What the rounds of one device keep from one round to the next: the pull cursors already checked
// against their device, and the peers that stalled. The node holds one for all its rounds; a
// `moravel sync` command, one for its single round. Safe to use from the round's threads.
class RoundMemory {
 public:
  // True the first time it is asked for this cursor key: the first pull of a cursor asks again
  // for the record at the cursor itself, and a device that has nothing there never gave that
  // revision (a cursor pushed up by a replayed record, or a device whose store was replaced), so
  // the cursor starts over.
  bool first_pull_of(const std::string& cursor_key);
  // Whether a request to this address (by its base URL) moved too little for too long, and no
  // exchange with it completed since: it is then taken last, with the short stall limit.
  bool has_stalled(std::string_view address) const;
  void set_stalled(std::string_view address, bool stalled);

 private:
  mutable std::mutex mu_;
  std::set<std::string> checked_cursors_;
  std::set<std::string> stalled_peers_;
};

// One pass over the known addresses, the manual peers not already listed, then the unknown ones:
// per peer, hello, pull after the stored cursor, push after the stored mark. The hellos go out
// together in that order; each answered peer is then exchanged with on a thread of its own with
// its own connection to the store's directory, in the order the hellos are answered, peers that
// stalled last. Fails only with "pas de synchro configurée" when no vault is configured; a
// failing peer is only not reached. Once `*stop` is set, no further request is sent (the peers
// left count as not reached). Cursors and push marks are kept per device and address
// ("sync_cursor:{key}", "sync_pushed:{key}" with `peer_key`), so what a false device at another
// address answered never holds back the real one; `memory` carries what the round learns to the
// next ones of the same owner.
Result<RoundCounts> sync_round(store::Store& store, const RoundPeers& peers, RoundMemory& memory,
                               const std::atomic<bool>* stop = nullptr, const RoundLimits& limits = {});

}  // namespace synchro

// The sync node: the HTTP server, the beacon listener and the sync loop, sharing one state.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <tuple>
#include <thread>

#include "store/store.hpp"
#include "store/settings.hpp"
#include "sync/node.hpp"
#include "sync/peers.hpp"
#include "base/timeutil.hpp"
#include "platform/udp.hpp"

namespace synchro {

namespace settings = store::settings;

namespace fs = std::filesystem;

namespace {
constexpr std::size_t BEACON_BUFFER = 1024;
// How long the listener waits for a datagram before it looks at the stop flag.
constexpr std::chrono::milliseconds LISTEN_POLL{200};

std::thread spawn(std::function<void()> body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
}
}  // namespace

// ---- beacons ----

std::string Beacon::serialize() const {
  json::Writer w;
  w.begin_object();
  w.key("c");
  w.string(c);
  w.key("b");
  w.string(b);
  w.key("d");
  w.string(d);
  w.key("p");
  w.unsigned_(p);
  w.key("ch");
  w.boolean(ch);
  w.end_object();
  return w.take();
}

std::optional<Beacon> Beacon::parse(std::string_view bytes) {
  auto v = json::parse(bytes);
  if (!v || !v->is_object()) return std::nullopt;
  const json::Value* c = v->find("c");
  const json::Value* b = v->find("b");
  const json::Value* d = v->find("d");
  const json::Value* p = v->find("p");
  const json::Value* ch = v->find("ch");
  if (!c || !c->is_string() || !b || !b->is_string() || !d || !d->is_string()) return std::nullopt;
  if (!p || p->kind != json::Value::Kind::Unsigned || p->unsigned_ > 65535) return std::nullopt;
  if (ch && !ch->is_bool()) return std::nullopt;
  Beacon out;
  out.c = c->string;
  out.b = b->string;
  out.d = d->string;
  out.p = static_cast<uint16_t>(p->unsigned_);
  out.ch = ch && ch->boolean;
  return out;
}

void prune_stale_peers(std::map<std::string, PeerSeen>& peers, Clock::time_point now, std::chrono::milliseconds ttl) {
  for (auto& [id, peer] : peers) {
    if (!peer.address.empty() && now - peer.last_heard >= ttl) peer.address.clear();
    std::erase_if(peer.others, [&](const PeerAddress& a) { return now - a.last_heard >= ttl; });
  }
  std::erase_if(peers, [](const auto& kv) { return kv.second.address.empty() && kv.second.others.empty(); });
}

namespace {
std::string_view ip_of(std::string_view address) { return address.substr(0, address.rfind(':')); }
}  // namespace

bool hear_address(PeerSeen& peer, const std::string& address, Clock::time_point now) {
  if (address == peer.address) {
    peer.last_heard = now;
    return false;
  }
  auto& others = peer.others;
  for (auto& a : others)
    if (a.address == address) {
      a.last_heard = now;
      return false;
    }
  if (others.size() >= MAX_PEER_ADDRESSES) {
    // One sender cannot push out what another announced: the newcomer takes the place of the
    // oldest address from its own IP, else from the IP that holds the most.
    auto from = [&](std::string_view ip) {
      return std::count_if(others.begin(), others.end(), [&](const PeerAddress& a) { return ip_of(a.address) == ip; });
    };
    std::string_view ip = ip_of(address);
    if (from(ip) == 0)
      ip = ip_of(std::max_element(others.begin(), others.end(), [&](const PeerAddress& x, const PeerAddress& y) {
                   return from(ip_of(x.address)) < from(ip_of(y.address));
                 })->address);
    auto oldest = others.end();
    for (auto it = others.begin(); it != others.end(); ++it)
      if (ip_of(it->address) == ip && (oldest == others.end() || it->last_heard < oldest->last_heard)) oldest = it;
    others.erase(oldest);
  }
  others.push_back(PeerAddress{address, now, now});
  return true;
}

void trust_address(PeerSeen& peer, const std::string& address, Clock::time_point now) {
  std::erase_if(peer.others, [&](const PeerAddress& a) { return a.address == address; });
  peer.address = address;
  peer.last_heard = now;
}

void answered_at(PeerSeen& peer, const std::string& address, Clock::time_point now) {
  if (address == peer.address) return;
  for (auto& a : peer.others)
    if (a.address == address) {
      a.answered = true;
      return;
    }
  hear_address(peer, address, now);
  for (auto& a : peer.others)
    if (a.address == address) a.answered = true;
}

RoundPeers round_peers(const std::map<std::string, PeerSeen>& peers) {
  RoundPeers out;
  std::vector<const PeerAddress*> others;
  for (const auto& [id, peer] : peers)
    if (!peer.address.empty()) out.known.push_back(peer.address);
  for (const auto& [id, peer] : peers)
    for (const auto& a : peer.others) {
      if (a.answered)
        out.known.push_back(a.address);
      else
        others.push_back(&a);
    }
  // A crowd of announced addresses takes its turn: those asked longest ago first, so every one
  // is asked within a few rounds, whatever ids it was announced with.
  std::stable_sort(others.begin(), others.end(), [](const PeerAddress* x, const PeerAddress* y) {
    return std::tie(x->last_asked, x->first_heard) < std::tie(y->last_asked, y->first_heard);
  });
  for (const auto* a : others) out.unknown.push_back(a->address);
  return out;
}

void send_beacon(udp::Socket& socket, store::Store& store, uint16_t port, bool changed, const std::string& address,
                 uint16_t beacon_port) {
  auto vault = current(store);
  if (!vault) return;
  Beacon b;
  b.b = vault->beacon_id();
  b.d = device_id(store);
  b.p = port;
  b.ch = changed;
  (void)socket.send_to(address, beacon_port, b.serialize());
}

std::string round_status(const Result<RoundCounts>& counts, std::string_view hhmm) {
  if (!counts) return "err " + counts.error().message();
  // This device's own store or files failed: what the round brought is partly missing.
  if (counts->local_error) {
    const auto& chain = counts->local_error->chain();
    return fmt::format("local {} {}", hhmm, chain.empty() ? std::string() : chain.back());
  }
  // Only devices that answered for the vault count: an address no device answered at is none.
  if (counts->devices == 0) return "searching";
  std::string status = fmt::format("ok {} {} {}", counts->devices_reached, counts->devices, hhmm);
  if (!counts->unsent.empty())
    status += fmt::format(" unsent {} {}", counts->unsent.size(), counts->unsent.front().image_id);
  if (!counts->behind.empty())
    status += fmt::format(" behind {} {}", counts->behind.size(), counts->behind.front().image_id);
  return status;
}

// ---- node ----

struct Node::Impl {
  fs::path dir;
  NodeOptions options;
  mutable std::mutex mu;
  NodeState state;
  RoundMemory rounds;  // what this node's rounds carry from one to the next; the loop's alone
  std::unique_ptr<HttpServer> http;
  std::thread listener;
  std::thread loop;
  std::mutex wake_mu;
  std::condition_variable wake;
  std::atomic<bool> stopping{false};

  ~Impl() { stop(); }

  void stop() {
    {
      std::lock_guard lock(wake_mu);
      stopping = true;
    }
    wake.notify_all();
    if (listener.joinable()) listener.join();
    if (loop.joinable()) loop.join();
    if (http) http->stop();
  }

  // Sleeps one tick; false when the node is stopping.
  bool wait_tick() {
    std::unique_lock lock(wake_mu);
    return !wake.wait_for(lock, options.tick, [&] { return stopping.load(); });
  }

  void listen_beacons(udp::Socket sock) {
    auto opened = store::Store::open(dir);
    if (!opened) return;
    store::Store& store = *opened;
    while (!stopping) {
      auto got = sock.receive(BEACON_BUFFER, LISTEN_POLL);
      if (!got) return;
      if (!*got) continue;
      auto beacon = Beacon::parse((*got)->data);
      if (!beacon) continue;
      auto vault = current(store);
      if (!vault || beacon->c != BEACON_TAG || beacon->b != vault->beacon_id() || beacon->d == device_id(store))
        continue;
      const std::string address = fmt::format("{}:{}", (*got)->from_ip, beacon->p);
      bool is_new = false;
      {
        std::lock_guard lock(mu);
        is_new = !state.peers.contains(beacon->d);
      }
      // A device first heard since the start is tried at the address it last earned trust at too,
      // and at the one it last answered for the vault at.
      std::optional<std::string> trusted, answered;
      if (is_new) {
        trusted = store.meta(settings::per_peer(settings::SYNC_TRUSTED, beacon->d));
        answered = store.meta(settings::per_peer(settings::SYNC_ANSWERED, beacon->d));
      }
      std::lock_guard lock(mu);
      PeerSeen& peer = state.peers[beacon->d];
      const auto now = Clock::now();
      if (trusted && !trusted->empty() && peer.address.empty()) trust_address(peer, *trusted, now);
      hear_address(peer, address, now);
      if (answered && !answered->empty()) answered_at(peer, *answered, now);
      if (is_new || beacon->ch) state.sync_requested = true;
      if (beacon->ch) ++state.changes;
    }
  }

  void sync_loop(uint16_t http_port) {
    auto opened = store::Store::open(dir);
    if (!opened) return;
    store::Store& store = *opened;
    std::optional<udp::Socket> sock;
    if (auto s = options.beacon_address.empty() ? Result<udp::Socket>(fail("no beacons"))
                                                : udp::Socket::bind("0.0.0.0", 0)) {
      (void)s->set_broadcast(true);
      sock.emplace(std::move(*s));
    }
    // Both start "long ago" (60 s with the usual timings), so the first tick announces this
    // device and runs a round.
    const auto long_ago = std::max<Clock::duration>(
        {std::chrono::seconds(60), options.beacon_every + options.tick, options.round_every + options.tick});
    auto last_beacon = Clock::now() - long_ago;
    auto last_round = last_beacon;
    while (wait_tick()) {
      if (!current(store)) {
        std::lock_guard lock(mu);
        state.status.clear();
        continue;
      }
      auto now = Clock::now();
      if (sock && now - last_beacon > options.beacon_every) {
        send_beacon(*sock, store, http_port, false, options.beacon_address, options.beacon_port);
        last_beacon = now;
      }
      bool requested = false;
      RoundPeers peers;
      {
        std::lock_guard lock(mu);
        prune_stale_peers(state.peers, now, options.peer_ttl);
        requested = state.sync_requested;
        state.sync_requested = false;
        peers = round_peers(state.peers);
        peers.again = [this, seen = state.changes]() mutable {
          std::lock_guard lock(mu);
          const bool moved = state.changes != seen;
          seen = state.changes;
          return moved;
        };
      }
      if (!requested && now - last_round < options.round_every) continue;
      last_round = now;
      auto counts = sync_round(store, peers, rounds, &stopping);
      std::string status = round_status(counts, timeutil::format_local(timeutil::now_ms(), "%H:%M"));
      std::vector<Sealed> earned, answered;
      {
        std::lock_guard lock(mu);
        if (counts) {
          state.applied += counts->applied;
          learn(*counts, earned, answered);
        }
        state.status = std::move(status);
      }
      // Kept across starts, so that a device's first beacons after a start cannot point it away.
      for (const auto& e : earned)
        (void)store.set_meta(settings::per_peer(settings::SYNC_TRUSTED, e.device), e.address);
      for (const auto& a : answered)
        if (store.meta(settings::per_peer(settings::SYNC_ANSWERED, a.device)) != a.address)
          (void)store.set_meta(settings::per_peer(settings::SYNC_ANSWERED, a.device), a.address);
    }
  }

  // What a round taught about the peers' addresses (with mu held): an address that completed a
  // sealed exchange becomes its device's trusted one; the others asked wait their next turn.
  void learn(const RoundCounts& counts, std::vector<Sealed>& earned, std::vector<Sealed>& answered) {
    // When the trusted address and another both completed one, the other has done so too and
    // takes its place, whichever finished first.
    const auto now = Clock::now();
    std::map<std::string, std::string> trusted_before;
    for (const auto& [id, peer] : state.peers) trusted_before[id] = peer.address;
    for (const auto& s : counts.sealed) {
      auto it = state.peers.find(s.device);
      if (it == state.peers.end()) continue;
      if (s.address == trusted_before[s.device]) {
        if (it->second.address == s.address) it->second.last_heard = now;
        continue;
      }
      earned.push_back(s);
      trust_address(it->second, s.address, now);
    }
    // A device that answered for the vault at an address other than its trusted one is asked
    // there with the known ones from now on, and after a start too.
    for (const auto& a : counts.answered) {
      auto it = state.peers.find(a.device);
      if (it == state.peers.end() || it->second.address == a.address) continue;
      answered_at(it->second, a.address, now);
      answered.push_back(a);
    }
    for (auto& [id, peer] : state.peers)
      for (auto& a : peer.others)
        if (std::find(counts.asked.begin(), counts.asked.end(), a.address) != counts.asked.end()) a.last_asked = now;
  }
};

Node Node::start(const fs::path& data_dir, NodeOptions options) {
  Node node;
  node.impl_ = std::make_shared<Impl>();
  Impl* im = node.impl_.get();
  im->dir = data_dir;
  im->options = std::move(options);
  im->http = serve(data_dir, im->options.http);
  const uint16_t port = im->http ? im->http->port() : 0;
  im->state.http_port = port;
  if (im->options.listen_beacons) {
    if (auto sock = udp::Socket::bind("0.0.0.0", im->options.beacon_port, true)) {
      auto owned = std::make_shared<udp::Socket>(std::move(*sock));
      im->listener = spawn([im, owned] { im->listen_beacons(std::move(*owned)); });
    }
  }
  im->loop = spawn([im, port] { im->sync_loop(port); });
  return node;
}

std::string Node::status() const {
  if (!impl_) return {};
  std::lock_guard lock(impl_->mu);
  return impl_->state.status;
}

uint64_t Node::applied_total() const {
  uint64_t own = 0;
  if (impl_) {
    std::lock_guard lock(impl_->mu);
    own = impl_->state.applied;
  }
  return own + PUSH_APPLIED.load();
}

void Node::sync_now() {
  if (!impl_) return;
  std::lock_guard lock(impl_->mu);
  impl_->state.sync_requested = true;
}

void Node::changed(store::Store& store) {
  if (!impl_) return;
  uint16_t port = 0;
  {
    std::lock_guard lock(impl_->mu);
    port = impl_->state.http_port;
    ++impl_->state.changes;  // a round held by slow peers meanwhile takes it to the known ones
  }
  if (impl_->options.beacon_address.empty()) return;
  auto sock = udp::Socket::bind("0.0.0.0", 0);
  if (!sock) return;
  (void)sock->set_broadcast(true);
  send_beacon(*sock, store, port, true, impl_->options.beacon_address, impl_->options.beacon_port);
}

NodeState Node::state() const {
  if (!impl_) return {};
  std::lock_guard lock(impl_->mu);
  return impl_->state;
}

void Node::stop() {
  if (impl_) impl_->stop();
}

}  // namespace synchro

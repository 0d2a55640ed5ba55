// The client round: for each peer, hello, pull its changes, push ours.
#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <istream>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "base/ids.hpp"
#include "platform/http.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"
#include "sync/changes.hpp"
#include "sync/peers.hpp"
#include "sync/round.hpp"
#include "sync/server.hpp"
#include "base/text.hpp"

namespace synchro {

namespace settings = store::settings;

namespace fs = std::filesystem;

namespace {

using SteadyClock = std::chrono::steady_clock;

// Hello and push answers are a few dozen bytes; a peer that sends more is not believed.
constexpr std::size_t SMALL_ANSWER = 1u << 20;

http::Request sync_request(std::string method, std::string url, std::size_t max_answer = SMALL_ANSWER,
                           std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  http::Request req;
  req.method = std::move(method);
  req.url = std::move(url);
  req.connect_timeout = std::min<std::chrono::milliseconds>(std::chrono::seconds(4), timeout);
  req.timeout = timeout;
  req.use_env_proxy = false;
  req.max_response = max_answer;
  return req;
}

// Performs a request and reads its answer as JSON; any failure fails the peer. A stop asked for
// meanwhile ends the exchange before the next request goes out.
Result<json::Value> exchange(http::Request req, const std::atomic<bool>* stop) {
  if (stop && stop->load()) return fail("stopped");
  TRY(res, http::perform(req));
  if (res.status >= 400) return failf("HTTP {}", res.status);
  return json::parse(res.body);
}

int64_t read_mark(store::Store& store, const std::string& key) {
  auto v = store.meta(key);
  if (!v) return 0;
  int64_t out = 0;
  auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
  if (ec != std::errc() || p != v->data() + v->size()) return 0;
  return out;
}

std::string mark_list(const std::vector<int64_t>& revs) {
  std::string out;
  for (int64_t r : revs) {
    if (!out.empty()) out += ',';
    out += std::to_string(r);
  }
  return out;
}

std::vector<int64_t> read_mark_list(store::Store& store, const std::string& key) {
  std::vector<int64_t> out;
  auto v = store.meta(key);
  if (!v) return out;
  for (std::string_view rest = *v; !rest.empty();) {
    const std::size_t comma = rest.find(',');
    const std::string_view piece = rest.substr(0, comma);
    int64_t n = 0;
    auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    if (ec == std::errc() && p == piece.data() + piece.size()) out.push_back(n);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return out;
}

// The picture id inside one of our own sealed records, for the report of a picture that cannot
// be sent.
std::string picture_of(const Vault& vault, const Record& r) {
  auto plain = vault.open(r.blob);
  if (!plain) return {};
  auto payload = Payload::deserialize(*plain);
  if (!payload) return {};
  if (const auto* img = std::get_if<Payload::Image>(&payload->value)) return img->info.id;
  return {};
}

// Pictures kept per peer in the settings: "{id}:{modified}:{size}" items joined with ",", the
// newest last, at most MAX_KEPT_PICTURES.
constexpr std::size_t MAX_KEPT_PICTURES = 64;

std::vector<Payload::Withheld> read_pictures(store::Store& store, const std::string& key) {
  std::vector<Payload::Withheld> out;
  auto v = store.meta(key);
  if (!v) return out;
  for (std::string_view rest = *v; !rest.empty();) {
    const std::size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const std::size_t a = item.find(':'), b = item.rfind(':');
    if (a == std::string_view::npos || a == b) continue;
    Payload::Withheld p{std::string(item.substr(0, a)), 0, 0};
    const std::string_view m = item.substr(a + 1, b - a - 1), n = item.substr(b + 1);
    auto [pm, em] = std::from_chars(m.data(), m.data() + m.size(), p.modified);
    auto [pn, en] = std::from_chars(n.data(), n.data() + n.size(), p.size);
    if (em == std::errc() && pm == m.data() + m.size() && en == std::errc() && pn == n.data() + n.size() &&
        ids::is_uuid(p.image))
      out.push_back(std::move(p));
  }
  return out;
}

Status write_pictures(store::Store& store, const std::string& key, const std::vector<Payload::Withheld>& pictures) {
  std::string out;
  for (const auto& p : pictures) {
    if (!out.empty()) out += ',';
    out += fmt::format("{}:{}:{}", p.image, p.modified, p.size);
  }
  return store.set_meta(key, out);
}

// Adds the pictures to the list, each in place of an earlier item of its id; true when it changed.
bool note_pictures(std::vector<Payload::Withheld>& list, const std::vector<Payload::Withheld>& pictures) {
  bool changed = false;
  for (const auto& p : pictures) {
    auto same = std::find_if(list.begin(), list.end(), [&](const auto& q) { return q.image == p.image; });
    if (same != list.end() && *same == p) continue;
    if (same != list.end()) list.erase(same);
    list.push_back(p);
    changed = true;
  }
  if (list.size() > MAX_KEPT_PICTURES) list.erase(list.begin(), list.end() - MAX_KEPT_PICTURES);
  return changed;
}

std::string vault_url_of(const std::string& address, const Vault& vault) {
  return fmt::format("{}/v1/{}", peer_base_url(address), vault.vault_id());
}

// The hellos of a round, sent a few at a time on threads of their own, each under its own time
// limit; next() hands them out in the order they are answered, so a peer that keeps its hello
// waiting holds back no other.
class Hellos {
 public:
  Hellos(const std::vector<std::string>& addresses, const Vault& vault, const std::atomic<bool>* stop,
         const RoundLimits& limits)
      : addresses_(addresses) {
    const std::size_t n = std::min(addresses.size(), std::max<std::size_t>(limits.hellos_at_once, 1));
    for (std::size_t t = 0; t < n; ++t) {
      try {
        workers_.emplace_back([this, &vault, stop, limits] { work(vault, stop, limits.hello_timeout); });
      } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
      }
    }
  }
  ~Hellos() {
    for (auto& w : workers_) w.join();
  }

  // The next answered (or failed) hello, the address's index and its answer, or none when none
  // came within `wait`.
  std::optional<std::pair<std::size_t, Result<json::Value>>> next(std::chrono::milliseconds wait) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, wait, [&] { return !done_.empty(); })) return std::nullopt;
    auto out = std::move(done_.front());
    done_.pop_front();
    return out;
  }

 private:
  void work(const Vault& vault, const std::atomic<bool>* stop, std::chrono::milliseconds timeout) {
    while (true) {
      std::size_t i = 0;
      {
        std::lock_guard lock(mu_);
        if (taken_ == addresses_.size()) return;
        i = taken_++;
      }
      auto answer =
          exchange(sync_request("GET", vault_url_of(addresses_[i], vault) + "/hello", SMALL_ANSWER, timeout), stop);
      {
        std::lock_guard lock(mu_);
        done_.emplace_back(i, std::move(answer));
      }
      cv_.notify_one();
    }
  }

  const std::vector<std::string>& addresses_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t taken_ = 0;
  std::deque<std::pair<std::size_t, Result<json::Value>>> done_;
  std::vector<std::thread> workers_;
};

struct Exchange {
  store::Store& store;
  const Vault& vault;
  const std::string& me;
  const std::string& address;
  const std::atomic<bool>* stop;
  const RoundLimits& limits;
  RoundMemory& memory;
  SteadyClock::time_point deadline;
  RoundCounts& counts;  // this exchange's own
  bool stalled_before = false;
  bool sealed = false;   // a page held a record that opened with our key
  bool answered = false;  // a page of changes came whole after the hello
  std::string device;    // as the hello named it
  uint64_t written = 0;  // changes applied, also when the exchange fails later

  bool out_of_time() const { return SteadyClock::now() >= deadline; }

  // A failure of this device's own store or files, kept for the round's report; the peer fails
  // with it all the same.
  template <class R>
  R local(R r) {
    if (!r && !counts.local_error) counts.local_error = r.error();
    return r;
  }

  // A request that ends by the round's deadline and fails once it moves no byte for the stall
  // limit (the short one for a peer that stalled before).
  Result<http::Request> request(std::string method, std::string url, std::size_t max_answer = SMALL_ANSWER) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return fail("délai dépassé");
    auto req = sync_request(std::move(method), std::move(url), max_answer,
                            std::min<std::chrono::milliseconds>(left, std::chrono::seconds(60)));
    req.stall_limit = stalled_before ? limits.stalled_limit : limits.stall_limit;
    req.min_rate = limits.min_rate;
    return req;
  }

  // Notes a stall, so that the next rounds take this peer last.
  template <class R>
  R watch(R r) {
    if (!r && http::is_stall(r.error())) {
      memory.set_stalled(address, true);
      if (counts.stalled.empty()) counts.stalled.push_back(address);
    }
    return r;
  }

  // One page of changes, read as it arrives; a page no genuine device sends is refused.
  Result<Batch> page(const std::string& url) {
    if (stop && stop->load()) return fail("stopped");
    const std::size_t most = BATCH_BLOB_CHARS + limits.record_limit + (1u << 20);
    TRY(req, request("GET", url, most));
    auto refuse = [&](std::string reason) {
      counts.refused.push_back(RefusedAnswer{address, reason});
      return failf("réponse refusée : {}", reason);
    };
    std::optional<ReceivedBatch> got;
    auto status = watch(http::perform_streamed(req, [&](long status, std::istream& body) -> Status {
      if (status >= 400) return {};
      TRY(batch, ChangesAnswer::read(body, limits.record_limit));
      got = std::move(batch);
      return {};
    }));
    if (!status && http::is_oversized(status.error())) return refuse(fmt::format("plus de {} Mio", most >> 20));
    if (!status) return fail(std::move(status).error());
    if (*status >= 400) return failf("HTTP {}", *status);
    if (!got->refused.empty()) return refuse(got->refused);
    return std::move(got->batch);
  }

  // Pulls the peer's changes after the cursor. A genuine device answers each page with records
  // above the revision asked for, in ascending order, and never sends the same record twice in
  // one pull: a page that breaks this is not used and ends the pull, and so does the time or page
  // budget of the exchange. The cursor moves only over records that opened with our key.
  Result<uint64_t> pull(const std::string& vault_url, const std::string& key) {
    const std::string cursor_key = settings::per_peer(settings::SYNC_CURSOR, key);
    int64_t cursor = read_mark(store, cursor_key);
    bool checking = cursor > 0 && memory.first_pull_of(cursor_key);
    // The blobs of this pull, by hash: a collision only ends the pull early.
    std::unordered_set<std::size_t> seen;
    uint64_t applied = 0;
    std::vector<Payload::Withheld> behind = read_pictures(store, settings::per_peer(settings::SYNC_BEHIND, key));
    std::vector<Payload::Withheld> has = read_pictures(store, settings::per_peer(settings::SYNC_HAS, key));
    for (std::size_t pages = 0; pages < limits.max_pages && !out_of_time(); ++pages) {
      const int64_t since = checking ? cursor - 1 : cursor;
      TRY(answer, page(fmt::format("{}/changes?since={}", vault_url, since)));
      answered = true;
      std::vector<Record>& records = answer.records;
      if (checking && records.empty()) {
        // Nothing at or above the cursor: the device never had that revision.
        cursor = 0;
        checking = false;
        TRYV(local(store.set_meta(cursor_key, "0")));
        continue;
      }
      int64_t last = since;
      for (const auto& r : records) {
        if (r.rev <= last || !seen.insert(std::hash<std::string_view>{}(r.blob)).second) return applied;
        last = r.rev;
      }
      TRY(batch, local(apply_batch(store, vault, records)));
      applied += batch.applied;
      written += batch.applied;
      // What the peer keeps back, and the pictures it gave that no push could take back to it.
      if (note_pictures(behind, batch.withheld))
        TRYV(local(write_pictures(store, settings::per_peer(settings::SYNC_BEHIND, key), behind)));
      std::erase_if(batch.pictures, [&](const auto& p) { return p.size <= push_record_limit(); });
      if (note_pictures(has, batch.pictures))
        TRYV(local(write_pictures(store, settings::per_peer(settings::SYNC_HAS, key), has)));
      if (batch.opened_rev) sealed = true;
      const int64_t next = std::max(cursor, batch.opened_rev.value_or(cursor));
      if (next != cursor) TRYV(local(store.set_meta(cursor_key, std::to_string(next))));
      const bool progressed = next > cursor || checking;
      checking = false;
      cursor = next;
      const bool go_on = !records.empty() && answer.more && progressed;
      if (!go_on) break;
    }
    return applied;
  }

  // The longest record that a push body the peer takes can hold alone, whatever its rev.
  std::size_t push_record_limit() const {
    const std::size_t frame = PushBody{me, {Record{std::numeric_limits<int64_t>::min(), {}}}}.size(1);
    return limits.push_body > frame ? limits.push_body - frame : 0;
  }

  // Sends one batch; true when the peer refused it as too large (413). Fails when the peer did
  // not answer with a readable count.
  Result<bool> send(const std::string& vault_url, const PushBody& body) {
    if (stop && stop->load()) return fail("stopped");
    TRY(req, request("POST", vault_url + "/push"));
    req.headers = {{"Content-Type", "application/json"}};
    req.body = body.serialize();
    TRY(res, watch(http::perform(req)));
    if (res.status == 413) return true;
    if (res.status >= 400) return failf("HTTP {}", res.status);
    TRY(answer, json::parse(res.body));
    if (!PushAnswer::read(answer)) return fail("réponse illisible");
    return false;
  }

  // The change at `rev` as a push would report it, when it is still the latest change of its note
  // or picture; told from the stored row and the file's size, nothing is sealed.
  Result<std::optional<Unsent>> unsent_at(int64_t rev, const std::string& device) {
    TRY(images, store.images_rev_since(rev - 1, 1));
    if (!images.empty() && images[0].first == rev) {
      const store::ImageInfo& info = images[0].second;
      std::error_code ec;
      const uintmax_t size = info.deleted ? 0 : fs::file_size(store.image_original_path(info.id), ec);
      if (ec) return std::optional<Unsent>();
      return std::optional<Unsent>(Unsent{address, device, info.id, picture_record_size(info, size)});
    }
    TRY(notes, store.notes_rev_since(rev - 1, 1));
    if (!notes.empty() && notes[0].first == rev) {
      return std::optional<Unsent>(Unsent{address, device, {}, note_record_size(notes[0].second)});
    }
    return std::optional<Unsent>();
  }

  // Pushes our changes after the mark. The mark moves only when the peer answered with a
  // readable count. A record that no push body the peer takes can hold (a very large picture,
  // told from its file's size; or one the peer refused as too large) is passed over, remembered
  // and named at every round until a newer change replaces it, without being sealed again; one
  // the peer gave this device itself is passed over unnamed. Neither holds back the records after
  // it.
  Status push(const std::string& vault_url, const std::string& key, const std::string& device) {
    const std::string mark_key = settings::per_peer(settings::SYNC_PUSHED, key);
    const std::string unsent_key = settings::per_peer(settings::SYNC_UNSENT, key);
    const std::size_t limit = push_record_limit();
    const std::vector<Payload::Withheld> has = read_pictures(store, settings::per_peer(settings::SYNC_HAS, key));
    auto peer_has = [&](const Payload::Withheld& p) {
      return std::any_of(has.begin(), has.end(),
                         [&](const auto& q) { return q.image == p.image && q.modified == p.modified; });
    };
    std::vector<int64_t> unsent = read_mark_list(store, unsent_key);
    // Of those, the ones the peer refused itself.
    const std::string refused_key = settings::per_peer(settings::SYNC_REFUSED, key);
    std::vector<int64_t> refused = read_mark_list(store, refused_key);
    const std::vector<int64_t> refused_before = refused;
    bool unsent_changed = false;
    std::vector<int64_t> still;
    // A failure stops the exchange; what was taken and refused before it is saved below all the
    // same, and the records not tried yet stay on the list.
    Status out;
    for (int64_t rev : unsent) {
      if (!out) {
        still.push_back(rev);
        continue;
      }
      auto left = local(unsent_at(rev, device));
      if (!left) {
        out = fail(std::move(left).error());
        still.push_back(rev);
        continue;
      }
      if (!*left) continue;  // replaced since
      // A picture left by a push that sent no record alone (an earlier version) is offered once
      // more, alone, when it fits what the peer takes; one the peer refused is not.
      if (!(*left)->image_id.empty() && (*left)->size <= limits.record_limit &&
          std::find(refused.begin(), refused.end(), rev) == refused.end() && !out_of_time()) {
        auto record = local(picture_record(store, vault, rev, limits.record_limit));
        if (!record) out = fail(std::move(record).error());
        if (record && *record) {
          PushBody alone{me, {std::move(**record)}};
          if (alone.size(1) <= limits.lone_push_body) {
            auto too_large = send(vault_url, alone);
            if (!too_large) {
              out = fail(std::move(too_large).error());
            } else if (!*too_large) {
              unsent_changed = true;
              continue;  // taken
            } else {
              refused.push_back(rev);
            }
          }
        }
      }
      counts.unsent.push_back(std::move(**left));
      still.push_back(rev);
    }
    unsent_changed = unsent_changed || still != unsent;
    unsent = std::move(still);
    auto keep_unsent = [&](Unsent u, int64_t rev) {
      if (std::find(unsent.begin(), unsent.end(), rev) != unsent.end()) return;
      counts.unsent.push_back(std::move(u));
      unsent.push_back(rev);
      unsent_changed = true;
    };

    int64_t pushed = read_mark(store, mark_key);
    while (out) {
      auto got = local(changes(store, vault, pushed, limit));
      if (!got) {
        out = fail(std::move(got).error());
        break;
      }
      Batch& batch = *got;
      if (batch.records.empty()) break;
      // The notices stay here: what the peer cannot take is named, not sent.
      PushBody body{me, {}};
      std::vector<Record>& records = body.records;
      for (auto& r : batch.records)
        if (std::none_of(batch.withheld.begin(), batch.withheld.end(), [&](const auto& w) { return w.rev == r.rev; }))
          records.push_back(std::move(r));
      // Keep the body within what the peer accepts.
      const std::size_t n = body.fitting(limits.push_body);
      const bool cut = n < records.size();
      const int64_t upto = cut ? records[n - 1].rev : batch.records.back().rev;
      // Pictures too long for a shared body go after it, each alone, when the peer takes them.
      std::vector<WithheldRecord> lone;
      for (const auto& w : batch.withheld)
        if (w.rev <= upto && !peer_has(w.picture)) {
          if (w.picture.size <= limits.record_limit)
            lone.push_back(w);
          else
            keep_unsent(Unsent{address, device, w.picture.image, w.picture.size}, w.rev);
        }
      records.resize(n);
      // Sends a body; false when the exchange ends here. A lone record the peer refused as too
      // large is remembered.
      auto deliver = [&](const PushBody& b, const std::string& image = {}) {
        if (out_of_time()) return false;
        auto too_large = send(vault_url, b);
        if (!too_large) {
          out = fail(std::move(too_large).error());
          return false;
        }
        if (*too_large && b.records.size() > 1) {
          out = fail("HTTP 413");
          return false;
        }
        if (*too_large) {
          keep_unsent(Unsent{address, device, image.empty() ? picture_of(vault, b.records[0]) : image,
                             b.records[0].blob.size()},
                      b.records[0].rev);
          refused.push_back(b.records[0].rev);
        }
        return true;
      };
      bool went = true;
      if (n == 1 && body.size(1) > limits.lone_push_body)
        keep_unsent(Unsent{address, device, picture_of(vault, records[0]), records[0].blob.size()}, records[0].rev);
      else if (n > 0)
        went = deliver(body);
      for (std::size_t i = 0; went && i < lone.size(); ++i) {
        auto record = local(picture_record(store, vault, lone[i].rev, limits.record_limit));
        if (!record) {
          out = fail(std::move(record).error());
          went = false;
          break;
        }
        if (!*record) continue;  // written again since: a later change carries it
        PushBody alone{me, {std::move(**record)}};
        if (alone.size(1) > limits.lone_push_body)
          keep_unsent(Unsent{address, device, lone[i].picture.image, alone.records[0].blob.size()}, lone[i].rev);
        else
          went = deliver(alone, lone[i].picture.image);
      }
      if (!went) break;
      pushed = upto;
      if (auto saved = local(store.set_meta(mark_key, std::to_string(pushed))); !saved) {
        out = saved;
        break;
      }
      if (!batch.more && !cut) break;
    }
    if (unsent_changed) TRYV(local(store.set_meta(unsent_key, mark_list(unsent))));
    std::erase_if(refused, [&](int64_t rev) { return std::find(unsent.begin(), unsent.end(), rev) == unsent.end(); });
    if (refused != refused_before) TRYV(local(store.set_meta(refused_key, mark_list(refused))));
    return out;
  }

  // Names the pictures this peer keeps back that this device still lacks in that version.
  Status report_behind(const std::string& key) {
    const std::string behind_key = settings::per_peer(settings::SYNC_BEHIND, key);
    std::vector<Payload::Withheld> behind = read_pictures(store, behind_key);
    const std::size_t before = behind.size();
    std::vector<Payload::Withheld> lacking;
    for (const auto& p : behind) {
      TRY(here, local(store.image(p.image)));
      if (here && store::change_time(here->modified) >= store::change_time(p.modified)) continue;
      lacking.push_back(p);
      counts.behind.push_back(Behind{address, device, p.image, p.size});
    }
    if (lacking.size() != before) TRYV(local(write_pictures(store, behind_key, lacking)));
    return {};
  }

  // One peer after its hello: pull, push. The applied count of the peer on success.
  Result<uint64_t> run(const json::Value& answer) {
    const std::string vault_url = vault_url_of(address, vault);
    const Hello hello = Hello::read(answer);
    if (hello.device.empty() || hello.device == me) return 0;
    device = hello.device;
    const std::string key = peer_key(device, address);
    auto pulled = pull(vault_url, key);
    TRYV(report_behind(key));
    TRY(applied, std::move(pulled));
    // A spent budget ends the exchange where it is; the next round goes on from the marks.
    if (out_of_time()) return applied;
    if (hello.push) TRYV(push(vault_url, key, device));
    return applied;
  }
};

}  // namespace

bool RoundMemory::first_pull_of(const std::string& cursor_key) {
  std::lock_guard lock(mu_);
  return checked_cursors_.insert(cursor_key).second;
}

bool RoundMemory::has_stalled(std::string_view address) const {
  std::lock_guard lock(mu_);
  return stalled_peers_.contains(peer_base_url(address));
}

void RoundMemory::set_stalled(std::string_view address, bool stalled) {
  std::lock_guard lock(mu_);
  if (stalled)
    stalled_peers_.insert(peer_base_url(address));
  else
    stalled_peers_.erase(peer_base_url(address));
}

namespace {

// The addresses of a round: the known peers, then the typed-in ones, then at most
// `unknown_hellos` of those only heard of, each once; `known` counts the first two groups.
struct RoundAddresses {
  std::vector<std::string> list;
  std::size_t known = 0;
};

RoundAddresses round_addresses(store::Store& store, const RoundPeers& peers, const RoundLimits& limits) {
  RoundAddresses out;
  auto add = [&](const std::string& a) {
    if (std::find(out.list.begin(), out.list.end(), a) == out.list.end()) out.list.push_back(a);
  };
  for (const auto& a : peers.known) add(a);
  for (const auto& a : manual_peers(store)) add(a);
  // Peers known before, and those typed in, are exchanged with again when a change comes in.
  out.known = out.list.size();
  for (std::size_t i = 0; i < peers.unknown.size() && out.list.size() < out.known + limits.unknown_hellos; ++i)
    add(peers.unknown[i]);
  return out;
}

// The exchanges of one round. The hellos go out first (Hellos); answered peers wait in their
// queue for a worker: known ones first, unknown ones on at most half of the workers. Those that
// stalled before wait in `later` until every hello is in and the others are done.
class Round {
 public:
  Round(store::Store& store, const Vault& vault, const std::string& me, RoundAddresses addresses,
        const RoundPeers& peers, RoundMemory& memory, const std::atomic<bool>* stop, const RoundLimits& limits)
      : store_(store),
        vault_(vault),
        me_(me),
        list_(std::move(addresses.list)),
        known_(addresses.known),
        peers_(peers),
        memory_(memory),
        stop_(stop),
        limits_(limits),
        deadline_(SteadyClock::now() + limits.round_budget),
        hellos_of_(list_.size()),
        busy_(list_.size(), 0),
        reached_(list_.size(), 0),
        sealed_(list_.size(), 0),
        at_once_(std::min(list_.size(), std::max<std::size_t>(limits.exchanges_at_once, 1))),
        unknown_at_once_(std::max<std::size_t>(limits.exchanges_at_once / 2, 1)) {
    counts_.peers = list_.size();
  }

  RoundCounts run() {
    if (list_.empty()) return counts_;
    start_workers();
    hand_out_hellos();
    cv_.notify_all();
    for (auto& w : workers_) w.join();
    return summary();
  }

 private:
  struct Job {
    std::size_t index;
    bool stalled;
    bool again = false;  // a known peer exchanged with again after a change
  };
  // What one exchange brought, gathered into the round's counts.
  struct Outcome {
    RoundCounts mine;
    std::optional<Result<uint64_t>> applied;
    uint64_t written = 0;
    bool sealed = false, answered = false;
    std::string device;
  };

  // With mu_ held.
  void queue(Job job) {
    busy_[job.index] = 1;
    ++active_;
    if (!job.again) ++first_active_;
    (job.index < known_ ? known_jobs_ : unknown_jobs_).push_back(job);
  }

  // The next job for a worker, waited for; none once every hello is in and no job is left.
  std::optional<Job> take() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] {
      return !known_jobs_.empty() || (!unknown_jobs_.empty() && unknown_running_ < unknown_at_once_) || all_in_;
    });
    if (!known_jobs_.empty()) {
      Job job = known_jobs_.front();
      known_jobs_.pop_front();
      return job;
    }
    if (!unknown_jobs_.empty() && unknown_running_ < unknown_at_once_) {
      Job job = unknown_jobs_.front();
      unknown_jobs_.pop_front();
      ++unknown_running_;
      return job;
    }
    return std::nullopt;
  }

  // Runs the job's exchange on the worker's own store connection, opened on its first job.
  Outcome run_exchange(const Job& job, std::optional<store::Store>& own) {
    Outcome out;
    if (!own) {
      auto opened = store::Store::open(store_.dir());
      if (opened)
        own.emplace(std::move(*opened));
      else
        out.mine.local_error = opened.error();
    }
    if (own) {
      Exchange ex{*own, vault_, me_, list_[job.index], stop_, limits_, memory_, deadline_, out.mine, job.stalled};
      out.applied = ex.run(*hellos_of_[job.index]);
      if (*out.applied) memory_.set_stalled(list_[job.index], false);
      out.sealed = ex.sealed;
      out.answered = ex.answered;
      out.written = ex.written;
      out.device = std::move(ex.device);
    }
    return out;
  }

  // With mu_ held: the job is done, and what it brought joins the round's counts.
  void gather(const Job& job, Outcome out) {
    const std::string& address = list_[job.index];
    busy_[job.index] = 0;
    --active_;
    if (!job.again) --first_active_;
    if (job.index >= known_) --unknown_running_;
    // What was written counts even when the peer then failed (gone in mid-pull, say).
    counts_.applied += out.written;
    if (out.applied && *out.applied) {
      reached_[job.index] = 1;
      if (!out.device.empty()) reached_devices_.insert(out.device);
    }
    if (out.answered && std::none_of(counts_.answered.begin(), counts_.answered.end(),
                                     [&](const Sealed& a) { return a.address == address; }))
      counts_.answered.push_back(Sealed{address, out.device});
    if (out.sealed && !sealed_[job.index]) {
      sealed_[job.index] = 1;
      counts_.sealed.push_back(Sealed{address, out.device});
    }
    // A peer exchanged with again names what it named before only once.
    RoundCounts& mine = out.mine;
    for (auto& u : mine.unsent)
      if (std::find(counts_.unsent.begin(), counts_.unsent.end(), u) == counts_.unsent.end())
        counts_.unsent.push_back(std::move(u));
    for (auto& b : mine.behind)
      if (std::find(counts_.behind.begin(), counts_.behind.end(), b) == counts_.behind.end())
        counts_.behind.push_back(std::move(b));
    for (auto& r : mine.refused) counts_.refused.push_back(std::move(r));
    for (auto& a : mine.stalled)
      if (std::find(counts_.stalled.begin(), counts_.stalled.end(), a) == counts_.stalled.end())
        counts_.stalled.push_back(std::move(a));
    if (mine.local_error && !counts_.local_error) counts_.local_error = std::move(mine.local_error);
  }

  void work() {
    std::optional<store::Store> own;
    while (auto job = take()) {
      Outcome out = run_exchange(*job, own);
      std::lock_guard lock(mu_);
      gather(*job, std::move(out));
      cv_.notify_all();
    }
  }

  void start_workers() {
    for (std::size_t t = 0; t < at_once_; ++t) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
      }
    }
  }

  // With mu_ held: the peer answered its hello, and its exchange is queued (or kept for later).
  void answered(std::size_t i, json::Value hello, std::vector<Job>& later) {
    hellos_of_[i] = std::move(hello);
    Job job{i, memory_.has_stalled(list_[i])};
    if (job.stalled)
      later.push_back(job);
    else
      queue(job);
    cv_.notify_all();
  }

  // With mu_ held, after a change came in: the known peers already answered, neither under way
  // nor kept for later, are queued again.
  void queue_again(const std::vector<Job>& later) {
    for (std::size_t i = 0; i < known_; ++i)
      if (hellos_of_[i] && !busy_[i] &&
          std::none_of(later.begin(), later.end(), [&](const Job& j) { return j.index == i; }))
        queue(Job{i, memory_.has_stalled(list_[i]), true});
    cv_.notify_all();
  }

  // Sends the hellos and hands the answered peers to the workers, until every hello is in and
  // every job is done; then tells the workers to end.
  void hand_out_hellos() {
    Hellos hellos(list_, vault_, stop_, limits_);
    std::size_t hellos_left = list_.size();
    std::vector<Job> later;
    constexpr auto LOOK = std::chrono::milliseconds(200);  // how often `again` is looked at
    while (true) {
      if (hellos_left > 0) {
        if (auto got = hellos.next(LOOK)) {
          --hellos_left;
          auto& [i, hello] = *got;
          counts_.asked.push_back(list_[i]);
          if (hello) {  // else passed over for this round; tried again at the next
            std::lock_guard lock(mu_);
            answered(i, std::move(*hello), later);
          }
        }
      } else {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, LOOK, [&] { return active_ == 0; });
      }
      // A change is taken up only while slow peers still hold the round: once they are done the
      // round ends, and the change is the next round's.
      bool held = false;
      {
        std::lock_guard lock(mu_);
        held = hellos_left > 0 || first_active_ > 0 || !later.empty();
      }
      const bool go_again =
          held && peers_.again && !(stop_ && stop_->load()) && SteadyClock::now() < deadline_ && peers_.again();
      std::lock_guard lock(mu_);
      if (go_again) queue_again(later);
      if (hellos_left > 0 || active_ > 0) continue;
      if (later.empty()) break;
      for (const auto& job : later) queue(job);
      later.clear();
      cv_.notify_all();
    }
    std::lock_guard lock(mu_);
    all_in_ = true;
  }

  RoundCounts summary() {
    counts_.reached = static_cast<uint64_t>(std::count(reached_.begin(), reached_.end(), 1));
    std::set<std::string> devices;
    for (const auto& a : counts_.answered) devices.insert(a.device);
    counts_.devices = devices.size();
    counts_.devices_reached = reached_devices_.size();
    return std::move(counts_);
  }

  store::Store& store_;
  const Vault& vault_;
  const std::string& me_;
  const std::vector<std::string> list_;
  const std::size_t known_;
  const RoundPeers& peers_;
  RoundMemory& memory_;
  const std::atomic<bool>* stop_;
  const RoundLimits& limits_;
  const SteadyClock::time_point deadline_;
  RoundCounts counts_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> known_jobs_, unknown_jobs_;
  std::size_t active_ = 0;        // jobs queued or under way
  std::size_t first_active_ = 0;  // of them, first exchanges
  std::size_t unknown_running_ = 0;
  bool all_in_ = false;
  std::vector<std::optional<json::Value>> hellos_of_;
  std::vector<char> busy_, reached_, sealed_;
  std::set<std::string> reached_devices_;
  const std::size_t at_once_;
  const std::size_t unknown_at_once_;
  std::vector<std::thread> workers_;
};

}  // namespace

Result<RoundCounts> sync_round(store::Store& store, const RoundPeers& peers, RoundMemory& memory,
                               const std::atomic<bool>* stop, const RoundLimits& limits) {
  auto vault = current(store);
  if (!vault) return fail("pas de synchro configurée");
  const std::string me = device_id(store);
  Round round(store, *vault, me, round_addresses(store, peers, limits), peers, memory, stop, limits);
  return round.run();
}

}  // namespace synchro

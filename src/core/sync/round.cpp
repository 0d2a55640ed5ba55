// The client round: for each peer, hello, pull its changes, push ours.
#include <algorithm>
#include <charconv>

#include "platform/http.hpp"
#include "store/store.hpp"
#include "sync/sync.hpp"
#include "base/text.hpp"

namespace synchro {

namespace {

// Hello and push answers are a few dozen bytes; a peer that sends more is not believed.
constexpr std::size_t SMALL_ANSWER = 1u << 20;

http::Request sync_request(std::string method, std::string url, std::size_t max_answer = SMALL_ANSWER) {
  http::Request req;
  req.method = std::move(method);
  req.url = std::move(url);
  req.connect_timeout = std::chrono::seconds(4);
  req.timeout = std::chrono::seconds(60);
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

// The push body for records: {"device": ..., "records": [...]}.
std::string push_body(const std::string& device, const std::vector<Record>& records) {
  json::Writer w;
  w.begin_object();
  w.key("device");
  w.string(device);
  w.key("records");
  write_records(w, records);
  w.end_object();
  return w.take();
}

std::size_t body_size(const std::string& device, const std::vector<Record>& records, std::size_t n) {
  std::size_t size = device.size() + 32;
  for (std::size_t i = 0; i < n; ++i) size += records[i].blob.size() + 40;
  return size;
}

// One peer: hello, pull, push. The applied count of the peer on success.
Result<uint64_t> exchange_with(store::Store& store, const Vault& vault, const std::string& me,
                               const std::string& address, const std::atomic<bool>* stop) {
  const std::string vault_url = fmt::format("{}/v1/{}", peer_base_url(address), vault.vault_id());
  TRY(hello, exchange(sync_request("GET", vault_url + "/hello"), stop));
  const json::Value* dev = hello.is_object() ? hello.find("device") : nullptr;
  if (!dev || !dev->is_string() || dev->string.empty() || dev->string == me) return 0;
  const std::string peer = dev->string;
  uint64_t applied = 0;

  // Pull. The cursor moves only over records that opened with our key, so a peer cannot push
  // it past changes it never gave; a batch that moves it nowhere ends the pull.
  const std::string cursor_key = "sync_cursor:" + peer;
  int64_t cursor = read_mark(store, cursor_key);
  while (true) {
    // A batch is bounded by the peer's own limits (200 records, 8 MiB plus the record that
    // crossed them), so only the client's general cap applies here.
    TRY(answer, exchange(sync_request("GET", fmt::format("{}/changes?since={}", vault_url, cursor),
                                      http::Request{}.max_response),
                         stop));
    std::vector<Record> records;
    const json::Value* more = nullptr;
    if (answer.is_object()) {
      if (auto list = read_records(answer.find("records"))) records = std::move(*list);
      more = answer.find("more");
    }
    TRY(batch, apply_batch(store, vault, records));
    applied += batch.applied;
    const int64_t next = std::max(cursor, batch.opened_rev.value_or(cursor));
    if (next != cursor) TRYV(store.set_meta(cursor_key, std::to_string(next)));
    const bool go_on = !records.empty() && more && more->is_bool() && more->boolean && next > cursor;
    cursor = next;
    if (!go_on) break;
  }

  // Push. The mark moves only when the peer answered with a readable count.
  const json::Value* push = hello.find("push");
  if (!push || !push->is_bool() || !push->boolean) return applied;
  const std::string mark_key = "sync_pushed:" + peer;
  int64_t pushed = read_mark(store, mark_key);
  while (true) {
    TRY(batch, changes(store, vault, pushed));
    if (batch.records.empty()) break;
    // Keep the body within what the peer accepts; a lone record that can never fit is passed
    // over (the peer still gets it by pulling from us).
    std::size_t n = batch.records.size();
    while (n > 1 && body_size(me, batch.records, n) > MAX_PUSH_BODY) --n;
    bool more = batch.more || n < batch.records.size();
    if (body_size(me, batch.records, n) > MAX_PUSH_BODY) {
      pushed = batch.records[0].rev;
      TRYV(store.set_meta(mark_key, std::to_string(pushed)));
      if (!more) break;
      continue;
    }
    batch.records.resize(n);
    auto req = sync_request("POST", vault_url + "/push");
    req.headers = {{"Content-Type", "application/json"}};
    req.body = push_body(me, batch.records);
    TRY(answer, exchange(std::move(req), stop));
    const json::Value* count = answer.is_object() ? answer.find("applied") : nullptr;
    if (!count || (count->kind != json::Value::Kind::Unsigned)) return fail("réponse illisible");
    pushed = batch.records.back().rev;
    TRYV(store.set_meta(mark_key, std::to_string(pushed)));
    if (!more) break;
  }
  return applied;
}

}  // namespace

std::string peer_base_url(std::string_view address) {
  std::string_view t = text::trim(address);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  if (text::starts_with(t, "http://")) t.remove_prefix(7);
  const std::size_t colon = t.rfind(':');
  if (colon != std::string_view::npos && colon + 1 < t.size() &&
      std::all_of(t.begin() + colon + 1, t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fmt::format("http://{}", t);
  return fmt::format("http://{}:{}", t, HTTP_FIRST_PORT);
}

Result<RoundCounts> sync_round(store::Store& store, const std::vector<std::string>& discovered,
                               const std::atomic<bool>* stop) {
  auto vault = current(store);
  if (!vault) return fail("pas de synchro configurée");
  const std::string me = device_id(store);
  std::vector<std::string> list;
  for (const auto& a : discovered)
    if (std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
  for (auto& a : manual_peers(store))
    if (std::find(list.begin(), list.end(), a) == list.end()) list.push_back(std::move(a));
  RoundCounts counts;
  counts.peers = list.size();
  for (const auto& address : list) {
    auto applied = exchange_with(store, *vault, me, address, stop);
    if (!applied) continue;
    ++counts.reached;
    counts.applied += *applied;
  }
  return counts;
}

}  // namespace synchro

// Pairing with a server: the server side answers "/v1/jumeler", the client side asks it.
#include <arpa/inet.h>

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <thread>

#include "platform/http.hpp"
#include "platform/keychain.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"
#include "sync/pairing.hpp"
#include "sync/peers.hpp"
#include "sync/server.hpp"
#include "base/text.hpp"
#include "base/timeutil.hpp"

namespace synchro {

namespace {

// Reads a whole decimal number. One leading '+' is dropped first because std::from_chars does not
// take it, and anything left over after the digits or out of range gives none: "+12" reads as 12,
// "12 " as none.
std::optional<int64_t> read_i64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

bool ipv4_allowed(const uint8_t* a) { return a[0] == 127 || (a[0] == 100 && a[1] >= 64 && a[1] <= 127); }

// pair_with shows only "texte" to its user; "erreur" is the short form of the same refusal.
std::string refusal(std::string_view erreur, std::string_view texte) {
  json::Writer w;
  w.begin_object();
  w.key("erreur");
  w.string(erreur);
  w.key("texte");
  w.string(texte);
  w.end_object();
  return w.take();
}

}  // namespace

// Used on both sides of the exchange, so a code typed as "123 456" or "123-456" still matches.
std::string digits_only(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

bool pairing_address_allowed(std::string_view ip) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string s(ip);
  uint8_t a[16];
  if (inet_pton(AF_INET, s.c_str(), a) == 1) return ipv4_allowed(a);
  if (inet_pton(AF_INET6, s.c_str(), a) != 1) return false;
  static constexpr uint8_t LOOPBACK[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr uint8_t TAILNET[6] = {0xfd, 0x7a, 0x11, 0x5c, 0xa1, 0xe0};
  static constexpr uint8_t MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(a, a + 16, LOOPBACK)) return true;
  if (std::equal(a, a + 6, TAILNET)) return true;
  if (std::equal(a, a + 12, MAPPED)) return ipv4_allowed(a + 12);
  return false;
}

std::optional<PairingOffer> pairing(store::Store& store) {
  auto code = store.meta(store::settings::PAIR_CODE);
  auto until = store.meta(store::settings::PAIR_UNTIL);
  // The size test is also what makes an emptied code count as a closed offer.
  if (!code || code->size() != 6 || !until) return std::nullopt;
  auto end = read_i64(*until);
  // The end is exclusive, and an end that cannot be read counts as passed.
  if (!end || timeutil::now_ms() >= *end) return std::nullopt;
  return PairingOffer{*code, *end};
}

void handle_pairing(store::Store& store, const httplib::Request& req, httplib::Response& res,
                    std::chrono::milliseconds delay) {
  if (pairing_answer(store, req, res)) std::this_thread::sleep_for(delay);
}

bool pairing_answer(store::Store& store, const httplib::Request& req, httplib::Response& res) {
  // Checked before the body or the store is read; this refusal returns false, so it is not
  // delayed.
  if (req.remote_addr.empty() || !pairing_address_allowed(req.remote_addr)) {
    reply_json(res, 403, refusal("tailscale", "jumelage seulement par Tailscale"));
    return false;
  }
  const std::string_view body = std::string_view(req.body).substr(0, MAX_PAIRING_BODY);
  // Stays empty when the body does not parse or has no text "code"; an offer's code has six bytes,
  // so empty never matches.
  std::string typed;
  if (auto v = json::parse(body); v && v->is_object()) {
    if (const json::Value* c = v->find("code"); c && c->is_string()) typed = digits_only(c->string);
  }
  // No offer, no vault and a wrong code all get the same answer, so the caller cannot tell them
  // apart.
  auto refuse_code = [&] {
    reply_json(res, 403, refusal("code", "code de jumelage invalide ou expiré"));
    return true;
  };
  auto offer = pairing(store);
  auto vault = current(store);
  if (!offer || !vault) return refuse_code();
  if (typed != offer->code) {
    // The count is kept in the store across requests, and an unreadable one restarts at 0. With 4
    // stored, the next wrong code makes it 5 and empties the code, after which pairing() finds no
    // offer.
    int64_t tries = 0;
    if (auto t = store.meta(store::settings::PAIR_TRIES)) tries = read_i64(*t).value_or(0);
    if (tries < INT64_MAX) tries += 1;
    (void)store.set_meta(store::settings::PAIR_TRIES, std::to_string(tries));
    if (tries > 4) (void)store.set_meta(store::settings::PAIR_CODE, "");
    return refuse_code();
  }
  (void)store.set_meta(store::settings::PAIR_CODE, "");
  json::Writer w;
  w.begin_object();
  w.key("coffre");
  w.string(vault->code());
  w.key("appareil");
  // device_id creates and stores an id if there is none yet; pair_with files the server's address
  // under it.
  w.string(device_id(store));
  w.end_object();
  reply_json(res, 200, w.take());
  return false;
}

Status pair_with(store::Store& store, std::string_view address, std::string_view typed_code) {
  const std::string code = digits_only(typed_code);
  json::Writer body;
  body.begin_object();
  body.key("code");
  body.string(code);
  body.end_object();
  http::Request req;
  req.method = "POST";
  req.url = peer_base_url(address) + "/v1/jumeler";
  req.headers = {{"Content-Type", "application/json"}};
  req.body = body.take();
  req.connect_timeout = std::chrono::seconds(4);
  req.timeout = std::chrono::seconds(60);
  // The server judges the address the connection comes from, so a proxy would present its own
  // instead of this device's.
  req.use_env_proxy = false;
  req.max_response = 1u << 20;  // the answer is a short JSON object
  auto res = http::perform(req);
  if (!res) return failf("serveur injoignable : {}", res.error().message());
  if (res->status >= 400) {
    if (auto v = json::parse(res->body); v && v->is_object()) {
      if (const json::Value* t = v->find("texte"); t && t->is_string()) return fail(t->string);
    }
    return fail("refusé");
  }
  TRY(answer, json::parse(res->body));
  std::string coffre;
  if (answer.is_object()) {
    if (const json::Value* c = answer.find("coffre"); c && c->is_string()) coffre = c->string;
  }
  // A missing "coffre" arrives here as empty text. Parsing comes before any write, so a reply that
  // does not parse leaves the current vault and peers as they were.
  TRY(vault, Vault::parse(coffre));
  TRYV(join(store, vault));
  const std::string server(text::trim(address));
  // Replaces the whole typed-in list, which manual_peers later splits at commas, spaces and
  // newlines.
  TRYV(store.set_meta(store::settings::SYNC_PEERS, server));
  // The server answered for the vault: once heard by beacon it is asked with the known devices
  // at that address. Only an id of the form devices make is kept.
  if (const json::Value* d = answer.is_object() ? answer.find("appareil") : nullptr; d && d->is_string()) {
    const std::string& id = d->string;
    // The id comes from the reply and becomes part of a settings key, hence the limits; the 12
    // characters device_id makes fit within them.
    if (!id.empty() && id.size() <= 32 &&
        std::all_of(id.begin(), id.end(), [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); }))
      (void)store.set_meta(store::settings::per_peer(store::settings::SYNC_ANSWERED, id), server);
  }
  // Reached even when the id was not kept, since the vault and the peer are already stored.
  return {};
}

}  // namespace synchro

#pragma once
// Pairing with a server: the server side answers "/v1/jumeler" with the vault for the right
// code, the client side asks it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace store {
class Store;
}
namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace synchro {

struct PairingOffer {
  std::string code;   // six digits
  int64_t until = 0;  // end of the offer, UTC milliseconds
};

// The bytes of a pairing request's body that are read; the rest is ignored.
inline constexpr std::size_t MAX_PAIRING_BODY = 4096;

// The open offer ("pair_code" of 6 bytes, "pair_until" in the future), or none.
std::optional<PairingOffer> pairing(store::Store& store);
// Loopback and Tailscale addresses (100.64.0.0/10, fd7a:115c:a1e0::/48, ::1, IPv4-mapped).
bool pairing_address_allowed(std::string_view ip);
// The ASCII digits of the text, in order.
std::string digits_only(std::string_view text);
// Answers a request for "/v1/jumeler": the vault code and device id for the right code, else a
// 403; failures wait `delay` first, and the fifth failed try closes the offer.
void handle_pairing(store::Store& store, const httplib::Request& req, httplib::Response& res,
                    std::chrono::milliseconds delay = std::chrono::seconds(1));
// handle_pairing without the wait: true when the answer is a refused code, which is to be sent
// only after the delay (the server waits outside its answering turn).
bool pairing_answer(store::Store& store, const httplib::Request& req, httplib::Response& res);
// Sends the typed code to the server; on success stores the vault it returns and makes the server
// the only typed-in peer. Errors: "serveur injoignable : {}", the server's "texte" or "refusé",
// the JSON reader's message, the code's parse messages, storage errors.
Status pair_with(store::Store& store, std::string_view address, std::string_view code);

}  // namespace synchro

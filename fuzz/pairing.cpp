// The pairing request as the server reads it, with an offer open, and the address and digit
// helpers on the same bytes.
#include <httplib.h>

#include "common.hpp"
#include "sync/pairing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto& st = fuzz::store();
  const std::string_view in = fuzz::text(data, size);
  (void)st.set_meta("pair_code", "123456");
  (void)st.set_meta("pair_until", "9999999999999");
  (void)st.set_meta("pair_tries", "0");
  httplib::Request req;
  req.method = "POST";
  req.target = req.path = "/v1/jumeler";
  req.remote_addr = "127.0.0.1";
  req.body = std::string(in);
  httplib::Response res;
  synchro::handle_pairing(st, req, res, std::chrono::milliseconds(0));
  if (res.status != 200 && res.status != 403) std::abort();
  (void)synchro::pairing_address_allowed(in);
  (void)synchro::digits_only(in);
  return 0;
}

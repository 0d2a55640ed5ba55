// The bodies of "/changes" answers and "/push" requests, read as the round and the server read
// them, and the request framing the server reads before them (head, chunk sizes).
#include "common.hpp"

#include "base/json.hpp"
#include "sync/http_wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view in = fuzz::text(data, size);
  if (auto v = json::parse(in); v && v->is_object()) {
    std::vector<synchro::Record> records;
    if (auto list = synchro::read_records(v->find("records"))) records = std::move(*list);
    (void)v->find("more");
    (void)v->find("device");
    (void)synchro::apply_batch(fuzz::store(), fuzz::vault(), records);
  }
  // The same bytes as a request head, and each of its lines as a chunk size.
  if (auto head = synchro::wire::parse_head(in)) {
    (void)head->header("Content-Length");
    if (head->body == synchro::wire::RequestHead::Body::Length && head->length == 0) std::abort();
  }
  for (std::size_t at = 0; at < in.size();) {
    const std::size_t lf = in.find('\n', at);
    (void)synchro::wire::chunk_size(in.substr(at, lf == std::string_view::npos ? lf : lf - at), UINT64_MAX);
    if (lf == std::string_view::npos) break;
    at = lf + 1;
  }
  return 0;
}

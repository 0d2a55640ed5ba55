// The bodies of "/changes" answers and "/push" requests, read as the round and the server read
// them, and the request framing the server reads before them (head, chunk sizes).
#include "common.hpp"

#include "base/json.hpp"
#include "sync/changes.hpp"
#include "sync/http_wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view in = fuzz::text(data, size);
  auto batch = synchro::read_batch(in);
  if (batch && batch->refused.empty()) (void)synchro::apply_batch(fuzz::store(), fuzz::vault(), batch->batch.records);
  // The streamed reader keeps what the document reader keeps.
  auto v = json::parse(in);
  if (bool(v) != bool(batch) && !(batch && !batch->refused.empty())) std::abort();
  if (v && batch && batch->refused.empty()) {
    std::vector<synchro::Record> records;
    bool more = false;
    if (v->is_object()) {
      if (auto list = synchro::read_records(v->find("records"))) records = std::move(*list);
      const json::Value* m = v->find("more");
      more = m && m->is_bool() && m->boolean;
    }
    if (records != batch->batch.records || more != batch->batch.more) std::abort();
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

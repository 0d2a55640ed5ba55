// Sealed blobs and records as a peer sends them: a records array, each blob opened with the
// vault and its plaintext read as a payload; the input itself as a blob text and as plaintext.
#include "common.hpp"
#include "sync/records.hpp"

#include "base/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view in = fuzz::text(data, size);
  const auto& vault = fuzz::vault();
  if (auto v = json::parse(in)) {
    if (auto records = synchro::read_records(v->is_object() ? v->find("records") : &*v)) {
      for (const auto& r : *records) {
        if (auto plain = vault.open(r.blob)) (void)synchro::Payload::deserialize(*plain);
      }
    }
    if (v->is_object()) (void)synchro::Record::read(*v);
  }
  (void)vault.open(in);
  (void)synchro::Payload::deserialize(in);
  // Sealing keeps every byte: what is sealed opens to the same bytes.
  auto sealed = vault.seal(in);
  if (!sealed) std::abort();
  auto opened = vault.open(*sealed);
  if (!opened || *opened != in) std::abort();
  return 0;
}

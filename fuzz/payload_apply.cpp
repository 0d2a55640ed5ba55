// A peer that holds the vault controls the plaintext of its records: the input is sealed as one
// record and merged into a store, pictures (their Base64 file, strokes and drawing) included.
#include "common.hpp"
#include "sync/changes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto& st = fuzz::store();
  auto blob = fuzz::vault().seal(fuzz::text(data, size));
  if (!blob) std::abort();
  (void)synchro::apply_records(st, fuzz::vault(), {synchro::Record{1, *blob}});
  return 0;
}

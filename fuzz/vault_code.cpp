// The vault code reader: whatever a person types or a pairing server returns.
#include "common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto v = synchro::Vault::parse(fuzz::text(data, size));
  if (!v) return 0;
  // A code that reads gives a vault whose normal form reads back to the same vault.
  auto again = synchro::Vault::parse(v->code());
  if (!again || !(*again == *v)) std::abort();
  return 0;
}

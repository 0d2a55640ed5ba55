/*
 * Opens the store for words that write, and turns unavailable words into a failing status.
 */
#include <cstdio>

#include "cli/cli.hpp"

namespace cli {
Result<store::Store> open_store_for_writes() {
  TRY(store, store::Store::open_default());
  // On failure the caller gets this error and no store.
  TRYV(store.commit_durably());
  return store;
}

int not_available(const std::string& word) {
  std::fprintf(stderr, "moravel %s : not available yet\n", word.c_str());
  return 1;
}
}  // namespace cli

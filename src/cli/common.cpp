#include <cstdio>

#include "cli/cli.hpp"

namespace cli {
int not_available(const std::string& word) {
  std::fprintf(stderr, "moravel %s : not available yet\n", word.c_str());
  return 1;
}
}  // namespace cli

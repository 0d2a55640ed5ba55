#include <cstdio>

#include "cli/cli.hpp"
#include "mcp/mcp.hpp"

namespace cli {
// Serves MCP on standard input and output until input ends; a failure is one line on standard error.
int mcp(const Args&) {
  auto served = ::mcp::serve_stdio();
  if (served) return 0;
  std::fprintf(stderr, "moravel mcp : %s\n", served.error().message().c_str());
  return 1;
}
}  // namespace cli

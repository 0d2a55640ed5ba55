// MCP request lines as a client writes them on standard input, answered against a store.
#include "common.hpp"

#include "mcp/mcp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto message = mcp::parse_line(fuzz::text(data, size));
  if (!message) return 0;
  if (auto answer = mcp::handle(fuzz::store(), *message)) (void)mcp::compact(*answer);
  return 0;
}

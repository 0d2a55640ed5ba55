/*
 * Builds JSON-RPC requests and plays one short session with a real child: both requests go in at
 * once, one per line, and the output is searched for the reply with id 2, so the initialize reply
 * is passed over.
 */
#include "support/mcp_child.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/testenv.hpp"

namespace testenv {

mcp::Json mcp_initialize() {
  return {{"jsonrpc", "2.0"},
          {"id", 1},
          {"method", "initialize"},
          {"params",
           {{"protocolVersion", "2025-06-18"},
            {"capabilities", mcp::Json::object()},
            {"clientInfo", {{"name", "t"}, {"version", "1"}}}}}};
}

mcp::Json mcp_tool(const std::string& name, const mcp::Json& arguments) {
  const mcp::Json call = {
      {"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", arguments}}}};
  auto r = run({moravel_exe(), "mcp"}, mcp_initialize().dump() + "\n" + call.dump() + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  std::size_t start = 0;
  while (start < r.out.size()) {
    const std::size_t end = std::min(r.out.find('\n', start), r.out.size());
    // Parsing without exceptions turns a line that is not JSON into a discarded value, which fails
    // the object test and is skipped.
    auto reply = mcp::Json::parse(r.out.substr(start, end - start), nullptr, false);
    if (reply.is_object() && reply.value("id", 0) == 2) {
      const auto& content = reply["result"]["content"];
      if (!content.is_array() || content.empty()) break;
      return mcp::Json::parse(content[0].value("text", ""), nullptr, false);
    }
    start = end + 1;
  }
  ADD_FAILURE() << "no answer in " << r.out;
  return {};
}

}  // namespace testenv

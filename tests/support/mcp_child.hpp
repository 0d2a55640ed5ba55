#pragma once
// A real "moravel mcp" child, as a client such as Claude talks to it: the tests that write the
// same notes as the window meanwhile go through it.
#include <string>

#include "mcp/mcp.hpp"

namespace testenv {

// The "initialize" request a client sends first (id 1).
mcp::Json mcp_initialize();

// Calls one tool (id 2) in a child of its own on the sandbox's store and returns the JSON value
// of its answer's first text; a failed test and an empty value when no answer came.
mcp::Json mcp_tool(const std::string& name, const mcp::Json& arguments);

}  // namespace testenv

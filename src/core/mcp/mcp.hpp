#pragma once
// The MCP server: JSON-RPC 2.0 over standard input and output, one message a line, with twelve
// tools over the note store. Everything it sends has the user's confirmed passwords masked.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "store/records.hpp"

namespace store {
class Store;
}

namespace mcp {

using Json = nlohmann::ordered_json;

// The protocol version answered when the client's "initialize" names none.
inline constexpr std::string_view kProtocolVersion = "2025-06-18";
// Lines whose arrays and objects nest this deep or deeper are parse errors.
inline constexpr int kMaxDepth = 128;

// How large a message may be. A request line longer than `line` bytes (without its "\n") is
// answered with a parse error as soon as it is seen to be too long, and the rest of it is read
// and dropped, never held. A reply line longer than `reply` bytes becomes a tool error that says
// its size and how to narrow the call: clients close the session on a message above 10 MiB.
struct Limits {
  std::size_t line = std::size_t{64} << 20;
  std::size_t reply = std::size_t{8} << 20;
};

// Runs the server on standard input and output until input ends (success). Fails when the store
// cannot be opened (before anything is read), on a read failure and on a write failure; a line
// that is not UTF-8 is answered with the parse error, as any line that is not JSON. SIGPIPE is
// ignored, so a closed output is an error, not a signal death.
Status serve_stdio();
// The same loop over two open descriptors and an open store (the descriptors are not closed).
Status serve(store::Store& st, int in_fd, int out_fd, const Limits& limits = {});

// The reply to one parsed message, or none for a notification (no "id") or a non-object. A
// "tools/call" reply that would be longer than max_reply bytes written compactly is a tool error.
std::optional<Json> handle(store::Store& st, const Json& message, std::size_t max_reply = Limits{}.reply);
// Parses one line as a whole JSON value; none when it is not one (trailing text, too deep).
std::optional<Json> parse_line(std::string_view line);
// A reply written compactly, strings as UTF-8 with only the escapes JSON requires.
std::string compact(const Json& v);
// Two-space pretty printing without a final line break.
std::string pretty(const Json& v);

// One tool descriptor: name, description and an object input schema.
Json tool(std::string_view name, std::string_view description, Json properties, std::vector<std::string> required);
// The twelve tool descriptors, in catalogue order.
Json tools();

// Runs one tool by its exact name; the error's message is shown to the client.
Result<Json> call_tool(store::Store& st, std::string_view name, const Json& arguments);
// The summary of a note in note lists, with confirmed passwords masked in the title and preview.
Json note_summary(const store::Note& note);
// RFC 3339 in UTC with milliseconds only when not zero ("2024-05-01T08:30:00.250+00:00");
// empty outside the years 0000 to 9999.
std::string format_time(int64_t ms);

}  // namespace mcp

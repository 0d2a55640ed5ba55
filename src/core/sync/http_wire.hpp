#pragma once
// The request side of HTTP/1.1 as the sync server reads it: the head (request line and header
// lines) and the framing of the body. Pure functions, so that anything a peer sends can be
// tried on them directly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace synchro::wire {

inline constexpr std::size_t MAX_HEAD = 16u << 10;  // request line and headers together
inline constexpr std::size_t MAX_HEADERS = 100;

struct RequestHead {
  std::string method;  // any token: the server does not look at it
  std::string target;  // the raw request target, query included
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values trimmed

  enum class Body { None, Length, Chunked };
  Body body = Body::None;
  uint64_t length = 0;           // for Body::Length
  bool expect_continue = false;  // "Expect: 100-continue"

  // The value of the first header of that name (ASCII case-insensitive), if any.
  const std::string* header(std::string_view name) const;
};

// Reads a head: the request line and the header lines, each ended by CRLF or LF, without the
// empty line that closes the head. None for anything malformed: a request line that is not
// three fields, a version that is not HTTP/1.x, a header line without a name, folded lines,
// control characters, an unreadable or conflicting Content-Length, a transfer coding other than
// chunked, or more than MAX_HEADERS headers.
std::optional<RequestHead> parse_head(std::string_view head);

// The size of a chunk from its size line (hexadecimal, optional ";extension"); none when it does
// not read or passes `limit`.
std::optional<uint64_t> chunk_size(std::string_view line, uint64_t limit);

}  // namespace synchro::wire

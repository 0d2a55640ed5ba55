/*
 * Turns the text of a request head into a RequestHead, settles how the body is framed, and reads
 * the size lines of a chunked body. parse_head takes lines off the front of a shrinking view:
 * first the request line, then the headers, which are checked and stored in order. Framing is
 * decided in a second pass, once all headers are stored, so their order does not matter. Any
 * violation discards the whole head instead of returning part of it.
 */
#include "sync/http_wire.hpp"

#include <charconv>

namespace synchro::wire {

namespace {

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Without the cast, a platform with signed char would see bytes from 0x80 up as negative and count
// them as control characters.
bool is_ctl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

bool is_token_char(char c) {
  if (is_ctl(c) || static_cast<unsigned char>(c) >= 0x80) return false;
  return std::string_view("()<>@,;:\\\"/[]?={} \t").find(c) == std::string_view::npos;
}

// The next line and the rest after it; CRLF or a lone LF ends a line.
std::optional<std::string_view> next_line(std::string_view& rest) {
  // A final LF yields no extra empty line: "a\n" gives "a", then none. Text without a last LF
  // still counts as a line.
  if (rest.empty()) return std::nullopt;
  const std::size_t lf = rest.find('\n');
  std::string_view line = rest.substr(0, lf);
  rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  // Just one CR goes; a second one stays in the line, and parse_head then refuses it.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

// The pointer leads into `headers`, so it holds only while that vector is unchanged.
const std::string* RequestHead::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequal(k, name)) return &v;
  return nullptr;
}

std::optional<RequestHead> parse_head(std::string_view head) {
  if (head.size() > MAX_HEAD) return std::nullopt;
  std::string_view rest = head;
  auto first = next_line(rest);
  if (!first) return std::nullopt;
  RequestHead out;
  {
    const std::string_view line = *first;
    const std::size_t a = line.find(' ');
    if (a == std::string_view::npos) return std::nullopt;
    const std::size_t b = line.find(' ', a + 1);
    // Exactly two spaces may occur, so a doubled separator or a space inside the target is
    // refused.
    if (b == std::string_view::npos || line.find(' ', b + 1) != std::string_view::npos) return std::nullopt;
    const std::string_view method = line.substr(0, a);
    const std::string_view target = line.substr(a + 1, b - a - 1);
    const std::string_view version = line.substr(b + 1);
    if (method.empty() || target.empty()) return std::nullopt;
    for (char c : method)
      if (!is_token_char(c)) return std::nullopt;
    for (char c : target)
      if (is_ctl(c)) return std::nullopt;
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return std::nullopt;
    out.method = method;
    out.target = target;
    out.version = version;
  }
  while (auto line = next_line(rest)) {
    if (line->empty()) break;  // tolerated: the closing empty line handed in with the head
    if (line->front() == ' ' || line->front() == '\t') return std::nullopt;  // folded line
    const std::size_t colon = line->find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view name = line->substr(0, colon);
    // A space is no token character, so "Content-Length : 5" is refused here rather than stored
    // under a name the framing pass would not match.
    for (char c : name)
      if (!is_token_char(c)) return std::nullopt;
    const std::string_view value = trim_ows(line->substr(colon + 1));
    for (char c : value)
      if (is_ctl(c) && c != '\t') return std::nullopt;
    if (out.headers.size() >= MAX_HEADERS) return std::nullopt;
    out.headers.emplace_back(std::string(name), std::string(value));
  }

  // Body framing: a chunked transfer coding, else Content-Length, else no body.
  std::optional<uint64_t> length;
  bool chunked = false;
  for (const auto& [k, v] : out.headers) {
    if (iequal(k, "Content-Length")) {
      uint64_t n = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      // The whole value must be digits that fit 64 bits: "5, 5" stops at the comma and is refused,
      // as is "+5".
      if (v.empty() || ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
      // Repeats are compared as numbers, so "5" and "05" agree.
      if (length && *length != n) return std::nullopt;
      length = n;
    } else if (iequal(k, "Transfer-Encoding")) {
      if (!iequal(v, "chunked") || chunked) return std::nullopt;
      chunked = true;
    } else if (iequal(k, "Expect")) {
      if (iequal(v, "100-continue")) out.expect_continue = true;
    }
  }
  if (chunked && length) return std::nullopt;  // ambiguous framing
  if (chunked) {
    out.body = RequestHead::Body::Chunked;
  } else if (length && *length > 0) {
    // A Content-Length of 0 does not get here and leaves Body::None, as if the header were absent.
    out.body = RequestHead::Body::Length;
    out.length = *length;
  }
  return out;
}

// The line must come without its line end: "1a;x=y" gives 26, but a CR left after "1a" makes it
// unreadable.
std::optional<uint64_t> chunk_size(std::string_view line, uint64_t limit) {
  const std::size_t semi = line.find(';');
  std::string_view digits = trim_ows(line.substr(0, semi));
  // Sixteen hex digits fill 64 bits exactly, so the conversion cannot overflow; leading zeros
  // count towards the sixteen.
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  uint64_t n = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n, 16);
  if (ec != std::errc() || p != digits.data() + digits.size() || n > limit) return std::nullopt;
  return n;
}

}  // namespace synchro::wire

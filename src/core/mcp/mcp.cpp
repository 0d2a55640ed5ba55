// The MCP transport (one JSON-RPC message a line on standard input and output) and the method
// dispatcher.
#include "mcp/mcp.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>

#include "base/fsutil.hpp"
#include "store/store.hpp"
#include "base/text.hpp"

namespace mcp {

namespace {

constexpr std::string_view kInstructions =
    "Moravel is the user's notes and tasks app. Notes are Markdown-ish text with #hashtags and folders; "
    "tasks are `- [ ]` / `- [x]` lines inside notes. Use the tools to search, read, create and edit notes "
    "and tasks. Passwords the user marked as such are redacted unless reveal_secrets is set.";

Json reply(const Json& id, const char* member, Json body) {
  Json r = Json::object();
  r["jsonrpc"] = "2.0";
  r["id"] = id;
  r[member] = std::move(body);
  return r;
}

Json error_body(int code, std::string message) {
  Json e = Json::object();
  e["code"] = code;
  e["message"] = std::move(message);
  return e;
}

// True when the arrays and objects of the text nest kMaxDepth levels or more (strings skipped).
bool too_deep(std::string_view s) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth >= kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

Json initialize_result(const Json& params) {
  Json r = Json::object();
  std::string version(kProtocolVersion);
  if (params.is_object()) {
    auto it = params.find("protocolVersion");
    if (it != params.end() && it->is_string()) version = it->get<std::string>();
  }
  r["protocolVersion"] = version;
  r["capabilities"] = Json::object();
  r["capabilities"]["tools"] = Json::object();
  r["serverInfo"] = Json::object();
  r["serverInfo"]["name"] = "moravel";
  r["serverInfo"]["version"] = MORAVEL_VERSION;
  r["instructions"] = kInstructions;
  return r;
}

// What narrows the answer of a tool: its own filters, when it has any.
std::string narrowing(std::string_view tool, const Json& arguments) {
  if (tool == "lister_notes")
    return "baisser \u00ab limite \u00bb ou filtrer par \u00ab dossier \u00bb ou \u00ab hashtag \u00bb";
  if (tool == "chercher_notes") return "baisser \u00ab limite \u00bb ou pr\u00e9ciser \u00ab requete \u00bb";
  if (tool == "lister_taches") {
    auto done = arguments.is_object() ? arguments.find("inclure_faites") : arguments.end();
    if (arguments.is_object() && done != arguments.end() && *done == true)
      return "filtrer par \u00ab hashtag \u00bb ou laisser \u00ab inclure_faites \u00bb \u00e0 false";
    return "filtrer par \u00ab hashtag \u00bb";
  }
  if (tool == "lire_note") return "cette note est trop longue pour \u00eatre lue en une r\u00e9ponse";
  return "cet outil n'a pas de filtre qui la r\u00e9duise";
}

Json tool_result(std::string text, bool is_error) {
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = std::move(text);
  Json r = Json::object();
  r["content"] = Json::array({std::move(item)});
  if (is_error) r["isError"] = true;
  return r;
}

// The reply to "tools/call"; one that would be longer than max_reply bytes is a tool error that
// says its size and how to narrow the call.
Json tools_call_reply(store::Store& st, const Json& id, const Json& params, std::size_t max_reply) {
  std::string name;
  Json arguments = Json::object();
  if (params.is_object()) {
    auto n = params.find("name");
    if (n != params.end() && n->is_string()) name = n->get<std::string>();
    auto a = params.find("arguments");
    if (a != params.end()) arguments = *a;
  }
  // A notes file moved onto the store's path is opened before the tool reads or writes anything.
  if (auto reopened = st.reopen_if_replaced(); !reopened)
    return reply(id, "result", tool_result("Erreur : " + reopened.error().message(), true));
  // So is a store that could not be written until now (made read-only, then writable again).
  (void)st.reopen_if_writable_again();
  auto value = call_tool(st, name, arguments);
  if (!value) return reply(id, "result", tool_result("Erreur : " + value.error().message(), true));
  std::string text = pretty(*value);
  // Escaping at most sextuples a byte ("\u001f"), and the rest of the reply is its id and about
  // seventy bytes: a text well below the limit needs no measuring.
  bool surely_fits = text.size() < max_reply / 6 && text.size() * 6 + compact(id).size() + 128 <= max_reply;
  Json r = reply(id, "result", tool_result(std::move(text), false));
  if (surely_fits) return r;
  std::size_t size = compact(r).size() + 1;
  if (size <= max_reply) return r;
  return reply(id, "result",
               tool_result(fmt::format("Erreur : r\u00e9ponse trop grande ({} octets, au plus {}) : {}", size,
                                       max_reply, narrowing(name, arguments)),
                           true));
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The number held by the top-level member "id" of an object line, as it is written there (the
// last such member, as the parser keeps the last); none when that member holds no number. A
// number the parser reads as a double (2^64, 1e2) is sent back as written, not as re-printed.
std::optional<std::string_view> written_number_id(std::string_view s) {
  std::optional<std::string_view> found;
  int depth = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == '"') {
      std::size_t start = i;
      for (++i; i < s.size() && s[i] != '"'; ++i)
        if (s[i] == '\\') ++i;
      if (depth != 1) continue;
      std::size_t j = i + 1;
      while (j < s.size() && is_json_space(s[j])) ++j;
      if (j >= s.size() || s[j] != ':') continue;  // a value, not a member name
      Json key = Json::parse(s.substr(start, i + 1 - start), nullptr, /*allow_exceptions=*/false);
      if (!key.is_string() || key.get_ref<const std::string&>() != "id") continue;
      for (++j; j < s.size() && is_json_space(s[j]); ++j) {
      }
      std::size_t e = j;
      while (e < s.size() && (std::isdigit(static_cast<unsigned char>(s[e])) ||
                              std::string_view("+-.eE").find(s[e]) != std::string_view::npos))
        ++e;
      found = e > j ? std::optional(s.substr(j, e - j)) : std::nullopt;
    }
  }
  return found;
}

// The line with every \uXXXX escape of a lone surrogate (one not part of a high-low pair)
// written as \ufffd, the replacement character, as text decoders read such a half; none when
// the line holds no such escape. Clients written in languages whose strings are UTF-16 send them
// when a text was cut inside a pair; the parser would refuse the whole request.
std::optional<std::string> mend_lone_surrogates(std::string_view s) {
  auto hex4 = [&](std::size_t at) -> std::optional<unsigned> {
    if (at + 4 > s.size()) return std::nullopt;
    unsigned v = 0;
    for (std::size_t k = at; k < at + 4; ++k) {
      const char c = s[k];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<unsigned>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    return v;
  };
  // A \u escape at `at` (the backslash) and its code unit.
  auto escape_at = [&](std::size_t at) -> std::optional<unsigned> {
    if (at + 1 >= s.size() || s[at] != '\\' || s[at + 1] != 'u') return std::nullopt;
    return hex4(at + 2);
  };
  std::optional<std::string> out;
  std::size_t copied = 0;  // bytes of s already in out
  bool in_string = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    const auto unit = escape_at(i);
    if (!unit) {
      ++i;  // an escape of one character: it cannot start another
      continue;
    }
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      if (auto low = escape_at(i + 6); low && *low >= 0xDC00 && *low <= 0xDFFF) {
        i += 11;  // a whole pair
        continue;
      }
    } else if (*unit < 0xDC00 || *unit > 0xDFFF) {
      i += 5;
      continue;
    }
    if (!out) out.emplace();
    out->append(s.substr(copied, i - copied));
    out->append("\\ufffd");
    copied = i + 6;
    i += 5;
  }
  if (out) out->append(s.substr(copied));
  return out;
}

// The reply line, its id written exactly as the request wrote it when that id is a number.
std::string reply_line(const Json& answer, const Json& message, std::string_view line) {
  std::string out = compact(answer);
  if (!message.is_object() || !message.contains("id")) return out;
  const Json& id = message["id"];
  // Doubles are printed anew and an integer zero drops the sign of "-0"; other integers print as
  // they were written.
  if (!id.is_number_float() && !(id.is_number_integer() && id == 0)) return out;
  auto written = written_number_id(line);
  if (!written) return out;
  // The id is the reply's second member, right after "jsonrpc".
  const std::string head = R"({"jsonrpc":"2.0","id":)" + compact(id);
  if (!out.starts_with(head)) return out;
  return R"({"jsonrpc":"2.0","id":)" + std::string(*written) + out.substr(head.size());
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failf("writing standard output: {}", fsutil::errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::string compact(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string pretty(const Json& v) { return v.dump(2, ' ', false, Json::error_handler_t::replace); }

std::optional<Json> parse_line(std::string_view line) {
  // The parser takes a NUL byte for the end of input; JSON text never holds one, so a line with
  // a NUL (and whatever follows it) is no JSON value.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  if (too_deep(line)) return std::nullopt;
  const std::optional<std::string> mended = mend_lone_surrogates(line);
  if (mended) line = *mended;
  Json v = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::optional<Json> handle(store::Store& st, const Json& message, std::size_t max_reply) {
  // A value that is no request object, a batch included (batches are not served), is answered
  // once, as JSON-RPC asks, so that the client does not wait for an answer that never comes.
  if (!message.is_object()) return reply(nullptr, "error", error_body(-32600, "invalid request"));
  auto id_it = message.find("id");
  if (id_it == message.end()) return std::nullopt;
  const Json& id = *id_it;
  std::string method;
  if (auto m = message.find("method"); m != message.end() && m->is_string()) method = m->get<std::string>();
  Json params;  // null when absent
  if (auto p = message.find("params"); p != message.end()) params = *p;

  if (method == "ping") return reply(id, "result", Json::object());
  if (method == "initialize") return reply(id, "result", initialize_result(params));
  if (method == "tools/list") {
    Json r = Json::object();
    r["tools"] = tools();
    return reply(id, "result", std::move(r));
  }
  if (method == "tools/call") return tools_call_reply(st, id, params, max_reply);
  return reply(id, "error", error_body(-32601, "unknown method " + method));
}

Status serve(store::Store& st, int in_fd, int out_fd, const Limits& limits) {
  const std::string parse_error = compact(reply(nullptr, "error", error_body(-32700, "parse error"))) + "\n";
  // Lines are taken from the front of buf by moving `pos`; consumed bytes are dropped only before
  // the next read, so many short lines in one chunk cost linear time. A line found too long is
  // answered at once and its bytes dropped up to its line break (`skipping`), so buf never holds
  // much more than limits.line bytes.
  std::string buf;
  std::size_t pos = 0;      // start of the bytes not yet taken as a line
  std::size_t scanned = 0;  // bytes of buf already searched for a line break
  bool eof = false;
  bool skipping = false;
  char chunk[65536];
  for (;;) {
    std::size_t nl = buf.find('\n', std::max(scanned, pos));
    if (skipping) {
      if (nl != std::string::npos) {
        pos = scanned = nl + 1;
        skipping = false;
        continue;
      }
      buf.clear();
      pos = scanned = 0;
      if (eof) return {};
    } else if (nl == std::string::npos && !eof && buf.size() - pos > limits.line) {
      TRYV(write_all(out_fd, parse_error));
      // Nothing after pos holds a line break: all of it belongs to the line, and its memory goes.
      std::string().swap(buf);
      pos = scanned = 0;
      skipping = true;
      continue;
    }
    if (nl == std::string::npos && !eof) {
      if (pos > 0) {
        buf.erase(0, pos);
        pos = 0;
      }
      scanned = buf.size();
      ssize_t n = ::read(in_fd, chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        return failf("reading standard input: {}", fsutil::errno_text(errno));
      }
      if (n == 0)
        eof = true;
      else
        buf.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (nl == std::string::npos && pos == buf.size()) return {};  // end of input
    std::size_t end = nl == std::string::npos ? buf.size() : nl + 1;
    std::string_view line(buf.data() + pos, end - pos);
    pos = scanned = end;
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.size() > limits.line) {
      TRYV(write_all(out_fd, parse_error));
      continue;
    }
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (text::trim(line).empty()) continue;

    // A line that is not UTF-8 is no JSON text: it is answered like one, and the session goes on.
    auto message = text::valid_utf8(line) ? parse_line(line) : std::nullopt;
    if (!message) {
      TRYV(write_all(out_fd, parse_error));
      continue;
    }
    auto answer = handle(st, *message, limits.reply);
    if (!answer) continue;
    TRYV(write_all(out_fd, reply_line(*answer, *message, line) + "\n"));
  }
}

Status serve_stdio() {
  // A reader that goes away makes writes fail with EPIPE instead of killing the process.
  ::signal(SIGPIPE, SIG_IGN);
  TRY(st, store::Store::open_default());
  // Every write is answered "ok" to the client: it is on the disk before the answer goes.
  TRYV(st.commit_durably());
  // Replies go to a private copy of standard output; descriptor 1 then points at standard error,
  // so nothing else that the process prints can slip into the JSON-RPC stream.
  std::fflush(stdout);
  int out_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (out_fd < 0) return serve(st, STDIN_FILENO, STDOUT_FILENO);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  auto result = serve(st, STDIN_FILENO, out_fd);
  ::close(out_fd);
  return result;
}

}  // namespace mcp

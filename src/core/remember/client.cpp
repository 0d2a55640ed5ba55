// Client of the AI provider's messages endpoint: one fresh HTTP request per call, the model's
// reply text read back as JSON.
#include <fmt/format.h>

#include "base/fsutil.hpp"
#include "platform/http.hpp"
#include "remember/remember.hpp"
#include "base/text.hpp"

namespace remember {

namespace {

// Changes only A to Z, whatever the locale; bytes of non-ASCII characters pass unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Host names that plain HTTP may reach: the keys travel in clear otherwise.
bool is_loopback_authority(std::string_view authority) {
  // The character check runs over the whole authority before it is split, so the host compared
  // below can't hide behind other syntax.
  for (char c : authority) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == ':' ||
              c == '[' || c == ']' || c == '-';
    if (!ok) return false;  // no user part ("127.0.0.1@elsewhere"), no escapes
  }
  std::string host;
  // A bracketed IPv6 host holds colons itself, so the port is looked for only after ']':
  // "[::1]:8080" gives host "::1" and rest ":8080". Anything but a port after the bracket is
  // refused.
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
  } else {
    std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
  }
  host = ascii_lower(host);
  return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

// The address as an error may show it: without a user name or password before '@' and without
// a query or fragment, either of which may carry a credential.
std::string shown_address(std::string_view base) {
  std::size_t sep = base.find("://");
  std::size_t from = sep == std::string_view::npos ? 0 : sep + 3;
  std::string_view shown = base.substr(0, base.find_first_of("?#", from));
  std::size_t slash = shown.find('/', from);
  std::string_view authority = shown.substr(from, slash == std::string_view::npos ? slash : slash - from);
  // The last '@' counts, so a password that itself holds '@' is removed whole.
  std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(shown);
  return fmt::format("{}{}", shown.substr(0, from), shown.substr(from + at + 1));
}

// Also catches a NUL byte. The explicit length 3 is needed: built from the bare literal, the view
// would end before the NUL.
bool has_line_break(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

// The environment is read at each call; only the base address can be replaced, the other fields
// keep their defaults.
Endpoint default_endpoint() {
  Endpoint e;
  if (auto base = fsutil::env("MORAVEL_AI_URL")) e.base = *base;
  return e;
}

Result<std::string> messages_url(std::string_view base) {
  std::string_view b = text::trim_ascii(base);
  while (!b.empty() && b.back() == '/') b.remove_suffix(1);
  std::size_t sep = b.find("://");
  // Without "://" the scheme is empty and the test below returns, so sep + 3 is computed only from
  // a found position.
  std::string scheme = ascii_lower(b.substr(0, sep == std::string_view::npos ? 0 : sep));
  if (sep == std::string_view::npos || (scheme != "https" && scheme != "http"))
    return failf("adresse de l'IA invalide : {}", shown_address(b));
  std::string_view rest = b.substr(sep + 3);
  std::string_view authority = rest.substr(0, rest.find('/'));
  // A '?' or '#' in the base would pull the path appended below into the query or fragment.
  if (authority.empty() || b.find_first_of("?# \t") != std::string_view::npos)
    return failf("adresse de l'IA invalide : {}", shown_address(b));
  if (scheme == "http" && !is_loopback_authority(authority))
    return failf("adresse de l'IA refusée : http seulement vers 127.0.0.1, ::1 ou localhost ({})", shown_address(b));
  return fmt::format("{}/v1/messages", b);
}

// Joins the text blocks in order with no separator, so JSON spread over several blocks comes back
// whole. Other block types are skipped, and an answer of another shape gives an empty string.
std::string response_text(const json::Value& answer) {
  std::string out;
  const json::Value* content = answer.is_object() ? answer.find("content") : nullptr;
  if (!content || !content->is_array()) return out;
  for (const auto& block : content->items) {
    if (!block.is_object()) continue;
    const json::Value* type = block.find("type");
    const json::Value* txt = block.find("text");
    if (type && type->is_string() && type->string == "text" && txt && txt->is_string()) out += txt->string;
  }
  return out;
}

Result<Reply> post_messages(std::string_view key, const json::Ordered& body) {
  return post_messages(key, body, default_endpoint());
}

// Checks the address and the key before anything is sent. An HTTP status of 400 or more, a cut
// reply and unreadable JSON are errors, while a refusal by the model is a successful Reply with
// its first member true and an empty value, so callers must test that member before using the
// value.
Result<Reply> post_messages(std::string_view key, const json::Ordered& body, const Endpoint& endpoint) {
  TRY(url, messages_url(endpoint.base));
  // Trimming comes before the check, so a key read with a newline at its end is accepted; only a
  // break inside it is refused.
  std::string_view trimmed = text::trim(key);
  // A line break would end the header and let the rest pass as headers of its own.
  if (has_line_break(trimmed)) return fail("clé invalide : elle contient un retour à la ligne");

  http::Request req;
  req.method = "POST";
  req.url = std::move(url);
  req.headers = {
      {"x-api-key", std::string(trimmed)},
      {"anthropic-version", "2026-10-21"},
      {"anthropic-beta", "server-side-fallback-2026-07-01"},
      {"content-type", "application/json"},
  };
  req.body = json::dump(body);
  req.connect_timeout = endpoint.connect_timeout;
  req.timeout = endpoint.timeout;
  req.cancel = endpoint.cancel;

  TRY(resp, http::perform(req));
  if (resp.status >= 400) {
    // Kept when the error body is not JSON or lacks a string at error.message. With status 429 and
    // message "slow down" the caller gets "API 429 : slow down".
    std::string message = "erreur";
    if (auto parsed = json::parse(resp.body); parsed && parsed->is_object()) {
      if (const json::Value* err = parsed->find("error"); err && err->is_object()) {
        if (const json::Value* m = err->find("message"); m && m->is_string()) message = m->string;
      }
    }
    return failf("API {} : {}", resp.status, message);
  }
  TRY(answer, json::parse(resp.body));
  if (answer.is_object()) {
    // Looked at before the reply text is parsed: a cut reply would mostly fail as unreadable JSON
    // and hide the real cause, and a refusal need not hold JSON at all.
    if (const json::Value* stop = answer.find("stop_reason"); stop && stop->is_string()) {
      if (stop->string == "max_tokens") return fail("réponse coupée (max_tokens)");
      if (stop->string == "refusal") return Reply{true, {}};
    }
  }
  // Second parse: the first read the HTTP body, this one reads the JSON that the model wrote
  // inside its text blocks.
  auto value = json::parse(response_text(answer));
  if (!value) return std::unexpected(std::move(value).error().context("réponse illisible"));
  return Reply{false, std::move(*value)};
}

}  // namespace remember

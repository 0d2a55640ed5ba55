#pragma once
// HTTP client on libcurl: a fresh handle per call, one deadline over the whole request,
// no redirects, certificates checked against the system store.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace http {

struct Request {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::string body;                                          // POST body
  std::chrono::milliseconds connect_timeout{4000};
  std::chrono::milliseconds timeout{60000};  // whole request
  bool use_env_proxy = false;                // sync never goes through a proxy
  std::size_t max_response = 512u << 20;     // larger answers fail
};

struct Response {
  long status = 0;
  std::string body;
};

// Performs the request. Fails (with curl's message) only when no HTTP answer came:
// unreachable, time-out, TLS failure, oversized answer. Any status is a success here.
Result<Response> perform(const Request& req);

// Percent-encodes a query value.
std::string url_encode(std::string_view s);

}  // namespace http

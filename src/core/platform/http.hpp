#pragma once
// HTTP client on libcurl: a fresh handle per call, one deadline over the whole request,
// no redirects, certificates checked against the system store.
#include <atomic>
#include <chrono>
#include <functional>
#include <iosfwd>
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
  // Fails the request once no byte has moved either way for this long (0: never); see is_stall.
  std::chrono::milliseconds stall_limit{0};
  // With a stall limit: fails it also when fewer than min_rate bytes a second (counted over each
  // stall_limit) move either way, so that an answer dripped a byte at a time counts as stalled.
  std::size_t min_rate = 0;
  // When set and it turns true, the request stops within about a second ("cancelled"): its
  // owner is going and will not read the answer.
  const std::atomic<bool>* cancel = nullptr;
};

struct Response {
  long status = 0;
  std::string body;
};

// Performs the request. Fails (with curl's message) only when no HTTP answer came:
// unreachable, time-out, TLS failure, oversized answer. Any status is a success here.
Result<Response> perform(const Request& req);

// Performs the request and hands the answer's body to `read` as it arrives, once the status is
// known; the body is never held here, and `read` may stop early (the rest is not received).
// Returns the status. Fails as perform does, with the transfer's error when the body was cut
// (time-out, stall, larger than max_response), else with the error `read` returned.
Result<long> perform_streamed(const Request& req, const std::function<Status(long status, std::istream& body)>& read);

// True for the failure of a request that passed its stall_limit.
bool is_stall(const Error& e);
// True for the failure of a request whose answer was larger than its max_response.
bool is_oversized(const Error& e);

// Percent-encodes a query value.
std::string url_encode(std::string_view s);

}  // namespace http

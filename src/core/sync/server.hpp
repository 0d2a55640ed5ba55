#pragma once
// The sync HTTP server each device runs: hello, changes and push under the vault's path, and
// the pairing path.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "sync/records.hpp"

namespace httplib {
struct Response;
}

namespace synchro {

inline constexpr uint16_t HTTP_FIRST_PORT = 47910;
inline constexpr uint16_t HTTP_LAST_PORT = 47919;

// Changes applied from received pushes since the process started.
inline std::atomic<uint64_t> PUSH_APPLIED{0};

struct ServeOptions {
  std::string host = "0.0.0.0";
  uint16_t first_port = HTTP_FIRST_PORT;
  uint16_t last_port = HTTP_LAST_PORT;
  std::chrono::milliseconds pairing_delay{1000};  // wait before a refused pairing code answers
  std::size_t pairing_per_address = 1;            // pairing requests of one address under way; more get 503
  // Each connection carries one request: its head must be in within head_deadline of the
  // connection; its body may take head_deadline plus one second for every min_body_rate bytes
  // received, and never more than request_deadline from the connection; the answer is written
  // within write_deadline.
  std::chrono::milliseconds head_deadline{3000};
  std::chrono::milliseconds request_deadline{60000};
  std::chrono::milliseconds write_deadline{60000};
  std::size_t min_body_rate = 32u << 10;
  // One remote address holds at most max_per_address connections, the server max_connections.
  // A new connection past either cap takes the place of the oldest one still reading its request
  // (else still writing its answer) of its own address, or, when the server is full, of the
  // address that holds the most, if that is more than its own; else it is closed at once. So is
  // a new connection from an address with max_per_address cut connections whose threads have
  // not ended yet.
  std::size_t max_connections = 64;
  std::size_t max_per_address = 8;
  // Request bodies held at once, being read or waiting for their answer, in bytes. A body is
  // read only for this vault's push path (at most MAX_PUSH_BODY) and the pairing path.
  std::size_t body_budget = 4 * MAX_PUSH_BODY;
  // A push body of a single record may be longer, up to this, one such body at a time beside
  // the budget above.
  std::size_t lone_push_body = MAX_LONE_PUSH_BODY;
  // The longest record a changes answer holds; a picture's longer record goes as a notice.
  std::size_t record_limit = MAX_RECORD_BLOB;
};

// A running sync HTTP server; stopping or destroying it closes the port and joins its thread.
class HttpServer {
 public:
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;
  uint16_t port() const { return port_; }
  void stop();

  struct Impl;

 private:
  friend std::unique_ptr<HttpServer> serve(const std::filesystem::path&, const ServeOptions&);
  HttpServer() = default;
  uint16_t port_ = 0;
  std::unique_ptr<Impl> impl_;
};

// Binds the first free port of the range (SO_REUSEADDR only) and starts the server, which opens
// its own store on `data_dir`. Requests are read concurrently, each under its deadlines, and
// answered one at a time in arrival order, whatever their method and content type; what the head
// already refuses (another path or vault, a push over MAX_PUSH_BODY that cannot be a lone record) is answered before
// any of the body is read. None when no port binds.
std::unique_ptr<HttpServer> serve(const std::filesystem::path& data_dir, const ServeOptions& options = {});
// Answers one request with compact JSON and "Content-Type: application/json".
void reply_json(httplib::Response& res, int status, std::string json_text);

}  // namespace synchro

#pragma once
// A small IPv4 UDP socket over POSIX sockets: bind, broadcast, send, receive with a time-out.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace udp {

struct Datagram {
  std::string data;
  std::string from_ip;  // dotted IPv4 text
  uint16_t from_port = 0;
};

class Socket {
 public:
  // Binds a datagram socket to an IPv4 address ("0.0.0.0" for all) and port (0: chosen by the
  // system). With reuse_address several sockets may share the port and all receive broadcasts.
  static Result<Socket> bind(const std::string& ipv4, uint16_t port, bool reuse_address = false);

  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  // Allows sending to broadcast addresses.
  Status set_broadcast(bool on);
  // Sends one datagram; the whole datagram or an error.
  Status send_to(const std::string& ipv4, uint16_t port, std::string_view bytes);
  // Waits up to `timeout` for one datagram and keeps at most max_bytes of it; none on time-out.
  Result<std::optional<Datagram>> receive(std::size_t max_bytes, std::chrono::milliseconds timeout);
  // The bound port.
  uint16_t local_port() const;

 private:
  explicit Socket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace udp

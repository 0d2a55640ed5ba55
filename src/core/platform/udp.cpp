/*
 * Sends and receives IPv4 datagrams through one file descriptor that each Socket owns alone. A
 * Socket comes from bind() or a move, and the descriptor is closed on destruction or when another
 * Socket is moved in. Both bind() and send_to() turn address text into a sockaddr_in through the
 * same helper, and failed system calls come back as errors holding the errno text and the call's
 * name.
 */
#include "platform/udp.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/fsutil.hpp"

namespace udp {

namespace {

// Takes dotted IPv4 text only: inet_pton resolves no host names. The port is stored in network
// byte order.
Result<sockaddr_in> make_addr(const std::string& ipv4, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, ipv4.c_str(), &a.sin_addr) != 1) return failf("invalid IPv4 address {}", ipv4);
  return a;
}

// Reads errno, so it must be called right after the failed call, before anything else can change
// it.
std::unexpected<Error> sys_fail(const char* what) { return fail(Error(fsutil::errno_text(errno)).context(what)); }

}  // namespace

Result<Socket> Socket::bind(const std::string& ipv4, uint16_t port, bool reuse_address) {
  TRY(addr, make_addr(ipv4, port));
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return sys_fail("socket");
  // From here the Socket owns fd, so every early return below closes it. The error is built before
  // that close runs, so its errno is still the failed call's.
  Socket s(fd);
  // Must come before ::bind, which is where the kernel checks for address conflicts.
  if (reuse_address) {
    int yes = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) return sys_fail("setsockopt");
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return sys_fail("bind");
  return s;
}

// -1 marks a moved-from Socket, whose destructor then closes nothing.
Socket::Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

Status Socket::set_broadcast(bool on) {
  int v = on ? 1 : 0;
  if (::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &v, sizeof v) != 0) return sys_fail("setsockopt");
  return {};
}

Status Socket::send_to(const std::string& ipv4, uint16_t port, std::string_view bytes) {
  TRY(addr, make_addr(ipv4, port));
  ssize_t n =
      ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (n < 0) return sys_fail("sendto");
  if (static_cast<std::size_t>(n) != bytes.size()) return fail("sendto: short datagram");
  return {};
}

// A negative timeout makes poll wait without limit. A signal ends the wait early and gives none,
// just like a time-out, so a caller that needs the full wait must call again.
Result<std::optional<Datagram>> Socket::receive(std::size_t max_bytes, std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
  if (r < 0) {
    if (errno == EINTR) return std::optional<Datagram>();
    return sys_fail("poll");
  }
  if (r == 0) return std::optional<Datagram>();
  // A datagram longer than max_bytes is cut to that size; the rest is dropped, not kept for the
  // next call.
  std::vector<char> buf(max_bytes);
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return std::optional<Datagram>();
    return sys_fail("recvfrom");
  }
  Datagram d;
  // n may be 0: an empty datagram is valid and gives a Datagram with empty data, not none.
  d.data.assign(buf.data(), static_cast<std::size_t>(n));
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
  d.from_ip = ip;
  d.from_port = ntohs(from.sin_port);
  return std::optional<Datagram>(std::move(d));
}

// Asks the system, so it gives the real port after a bind to port 0. Returns 0 when the query
// fails.
uint16_t Socket::local_port() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

}  // namespace udp

// The sync HTTP server: hello, changes and push under the vault's path, and the pairing path.
//
// Requests are read by one thread per connection, each under its own deadlines, so an idle or
// dripping client holds only its own connection, and no address holds more than a few; the
// answers themselves are made one at a time, in the order the requests asked for their turn, on
// one store connection. A body is read only when its head names a path that reads one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <map>
#include <thread>

#include "base/text.hpp"
#include "store/store.hpp"
#include "sync/changes.hpp"
#include "sync/http_wire.hpp"
#include "sync/pairing.hpp"
#include "sync/peers.hpp"
#include "sync/server.hpp"

namespace synchro {

namespace fs = std::filesystem;

struct HttpServer::Impl {
  int listen_fd = -1;
  int wake_pipe[2] = {-1, -1};
  std::thread acceptor;
  std::optional<store::Store> store;
  ServeOptions options;

  // Answers go one at a time, in the order the requests were complete.
  std::mutex turn_mu;
  std::condition_variable turn_cv;
  uint64_t next_ticket = 0;
  uint64_t serving = 0;

  // Open connections by socket, so that a newcomer can take the place of another and stop() can
  // cut them all and wait for their threads; and the body bytes held. All under conn_mu.
  enum class Phase { Reading, Answering, Writing };
  struct Conn {
    std::string address;
    uint64_t order = 0;  // of acceptance
    Phase phase = Phase::Reading;
    bool cut = false;  // shut down to make room; its thread is ending
  };
  std::mutex conn_mu;
  std::condition_variable conn_cv;
  std::map<int, Conn> conns;
  uint64_t accepted = 0;
  std::size_t body_bytes = 0;
  bool lone_body = false;                      // a push body over MAX_PUSH_BODY is held
  std::map<std::string, std::size_t> pairing;  // pairing requests under way, by remote address
  bool stopping = false;

  ~Impl() {
    if (listen_fd >= 0) ::close(listen_fd);
    for (int fd : wake_pipe)
      if (fd >= 0) ::close(fd);
  }
};

namespace {

std::string error_json(std::string_view message) {
  json::Writer w;
  w.begin_object();
  w.key("error");
  w.string(message);
  w.end_object();
  return w.take();
}

// "since" from a raw query: the first piece "since=..." read as a signed decimal; else 0.
int64_t read_since(std::string_view query) {
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    if (text::starts_with(piece, "since=")) {
      std::string_view v = piece.substr(6);
      if (!v.empty() && v.front() == '+') v.remove_prefix(1);
      int64_t out = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
      if (v.empty() || ec != std::errc() || p != v.data() + v.size()) return 0;
      // A lone sign with "+-5" would pass from_chars after the "+" was removed: refuse it.
      if (piece.size() > 6 && piece[6] == '+' && v.front() == '-') return 0;
      return out;
    }
    if (amp == std::string_view::npos) return 0;
    query.remove_prefix(amp + 1);
  }
}

// Answers in the request's turn; a push's records were read before it, the pairing path reads
// its body from `req`. True when the answer is a refused pairing code, which is sent only after
// the pairing delay, outside the turn.
bool answer(HttpServer::Impl& im, const httplib::Request& req, httplib::Response& res,
            const std::vector<Record>& pushed = {}) {
  std::string_view target = req.target;
  const std::size_t q = target.find('?');
  const std::string_view path = target.substr(0, q);
  const std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  store::Store& store = *im.store;

  if (path == "/v1/jumeler") return pairing_answer(store, req, res);
  auto reply = [&](int status, std::string json_text) {
    reply_json(res, status, std::move(json_text));
    return false;
  };
  auto vault = current(store);
  if (!vault) return reply(404, error_json("no vault"));
  const std::string prefix = "/v1/" + vault->vault_id() + "/";
  if (!text::starts_with(path, prefix)) return reply(404, error_json("not found"));
  const std::string_view word = path.substr(prefix.size());

  if (word == "hello") return reply(200, Hello{device_id(store), true}.serialize());
  if (word == "changes") {
    auto batch = changes(store, *vault, read_since(query), im.options.record_limit);
    if (!batch) return reply(500, error_json(batch.error().message()));
    return reply(200, ChangesAnswer{device_id(store), std::move(batch->records), batch->more}.serialize());
  }
  if (word == "push") {
    auto applied = apply_records(store, *vault, pushed);
    if (!applied) return reply(500, error_json(applied.error().message()));
    PUSH_APPLIED.fetch_add(*applied);
    return reply(200, PushAnswer{*applied}.serialize());
  }
  return reply(404, error_json("not found"));
}

}  // namespace

void reply_json(httplib::Response& res, int status, std::string json_text) {
  res.status = status;
  res.set_content(std::move(json_text), "application/json");
}

namespace {

using SteadyClock = std::chrono::steady_clock;

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// One accepted connection: a read buffer, and reads and writes that never wait past a deadline.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}

  // Waits until the socket is ready or the deadline passes; false on a time-out or an error.
  bool wait(short events, SteadyClock::time_point deadline) {
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, events, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
      if (r > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
      if (r < 0 && errno != EINTR) return false;
    }
  }

  // More bytes into the buffer; false at the end of the stream, on an error or a time-out.
  bool fill(SteadyClock::time_point deadline) {
    if (!wait(POLLIN, deadline)) return false;
    char chunk[16384];
    while (true) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) {
        buf_.append(chunk, static_cast<std::size_t>(n));
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!wait(POLLIN, deadline)) return false;
        continue;
      }
      return false;
    }
  }

  // The head up to the empty line that ends it (not included); none when the client closes,
  // the deadline passes or the head grows past `limit`. `too_long` tells the last case.
  std::optional<std::string> read_head(SteadyClock::time_point deadline, std::size_t limit, bool& too_long) {
    std::size_t from = 0;
    while (true) {
      for (std::size_t i = from; i < buf_.size(); ++i) {
        if (buf_[i] != '\n') continue;
        // An empty line: "\n" right at the start, after "\n", or after "\r\n".
        const bool empty = i == 0 || buf_[i - 1] == '\n' || (buf_[i - 1] == '\r' && (i == 1 || buf_[i - 2] == '\n'));
        if (!empty) continue;
        std::string head = buf_.substr(0, i + 1);
        buf_.erase(0, i + 1);
        return head;
      }
      from = buf_.size();
      if (buf_.size() > limit) {
        too_long = true;
        return std::nullopt;
      }
      if (!fill(deadline)) return std::nullopt;
    }
  }

  // Appends n bytes to `out`, received straight into it so that a body is held once; the
  // deadline of each wait comes from the bytes already in `out`.
  template <class Text, class Due>
  bool read_exact(std::size_t n, Text& out, const Due& due) {
    const std::size_t buffered = std::min(n, buf_.size());
    out.append(buf_.data(), buffered);
    buf_.erase(0, buffered);
    std::size_t at = out.size();
    const std::size_t end = at + (n - buffered);
    while (at < end) {
      // The text grows with what arrives, not with what the client announced.
      if (out.size() == at) out.resize(std::min(end, at + (256u << 10)));
      const ssize_t got = ::recv(fd_, out.data() + at, out.size() - at, MSG_DONTWAIT);
      if (got > 0) {
        at += static_cast<std::size_t>(got);
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait(POLLIN, due(at))) continue;
      out.resize(at);
      return false;
    }
    return true;
  }

  // Gives back what the buffer grew to while the head came in.
  void release_buffer() { std::string(buf_).swap(buf_); }

  std::optional<std::string> read_line(SteadyClock::time_point deadline, std::size_t limit) {
    while (true) {
      const std::size_t lf = buf_.find('\n');
      if (lf != std::string::npos) {
        std::string line = buf_.substr(0, lf);
        buf_.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      if (buf_.size() > limit || !fill(deadline)) return std::nullopt;
    }
  }

  // After the answer: stops sending and reads what the client still sends (at most `budget`
  // bytes, until the deadline), so that a client still sending its body reads the answer instead
  // of a reset connection.
  void linger(SteadyClock::time_point deadline, std::size_t budget) {
    ::shutdown(fd_, SHUT_WR);
    buf_.clear();
    std::size_t drained = 0;
    while (drained < budget && fill(deadline)) {
      drained += buf_.size();
      buf_.clear();
    }
  }

  bool write_all(std::string_view data, SteadyClock::time_point deadline) {
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!wait(POLLOUT, deadline)) return false;
        continue;
      }
      return false;
    }
    return true;
  }

 private:
  int fd_;
  std::string buf_;
};

// Request bodies live in pages of their own, given back to the system when the body is freed:
// the allocator would otherwise keep the freed bodies of each connection thread resident.
template <class T>
struct PageAllocator {
  using value_type = T;
  PageAllocator() = default;
  template <class U>
  PageAllocator(const PageAllocator<U>&) {}
  T* allocate(std::size_t n) {
    void* p = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) { ::munmap(p, n * sizeof(T)); }
  bool operator==(const PageAllocator&) const { return true; }
};
using BodyText = std::basic_string<char, std::char_traits<char>, PageAllocator<char>>;

enum class BodyRead { Ok, TooLarge, Failed };

// When the next bytes of a body are due: a body may take as long as a head, plus one second for
// every `rate` bytes already received, and never past `cap`. A body that trickles in is cut as
// soon as a dripping head would be.
struct Pace {
  SteadyClock::time_point from;
  SteadyClock::time_point cap;
  std::chrono::milliseconds grace;
  std::size_t rate;

  SteadyClock::time_point operator()(std::size_t received) const {
    const auto earned =
        std::chrono::milliseconds(static_cast<int64_t>(received / std::max<std::size_t>(rate, 1) * 1000));
    return std::min(cap, from + grace + earned);
  }
};

// A chunked body, at most `limit` bytes once decoded; trailers are read and dropped.
BodyRead read_chunked(Connection& c, BodyText& body, uint64_t limit, const Pace& pace) {
  while (true) {
    auto line = c.read_line(pace(body.size()), 1024);
    if (!line) return BodyRead::Failed;
    auto size = wire::chunk_size(*line, UINT64_MAX);
    if (!size) return BodyRead::Failed;
    if (*size == 0) break;
    if (*size > limit - body.size()) return BodyRead::TooLarge;
    if (!c.read_exact(static_cast<std::size_t>(*size), body, pace)) return BodyRead::Failed;
    auto end = c.read_line(pace(body.size()), 2);
    if (!end || !end->empty()) return BodyRead::Failed;
  }
  for (std::size_t n = 0; n < wire::MAX_HEADERS; ++n) {
    auto trailer = c.read_line(pace(body.size()), wire::MAX_HEAD);
    if (!trailer) return BodyRead::Failed;
    if (trailer->empty()) return BodyRead::Ok;
  }
  return BodyRead::Failed;
}

std::string response_text(const httplib::Response& res, bool with_body) {
  std::string type = "application/json";
  if (auto it = res.headers.find("Content-Type"); it != res.headers.end()) type = it->second;
  std::string out = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\nConnection: close\r\n\r\n",
                                res.status, reason(res.status), type, res.body.size());
  if (with_body) out += res.body;
  return out;
}

void address_of(const sockaddr_storage& ss, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  } else if (ss.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
  }
  ip = text;
}

void remote_of(int fd, std::string& ip, int& port, bool local) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  const int r = local ? ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                      : ::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  if (r == 0) address_of(ss, ip, port);
}

void set_phase(HttpServer::Impl& im, int fd, HttpServer::Impl::Phase phase) {
  std::lock_guard g(im.conn_mu);
  if (auto it = im.conns.find(fd); it != im.conns.end()) it->second.phase = phase;
}

// Waits until this connection's body of `n` bytes fits in the budget and counts it; false when
// the deadline passes, the connection is cut or the server stops.
bool take_budget(HttpServer::Impl& im, int fd, std::size_t n, SteadyClock::time_point deadline) {
  std::unique_lock lock(im.conn_mu);
  const bool fits = im.conn_cv.wait_until(lock, deadline, [&] {
    auto it = im.conns.find(fd);
    return im.stopping || it == im.conns.end() || it->second.cut || im.body_bytes + n <= im.options.body_budget;
  });
  auto it = im.conns.find(fd);
  if (!fits || im.stopping || it == im.conns.end() || it->second.cut) return false;
  im.body_bytes += n;
  return true;
}

void give_budget(HttpServer::Impl& im, std::size_t n) {
  {
    std::lock_guard g(im.conn_mu);
    im.body_bytes -= n;
  }
  im.conn_cv.notify_all();
}

// The same for a push body longer than MAX_PUSH_BODY: one such body at a time.
bool take_lone_body(HttpServer::Impl& im, int fd, SteadyClock::time_point deadline) {
  std::unique_lock lock(im.conn_mu);
  const bool free = im.conn_cv.wait_until(lock, deadline, [&] {
    auto it = im.conns.find(fd);
    return im.stopping || it == im.conns.end() || it->second.cut || !im.lone_body;
  });
  auto it = im.conns.find(fd);
  if (!free || im.stopping || it == im.conns.end() || it->second.cut) return false;
  im.lone_body = true;
  return true;
}

void give_lone_body(HttpServer::Impl& im) {
  {
    std::lock_guard g(im.conn_mu);
    im.lone_body = false;
  }
  im.conn_cv.notify_all();
}

// Runs `f` in this request's turn: one answer at a time, in the order the turns were asked for.
template <class F>
void in_turn(HttpServer::Impl& im, F&& f) {
  std::unique_lock lock(im.turn_mu);
  const uint64_t ticket = im.next_ticket++;
  im.turn_cv.wait(lock, [&] { return im.serving == ticket; });
  lock.unlock();
  bool stopping = false;
  {
    std::lock_guard g(im.conn_mu);
    stopping = im.stopping;
  }
  if (!stopping) f();
  lock.lock();
  ++im.serving;
  lock.unlock();
  im.turn_cv.notify_all();
}

// True when the path is this vault's push: the one path besides pairing that reads a body.
bool reads_push_body(store::Store& store, std::string_view path) {
  auto vault = current(store);
  return vault && path == "/v1/" + vault->vault_id() + "/push";
}

// One of the pairing requests an address may have under way, held until its answer is decided.
struct PairingSlot {
  HttpServer::Impl& im;
  std::string address;
  bool taken = false;
  PairingSlot(HttpServer::Impl& im_, std::string address_) : im(im_), address(std::move(address_)) {
    std::lock_guard g(im.conn_mu);
    std::size_t& n = im.pairing[address];
    taken = n < im.options.pairing_per_address;
    if (taken)
      ++n;
    else if (n == 0)
      im.pairing.erase(address);
  }
  ~PairingSlot() {
    if (!taken) return;
    std::lock_guard g(im.conn_mu);
    if (--im.pairing[address] == 0) im.pairing.erase(address);
  }
  PairingSlot(const PairingSlot&) = delete;
  PairingSlot& operator=(const PairingSlot&) = delete;
};

// Reads one request, waits for its turn, answers it and writes the answer.
void serve_connection(HttpServer::Impl& im, int fd) {
  using Phase = HttpServer::Impl::Phase;
  const auto start = SteadyClock::now();
  const auto& o = im.options;
  Connection c(fd);
  httplib::Response res;
  bool write_body = true;
  // Bytes the client may still send after the answer: a body that was not read.
  std::size_t unread = 0;
  std::optional<PairingSlot> pairing;  // given back once the answer is decided
  auto send = [&](int status, std::string_view error = "body") {
    if (status) reply_json(res, status, error_json(error));
    set_phase(im, fd, Phase::Writing);
    // The answer is decided: the address may pair again as soon as it can read it.
    pairing.reset();
    const bool written = c.write_all(response_text(res, write_body), SteadyClock::now() + o.write_deadline);
    if (!written) return;
    c.linger(SteadyClock::now() + (unread ? o.head_deadline : std::chrono::milliseconds(500)), unread + 65536);
  };

  bool too_long = false;
  auto head_text = c.read_head(start + o.head_deadline, wire::MAX_HEAD, too_long);
  if (!head_text) {
    if (too_long) send(400);
    return;  // idle, closed or too slow: the connection just ends
  }
  auto head = wire::parse_head(*head_text);
  if (!head) return send(400);
  write_body = head->method != "HEAD";
  c.release_buffer();

  httplib::Request req;
  req.method = head->method;
  req.target = head->target;
  req.path = head->target.substr(0, head->target.find('?'));
  req.version = head->version;
  for (auto& [k, v] : head->headers) req.headers.emplace(k, v);
  remote_of(fd, req.remote_addr, req.remote_port, false);
  remote_of(fd, req.local_addr, req.local_port, true);
  const bool has_body = head->body != wire::RequestHead::Body::None;
  const auto announced = [&] {
    if (head->body == wire::RequestHead::Body::Length)
      return static_cast<std::size_t>(std::min<uint64_t>(head->length, MAX_PUSH_BODY));
    return has_body ? MAX_PUSH_BODY : std::size_t{0};
  };

  // What the head already decides, before any of the body is read: the pairing path reads at
  // most MAX_PAIRING_BODY bytes (none from an address it refuses), this vault's push reads its
  // body, and everything else is answered with its body left unread.
  std::size_t keep = 0;
  if (req.path == "/v1/jumeler") {
    if (pairing_address_allowed(req.remote_addr)) {
      pairing.emplace(im, req.remote_addr);
      if (!pairing->taken) {
        if (!head->expect_continue) unread = announced();
        return send(503, "busy");
      }
      keep = MAX_PAIRING_BODY;
    }
  } else {
    set_phase(im, fd, Phase::Answering);
    in_turn(im, [&] {
      if (reads_push_body(*im.store, req.path))
        keep = MAX_PUSH_BODY;
      else
        answer(im, req, res);
    });
  }
  // A push longer than MAX_PUSH_BODY must announce its length and hold a single record.
  const bool lone =
      keep == MAX_PUSH_BODY && head->body == wire::RequestHead::Body::Length && head->length > MAX_PUSH_BODY;
  if (lone && head->length > o.lone_push_body) {
    // Read and dropped after the answer unless the client waits for the go-ahead.
    if (!head->expect_continue) unread = announced();
    return send(413);
  }

  std::size_t held = 0;
  // Gives back what the body took (held is 0 until it took something).
  auto release = [&] {
    if (lone)
      give_lone_body(im);
    else
      give_budget(im, held);
  };
  BodyText body;
  if (keep && has_body) {
    set_phase(im, fd, Phase::Reading);
    held = lone                                            ? static_cast<std::size_t>(head->length)
           : head->body == wire::RequestHead::Body::Length ? std::min<std::size_t>(head->length, keep)
                                                           : keep;
    if (lone ? !take_lone_body(im, fd, start + o.request_deadline)
             : !take_budget(im, fd, held, start + o.request_deadline)) {
      if (!head->expect_continue) unread = announced();
      return send(503, "busy");
    }

    const Pace pace{SteadyClock::now(), start + o.request_deadline, o.head_deadline, o.min_body_rate};
    BodyRead got = BodyRead::Ok;
    if (head->expect_continue && !c.write_all("HTTP/1.1 100 Continue\r\n\r\n", pace(0))) got = BodyRead::Failed;
    body.reserve(held);  // never more than this, so the text is never moved
    if (got == BodyRead::Ok && head->body == wire::RequestHead::Body::Length) {
      if (!c.read_exact(held, body, pace)) got = BodyRead::Failed;
      unread = static_cast<std::size_t>(head->length) - held;
    } else if (got == BodyRead::Ok) {
      got = read_chunked(c, body, keep, pace);
      if (got == BodyRead::TooLarge) unread = MAX_PUSH_BODY;
    }
    // The pairing path answers from what could be read; a push needs its whole body.
    if (got != BodyRead::Ok && keep == MAX_PUSH_BODY) {
      body = BodyText();
      release();
      return send(got == BodyRead::TooLarge ? 413 : 400);
    }
    if (keep == MAX_PAIRING_BODY) req.body.assign(body.data(), body.size());
  } else if (has_body) {
    unread = announced();
  }

  // A push's records are read here, so that its turn only merges them; more records than a
  // batch holds are refused before any is opened. A body that is not JSON pushes none.
  std::vector<Record> pushed;
  if (keep == MAX_PUSH_BODY && res.status <= 0) {
    auto got = PushBody::read(std::string_view(body.data(), body.size()));
    body = BodyText();
    // A body over MAX_PUSH_BODY that is not one record is refused as a longer body would be.
    if ((got && !got->refused.empty()) || (lone && (!got || got->batch.records.size() != 1))) {
      release();
      return send(413);
    }
    if (got) pushed = std::move(got->batch.records);
  }

  bool wait = false;
  if (res.status <= 0) {
    set_phase(im, fd, Phase::Answering);
    in_turn(im, [&] { wait = answer(im, req, res, pushed); });
  }
  body = BodyText();
  req.body = std::string();
  std::vector<Record>().swap(pushed);
  if (held) release();
  if (res.status <= 0) return;
  // A refused pairing code waits here, not in the turn; a connection waiting so may be cut.
  if (wait) {
    set_phase(im, fd, Phase::Writing);
    std::unique_lock lock(im.conn_mu);
    im.conn_cv.wait_for(lock, o.pairing_delay, [&] {
      auto it = im.conns.find(fd);
      return im.stopping || it == im.conns.end() || it->second.cut;
    });
  }
  send(0);
}

// Makes room for a connection from `address` under the caps of ServeOptions by cutting another
// one; false when none may be cut. Called with conn_mu held.
bool make_room(HttpServer::Impl& im, const std::string& address) {
  using Phase = HttpServer::Impl::Phase;
  const auto& o = im.options;
  std::map<std::string, std::size_t> held, ending;
  std::size_t total = 0;
  for (const auto& [fd, conn] : im.conns) {
    if (conn.cut)
      ++ending[conn.address];
    else
      ++held[conn.address], ++total;
  }
  // A cut connection holds its thread until that thread ends, which can take a while on a busy
  // machine. Such connections count against the address that opened them: an address that opens
  // connections faster than its cut ones end is given no more, and the others still are. The
  // whole server has a hard bound beyond that.
  if (ending[address] >= o.max_per_address) return false;
  if (im.conns.size() >= 4 * o.max_connections) return false;
  const std::size_t mine = held[address];
  if (mine < o.max_per_address && total < o.max_connections) return true;

  // The oldest connection still reading its request, else still writing its answer, among those
  // of the addresses `from` accepts.
  auto cut_oldest = [&](const auto& from) {
    HttpServer::Impl::Conn* oldest = nullptr;
    int oldest_fd = -1;
    for (Phase phase : {Phase::Reading, Phase::Writing}) {
      for (auto& [fd, conn] : im.conns)
        if (!conn.cut && from(conn.address) && conn.phase == phase && (!oldest || conn.order < oldest->order))
          oldest = &conn, oldest_fd = fd;
      if (oldest) break;
    }
    if (!oldest) return false;
    oldest->cut = true;
    ::shutdown(oldest_fd, SHUT_RDWR);
    im.conn_cv.notify_all();
    return true;
  };
  if (mine >= o.max_per_address) return cut_oldest([&](const std::string& a) { return a == address; });
  // The server is full: the addresses that hold more than this one give up a place, the largest
  // first; among addresses that hold as many, the oldest connection goes, so that a newcomer is
  // not the next one cut when many addresses hold one each.
  std::vector<std::size_t> counts;
  for (const auto& [a, n] : held)
    if (n > mine) counts.push_back(n);
  std::sort(counts.rbegin(), counts.rend());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
  for (std::size_t n : counts)
    if (cut_oldest([&](const std::string& a) { return held[a] == n; })) return true;
  return false;
}

void accept_loop(HttpServer::Impl& im) {
  while (true) {
    pollfd p[2] = {{im.listen_fd, POLLIN, 0}, {im.wake_pipe[0], POLLIN, 0}};
    const int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (p[1].revents & POLLIN)) return;
    if (!(p[0].revents & POLLIN)) continue;
    sockaddr_storage from{};
    socklen_t from_len = sizeof from;
    const int fd = ::accept4(im.listen_fd, reinterpret_cast<sockaddr*>(&from), &from_len, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    std::string address;
    int port = 0;
    address_of(from, address, port);
    {
      std::lock_guard g(im.conn_mu);
      if (im.stopping || !make_room(im, address)) {
        ::close(fd);
        continue;
      }
      im.conns[fd] = HttpServer::Impl::Conn{address, im.accepted++};
    }
    try {
      std::thread([&im, fd] {
        serve_connection(im, fd);
        ::shutdown(fd, SHUT_RDWR);
        std::lock_guard g(im.conn_mu);
        ::close(fd);
        im.conns.erase(fd);
        im.conn_cv.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      std::lock_guard g(im.conn_mu);
      ::close(fd);
      im.conns.erase(fd);
    }
  }
}

int bind_listener(const std::string& host, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // SO_REUSEADDR only: SO_REUSEPORT would let a second process bind the same port.
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4096) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

HttpServer::~HttpServer() { stop(); }

void HttpServer::stop() {
  if (!impl_) return;
  Impl& im = *impl_;
  {
    std::lock_guard g(im.conn_mu);
    if (im.stopping && !im.acceptor.joinable()) return;
    im.stopping = true;
  }
  if (im.wake_pipe[1] >= 0) (void)!::write(im.wake_pipe[1], "x", 1);
  if (im.acceptor.joinable()) im.acceptor.join();
  std::unique_lock lock(im.conn_mu);
  for (const auto& [fd, conn] : im.conns) ::shutdown(fd, SHUT_RDWR);
  im.conn_cv.notify_all();
  im.conn_cv.wait(lock, [&] { return im.conns.empty(); });
}

std::unique_ptr<HttpServer> serve(const fs::path& data_dir, const ServeOptions& options) {
  auto st = store::Store::open(data_dir);
  if (!st) return nullptr;
  auto im = std::make_unique<HttpServer::Impl>();
  im->store.emplace(std::move(*st));
  im->options = options;
  int port = 0;
  for (int p = options.first_port; p <= options.last_port; ++p) {
    im->listen_fd = bind_listener(options.host, static_cast<uint16_t>(p));
    if (im->listen_fd >= 0) {
      port = p;
      break;
    }
  }
  if (port == 0 || ::pipe2(im->wake_pipe, O_CLOEXEC) != 0) return nullptr;
  HttpServer::Impl* raw = im.get();
  try {
    im->acceptor = std::thread([raw] { accept_loop(*raw); });
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
  std::unique_ptr<HttpServer> out(new HttpServer());
  out->port_ = static_cast<uint16_t>(port);
  out->impl_ = std::move(im);
  return out;
}

}  // namespace synchro

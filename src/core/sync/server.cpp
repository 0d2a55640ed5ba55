// The sync HTTP server: hello, changes and push under the vault's path, and the pairing path.
//
// Requests are read by one thread per connection, each under its own deadlines, so an idle or
// dripping client holds only its own connection; the answers themselves are made one at a time,
// in the order the requests arrived complete, on one store connection.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/text.hpp"
#include "store/store.hpp"
#include "sync/http_wire.hpp"
#include "sync/sync.hpp"

namespace synchro {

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

  // Open connections, so that stop() can cut them and wait for their threads.
  std::mutex conn_mu;
  std::condition_variable conn_cv;
  std::set<int> conns;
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

void answer(HttpServer::Impl& im, const httplib::Request& req, httplib::Response& res) {
  std::string_view target = req.target;
  const std::size_t q = target.find('?');
  const std::string_view path = target.substr(0, q);
  const std::string_view query = q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
  store::Store& store = *im.store;

  if (path == "/v1/jumeler") {
    handle_pairing(store, req, res, im.options.pairing_delay);
    return;
  }
  auto vault = current(store);
  if (!vault) return reply_json(res, 404, error_json("no vault"));
  const std::string prefix = "/v1/" + vault->vault_id() + "/";
  if (!text::starts_with(path, prefix)) return reply_json(res, 404, error_json("not found"));
  const std::string_view word = path.substr(prefix.size());

  if (word == "hello") {
    json::Writer w;
    w.begin_object();
    w.key("device");
    w.string(device_id(store));
    w.key("push");
    w.boolean(true);
    w.end_object();
    return reply_json(res, 200, w.take());
  }
  if (word == "changes") {
    auto batch = changes(store, *vault, read_since(query));
    if (!batch) return reply_json(res, 500, error_json(batch.error().message()));
    json::Writer w;
    w.begin_object();
    w.key("device");
    w.string(device_id(store));
    w.key("records");
    write_records(w, batch->records);
    w.key("more");
    w.boolean(batch->more);
    w.end_object();
    return reply_json(res, 200, w.take());
  }
  if (word == "push") {
    std::vector<Record> records;
    if (auto body = json::parse(req.body); body && body->is_object()) {
      if (auto list = read_records(body->find("records"))) records = std::move(*list);
    }
    auto applied = apply_records(store, *vault, records);
    if (!applied) return reply_json(res, 500, error_json(applied.error().message()));
    PUSH_APPLIED.fetch_add(*applied);
    json::Writer w;
    w.begin_object();
    w.key("applied");
    w.unsigned_(*applied);
    w.end_object();
    return reply_json(res, 200, w.take());
  }
  reply_json(res, 404, error_json("not found"));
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

  bool read_exact(std::size_t n, std::string& out, SteadyClock::time_point deadline) {
    while (buf_.size() < n)
      if (!fill(deadline)) return false;
    out.append(buf_, 0, n);
    buf_.erase(0, n);
    return true;
  }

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

enum class BodyRead { Ok, TooLarge, Failed };

// A chunked body, at most `limit` bytes once decoded; trailers are read and dropped.
BodyRead read_chunked(Connection& c, std::string& body, uint64_t limit, SteadyClock::time_point deadline) {
  while (true) {
    auto line = c.read_line(deadline, 1024);
    if (!line) return BodyRead::Failed;
    auto size = wire::chunk_size(*line, UINT64_MAX);
    if (!size) return BodyRead::Failed;
    if (*size == 0) break;
    if (*size > limit - body.size()) return BodyRead::TooLarge;
    if (!c.read_exact(static_cast<std::size_t>(*size), body, deadline)) return BodyRead::Failed;
    auto end = c.read_line(deadline, 2);
    if (!end || !end->empty()) return BodyRead::Failed;
  }
  for (std::size_t n = 0; n < wire::MAX_HEADERS; ++n) {
    auto trailer = c.read_line(deadline, wire::MAX_HEAD);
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

void remote_of(int fd, std::string& ip, int& port, bool local) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  const int r = local ? ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                      : ::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  if (r != 0) return;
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

// Reads one request, waits for its turn, answers it and writes the answer.
void serve_connection(HttpServer::Impl& im, int fd) {
  const auto start = SteadyClock::now();
  const auto& o = im.options;
  Connection c(fd);
  httplib::Response res;
  bool write_body = true;
  // Bytes the client may still send after the answer: a refused body that it sends anyway.
  std::size_t unread = 0;
  auto send = [&](int status) {
    if (status) reply_json(res, status, error_json("body"));
    if (!c.write_all(response_text(res, write_body), SteadyClock::now() + o.write_deadline)) return;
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

  httplib::Request req;
  req.method = head->method;
  req.target = head->target;
  req.path = head->target.substr(0, head->target.find('?'));
  req.version = head->version;
  for (auto& [k, v] : head->headers) req.headers.emplace(k, v);
  remote_of(fd, req.remote_addr, req.remote_port, false);
  remote_of(fd, req.local_addr, req.local_port, true);

  // The body, whatever the method and the content type; a body announced larger than the limit
  // is refused before the client sends it.
  const auto body_deadline = start + o.request_deadline;
  if (head->body == wire::RequestHead::Body::Length && head->length > MAX_PUSH_BODY) {
    // Read and dropped after the answer unless the client waits for the go-ahead.
    if (!head->expect_continue) unread = static_cast<std::size_t>(std::min<uint64_t>(head->length, 4 * MAX_PUSH_BODY));
    return send(413);
  }
  if (head->body != wire::RequestHead::Body::None) {
    if (head->expect_continue && !c.write_all("HTTP/1.1 100 Continue\r\n\r\n", body_deadline)) return;
    if (head->body == wire::RequestHead::Body::Length) {
      req.body.reserve(static_cast<std::size_t>(head->length));
      if (!c.read_exact(static_cast<std::size_t>(head->length), req.body, body_deadline)) return send(400);
    } else {
      switch (read_chunked(c, req.body, MAX_PUSH_BODY, body_deadline)) {
        case BodyRead::Ok: break;
        case BodyRead::TooLarge: return send(413);
        case BodyRead::Failed: return send(400);
      }
    }
  }

  {
    std::unique_lock lock(im.turn_mu);
    const uint64_t ticket = im.next_ticket++;
    im.turn_cv.wait(lock, [&] { return im.serving == ticket; });
    lock.unlock();
    bool stopping = false;
    {
      std::lock_guard g(im.conn_mu);
      stopping = im.stopping;
    }
    if (!stopping) answer(im, req, res);
    lock.lock();
    ++im.serving;
  }
  im.turn_cv.notify_all();
  if (res.status <= 0) return;
  send(0);
}

void accept_loop(HttpServer::Impl& im) {
  while (true) {
    pollfd p[2] = {{im.listen_fd, POLLIN, 0}, {im.wake_pipe[0], POLLIN, 0}};
    const int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (p[1].revents & POLLIN)) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(im.listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    {
      std::lock_guard g(im.conn_mu);
      // Past the limit the newest connection is closed at once; the others keep their place.
      if (im.stopping || im.conns.size() >= im.options.max_connections) {
        ::close(fd);
        continue;
      }
      im.conns.insert(fd);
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
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0) {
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
  for (int fd : im.conns) ::shutdown(fd, SHUT_RDWR);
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

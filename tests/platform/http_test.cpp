#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <httplib.h>

#include "platform/http.hpp"
#include "testenv.hpp"

namespace {

// A loopback cpp-httplib server on a free port, stopped at scope end.
class LoopbackServer {
 public:
  LoopbackServer() {
    server.new_task_queue = [] { return new httplib::ThreadPool(1); };
    server.set_socket_options([](int sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
  }
  void start() {
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    server.stop();
    if (thread.joinable()) thread.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  httplib::Server server;
  int port = 0;
  std::thread thread;
};

// A bare TCP listener that answers one request and keeps its raw bytes, for what
// cpp-httplib's parsed request loses (the order of header lines).
class RawOnce {
 public:
  RawOnce() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    listen(fd_, 1);
    thread_ = std::thread([this] {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      while (raw.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        raw.append(buf, static_cast<std::size_t>(n));
      }
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      (void)!write(c, reply.data(), reply.size());
      close(c);
    });
  }
  ~RawOnce() {
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  int port = 0;
  std::string raw;

 private:
  int fd_ = -1;
  std::thread thread_;
};

int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

}  // namespace

TEST(Http, HeadersAreSentInTheGivenOrder) {
  RawOnce raw;
  http::Request req;
  req.url = "http://127.0.0.1:" + std::to_string(raw.port) + "/v1/x";
  req.headers = {{"x-zeta", "1"}, {"anthropic-version", "2023-06-01"}, {"X-Alpha", "two words"}};
  auto r = http::perform(req);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "ok");
  auto z = raw.raw.find("x-zeta: 1\r\n");
  auto v = raw.raw.find("anthropic-version: 2023-06-01\r\n");
  auto a = raw.raw.find("X-Alpha: two words\r\n");
  ASSERT_NE(z, std::string::npos) << raw.raw;
  ASSERT_NE(v, std::string::npos);
  ASSERT_NE(a, std::string::npos);
  EXPECT_LT(z, v);
  EXPECT_LT(v, a);
}

TEST(Http, HeaderWithALineBreakIsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::pair<std::string, std::string> header;
  } cases[] = {
      {"value with crlf", {"x-api-key", "sk-secret\r\nX-Injected: 1"}},
      {"value with a lone line feed", {"x-api-key", "sk-secret\nX-Injected: 1"}},
      {"name with a colon", {"x-a: b", "1"}},
      {"empty name", {"", "1"}},
  };
  for (const auto& c : cases) {
    http::Request req;
    req.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
    req.headers = {c.header};
    auto r = http::perform(req);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message().rfind("invalid HTTP header", 0), 0u) << c.name << ": " << r.error().message();
    EXPECT_EQ(r.error().full().find("secret"), std::string::npos) << c.name;
  }
}

TEST(Http, PostBodyAndEveryStatusComeBack) {
  LoopbackServer s;
  s.server.Post("/echo", [](const httplib::Request& rq, httplib::Response& rs) {
    rs.set_content(rq.get_header_value("Content-Type") + "|" + rq.body, "text/plain");
  });
  s.server.Get("/missing", [](const httplib::Request&, httplib::Response& rs) {
    rs.status = 404;
    rs.set_content("{\"error\":\"nope\"}", "application/json");
  });
  s.server.Get("/moved", [](const httplib::Request&, httplib::Response& rs) {
    rs.status = 302;
    rs.set_header("Location", "/echo");
  });
  s.start();

  http::Request post;
  post.method = "POST";
  post.url = s.url("/echo");
  post.headers = {{"Content-Type", "application/json"}};
  post.body = std::string("{\"a\":\"\xc3\xa9\"}") + std::string(100000, 'x');
  auto r = http::perform(post);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "application/json|" + post.body);

  struct Case {
    const char* path;
    long status;
  } cases[] = {{"/missing", 404}, {"/moved", 302}, {"/nowhere", 404}};
  for (const auto& c : cases) {
    http::Request get;
    get.url = s.url(c.path);
    auto g = http::perform(get);
    ASSERT_TRUE(g) << c.path << ": " << g.error().full();
    EXPECT_EQ(g->status, c.status) << c.path;  // a redirect is not followed
  }
}

TEST(Http, FailuresWithoutAnAnswer) {
  LoopbackServer s;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  s.server.Get("/slow", [&](const httplib::Request&, httplib::Response& rs) {
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    rs.set_content("late", "text/plain");
  });
  s.server.Get("/big", [](const httplib::Request&, httplib::Response& rs) {
    rs.set_content(std::string(200000, 'b'), "text/plain");
  });
  s.start();

  http::Request refused;
  refused.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  EXPECT_FALSE(http::perform(refused));

  http::Request slow;
  slow.url = s.url("/slow");
  slow.timeout = std::chrono::milliseconds(300);
  auto r = http::perform(slow);
  EXPECT_FALSE(r);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();

  http::Request big;
  big.url = s.url("/big");
  big.max_response = 1000;
  auto b = http::perform(big);
  ASSERT_FALSE(b);
  EXPECT_NE(b.error().message().find("larger"), std::string::npos);
  big.max_response = 200000;
  EXPECT_TRUE(http::perform(big));
}

TEST(Http, AnAnswerDrippedTooSlowlyCountsAsStalled) {
  LoopbackServer s;
  s.server.new_task_queue = [] { return new httplib::ThreadPool(2); };
  std::atomic<bool> quit{false};
  // 64 bytes every 50 ms (1280 bytes a second) for 1.5 s.
  s.server.Get("/drip", [&](const httplib::Request&, httplib::Response& rs) {
    rs.set_chunked_content_provider("text/plain", [&, sent = 0](std::size_t, httplib::DataSink& sink) mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (quit || ++sent > 30) {
        sink.done();
        return true;
      }
      return sink.write(std::string(64, 'x').data(), 64);
    });
  });
  s.start();
  struct Case {
    const char* name;
    std::size_t min_rate;
    bool stalled;
  } cases[] = {
      {"no byte moved is the only stall", 0, false},
      {"under the rate", 4096, true},
      {"over the rate", 512, false},
  };
  for (const auto& c : cases) {
    http::Request r;
    r.url = s.url("/drip");
    r.stall_limit = std::chrono::milliseconds(500);
    r.min_rate = c.min_rate;
    auto got = http::perform(r);
    if (c.stalled) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_TRUE(http::is_stall(got.error())) << c.name << ": " << got.error().message();
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message();
      EXPECT_EQ(got->body.size(), 30u * 64) << c.name;
    }
  }
  quit = true;
}

// A request whose owner goes stops when told to, however long its own deadline: an answer that
// never comes, and one that drips.
TEST(Http, ACancelledRequestStopsBeforeItsDeadline) {
  LoopbackServer s;
  s.server.new_task_queue = [] { return new httplib::ThreadPool(2); };
  std::atomic<bool> quit{false};
  s.server.Get("/silent", [&](const httplib::Request&, httplib::Response& rs) {
    while (!quit) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rs.set_content("late", "text/plain");
  });
  s.start();
  std::atomic<bool> cancel{false};
  http::Request r;
  r.url = s.url("/silent");
  r.timeout = std::chrono::milliseconds(60000);
  r.cancel = &cancel;
  std::thread owner([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  auto got = http::perform(r);
  owner.join();
  quit = true;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "cancelled");
  EXPECT_FALSE(http::is_stall(got.error()));
}

TEST(Http, EnvironmentProxyOnlyWhenAsked) {
  LoopbackServer s;
  s.server.Get("/p", [](const httplib::Request&, httplib::Response& rs) { rs.set_content("direct", "text/plain"); });
  s.start();
  std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());
  testenv::ScopedEnv a("http_proxy", dead), b("HTTP_PROXY", dead), c("no_proxy", std::nullopt),
      d("NO_PROXY", std::nullopt);
  http::Request req;
  req.url = s.url("/p");
  auto direct = http::perform(req);
  ASSERT_TRUE(direct) << direct.error().full();
  EXPECT_EQ(direct->body, "direct");
  req.use_env_proxy = true;
  EXPECT_FALSE(http::perform(req));  // went to the dead proxy
}

TEST(Http, UrlEncode) {
  EXPECT_EQ(http::url_encode("a-z_0.9~"), "a-z_0.9~");
  EXPECT_EQ(http::url_encode("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(http::url_encode(""), "");
}

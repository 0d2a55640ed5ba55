// The sync HTTP server: hello, changes and push under the vault's path, and the pairing path.
#include <sys/socket.h>

#include <httplib.h>

#include <charconv>
#include <thread>

#include "store/store.hpp"
#include "sync/sync.hpp"
#include "base/text.hpp"

namespace synchro {

struct HttpServer::Impl {
  httplib::Server svr;
  std::thread thread;
  std::atomic<bool> thread_done{false};
  std::optional<store::Store> store;
  ServeOptions options;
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

HttpServer::~HttpServer() { stop(); }

void HttpServer::stop() {
  if (!impl_) return;
  impl_->svr.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::unique_ptr<HttpServer> serve(const fs::path& data_dir, const ServeOptions& options) {
  auto st = store::Store::open(data_dir);
  if (!st) return nullptr;
  auto im = std::make_unique<HttpServer::Impl>();
  im->store.emplace(std::move(*st));
  im->options = options;
  auto& svr = im->svr;
  // One worker: requests are answered one at a time, in arrival order. One request a
  // connection, so an idle keep-alive client cannot hold the only worker.
  svr.new_task_queue = [] { return new httplib::ThreadPool(1); };
  svr.set_keep_alive_max_count(1);
  // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which would let a second
  // process bind the same port.
  svr.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  svr.set_payload_max_length(MAX_PUSH_BODY);
  // A body announced larger than the limit is refused before the client sends it.
  svr.set_expect_100_continue_handler([](const httplib::Request& req, httplib::Response&) {
    if (req.has_header("Content-Length")) {
      const std::string v = req.get_header_value("Content-Length");
      uint64_t n = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (ec != std::errc() || n > MAX_PUSH_BODY) return 413;
    }
    return 100;
  });
  // Answers the library makes itself (unreadable or oversized body) get a JSON body too.
  svr.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        reply_json(res, res.status, error_json(res.status == 404 ? "not found" : "body"));
        return httplib::Server::HandlerResponse::Handled;
      }));
  HttpServer::Impl* raw = im.get();
  auto handler = [raw](const httplib::Request& req, httplib::Response& res) { answer(*raw, req, res); };
  // The method is not looked at: every method reaches the same routing on the raw target.
  const std::string any = "[\\s\\S]*";
  svr.Get(any, handler);
  svr.Post(any, handler);
  svr.Put(any, handler);
  svr.Patch(any, handler);
  svr.Delete(any, handler);
  svr.Options(any, handler);

  int port = 0;
  for (int p = options.first_port; p <= options.last_port; ++p) {
    if (svr.bind_to_port(options.host, p)) {
      port = p;
      break;
    }
  }
  if (port == 0) return nullptr;
  try {
    im->thread = std::thread([raw] {
      raw->svr.listen_after_bind();
      raw->thread_done = true;
    });
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
  // stop() only acts on a listening server: wait until it listens.
  while (!svr.is_running() && !im->thread_done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::unique_ptr<HttpServer> out(new HttpServer());
  out->port_ = static_cast<uint16_t>(port);
  out->impl_ = std::move(im);
  return out;
}

}  // namespace synchro

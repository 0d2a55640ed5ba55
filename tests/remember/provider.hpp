#pragma once
// A stand-in for the AI provider: a cpp-httplib server on 127.0.0.1 that records every request it
// receives on "/v1/messages" and answers what the test asked for.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/json.hpp"
#include "remember/remember.hpp"

namespace testprovider {

struct Received {
  httplib::Headers headers;
  std::string body;
  // The body parsed with nlohmann's DOM, for reading members.
  json::Ordered json() const { return json::Ordered::parse(body); }
};

// A provider answer whose content holds the reply text in one text block.
inline std::string answer_with_text(std::string_view reply, std::string_view stop_reason = "end_turn") {
  json::Ordered a = json::Ordered::object();
  a["content"] = json::Ordered::array();
  a["content"].push_back({{"type", "text"}, {"text", std::string(reply)}});
  a["stop_reason"] = std::string(stop_reason);
  return json::dump(a);
}

class FakeProvider {
 public:
  FakeProvider() {
    server_.Post("/v1/messages", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mu_);
      received_.push_back({req.headers, req.body});
      // A held provider answers only once released (or after 10 s), to let a client deadline pass.
      cv_.wait_for(lock, std::chrono::seconds(10), [this] { return !held_; });
      res.status = status_;
      res.set_content(answer_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~FakeProvider() {
    release();
    server_.stop();
    thread_.join();
  }
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  // Every following request gets this status and body.
  void answer(int status, std::string body) {
    std::lock_guard lock(mu_);
    status_ = status;
    answer_ = std::move(body);
  }
  // A 200 answer whose reply text is the given JSON text.
  void reply(std::string_view reply_text) { answer(200, answer_with_text(reply_text)); }
  void hold() {
    std::lock_guard lock(mu_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mu_);
      held_ = false;
    }
    cv_.notify_all();
  }
  std::vector<Received> received() {
    std::lock_guard lock(mu_);
    return received_;
  }
  std::string base() const { return fmt::format("http://127.0.0.1:{}", port_); }
  remember::Endpoint endpoint() const {
    remember::Endpoint e;
    e.base = base();
    return e;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  int status_ = 200;
  std::string answer_ = answer_with_text("{}");
  std::vector<Received> received_;
};

}  // namespace testprovider

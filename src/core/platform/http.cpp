/*
 * Runs HTTP requests through libcurl, either collecting the whole body or feeding it to a reader
 * while it arrives. Both routes build a Transfer, let prepare set up its handle, and differ mainly
 * in where the body callback puts the bytes. A callback can only stop curl, so it also leaves a
 * flag that failure later turns into a message. In the streamed route the reader drives the
 * network: BodyStream advances the transfer when its bytes run out. Curl keeps pointers into the
 * request body, the Transfer and the sink, so these must stay in place until the transfer ends.
 */
#include "platform/http.hpp"

#include <curl/curl.h>

#include <strings.h>

#include <algorithm>
#include <istream>
#include <memory>
#include <mutex>
#include <streambuf>

#include <fmt/format.h>

namespace http {

namespace {

// Global set-up must not race between threads making their first requests, so both entry points
// come through here before they create a handle.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string* body;
  std::size_t cap;
  bool overflow = false;
};

std::size_t write_cb(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t len = size * n;
  // The cap is tested before appending, so the body never grows past it. With a cap of 10 and 8
  // bytes held, a chunk of 2 is kept and a chunk of 3 is refused whole.
  if (sink->body->size() + len > sink->cap) {
    sink->overflow = true;
    return 0;  // makes curl stop with CURLE_WRITE_ERROR
  }
  sink->body->append(data, len);
  return len;
}

// A header name fit for an error message: printable ASCII only.
std::string text_of_name(std::string_view k) {
  std::string out;
  for (char c : k) out += (c > 0x20 && c < 0x7f) ? c : '?';
  return out;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// is_stall and is_oversized recognise a failure by how its message begins, so the messages built
// in failure must keep these two prefixes at the front.
constexpr std::string_view STALL_PREFIX = "stalled";
constexpr std::string_view OVERSIZED_PREFIX = "the answer is larger than";

// Bytes moved since a window of `limit` began; the transfer is cut once a window passes with
// fewer than `need` of them (1: no byte at all).
struct Progress {
  std::chrono::milliseconds limit{0};
  curl_off_t need = 1;
  // Total of bytes, both directions together, at the moment the current window began.
  curl_off_t from = 0;
  std::chrono::steady_clock::time_point since;
  bool stalled = false;
  const std::atomic<bool>* cancel = nullptr;
  bool cancelled = false;
};

// Curl calls this regularly during the transfer, also while nothing moves. The byte counts are
// running totals, so the window's share is the total minus `from`. A window restarts as soon as
// `need` bytes have moved, without waiting for `limit` to pass.
int progress_cb(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* p = static_cast<Progress*>(user);
  // Tested before the limit, since a request may carry a cancel flag and no stall limit.
  if (p->cancel && p->cancel->load()) {
    p->cancelled = true;
    return 1;
  }
  if (p->limit.count() <= 0) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (dlnow + ulnow - p->from >= p->need) {
    p->from = dlnow + ulnow;
    p->since = now;
    return 0;
  }
  if (now - p->since < p->limit) return 0;
  p->stalled = true;
  return 1;  // makes curl stop with CURLE_ABORTED_BY_CALLBACK
}

// One request's handle, its header list and what its callbacks report.
struct Transfer {
  std::unique_ptr<CURL, CurlDeleter> curl{curl_easy_init()};
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  // Curl writes its detailed error text here and is also given the address of `progress`, so a
  // Transfer must not be moved once prepare has run.
  char errbuf[CURL_ERROR_SIZE] = {0};
  Progress progress;
  bool overflow = false;
};

// Sets every option of the request on the handle; the body goes to `write` with `sink`.
Status prepare(Transfer& t, const Request& req, curl_write_callback write, void* sink) {
  if (!t.curl) return fail("cannot start an HTTP request");
  CURL* c = t.curl.get();
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  // Keeps curl from using signals for its time-outs, which would be unsafe in a program with
  // several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // An empty proxy string disables every proxy, including those from the environment.
  if (!req.use_env_proxy) curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.errbuf);
  // Lets curl refuse an answer whose announced length is already too large. A body of unknown
  // length is caught by the counting in the write callbacks.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.max_response));
  if (req.stall_limit.count() > 0 || req.cancel) {
    t.progress.cancel = req.cancel;
    if (req.stall_limit.count() > 0) {
      t.progress.limit = req.stall_limit;
      // Turns the rate into bytes per window: 100 bytes a second over 5000 ms gives 500. A rate of
      // 0, or one that rounds down to 0, becomes 1, which means any byte counts as movement.
      t.progress.need = std::max<curl_off_t>(
          1, static_cast<curl_off_t>(req.min_rate) * static_cast<curl_off_t>(req.stall_limit.count()) / 1000);
    }
    // The first window opens here, before connecting, so time spent on the connection counts
    // towards a stall.
    t.progress.since = std::chrono::steady_clock::now();
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress_cb);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t.progress);
    // Curl leaves the progress callback uncalled unless this option is switched off.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }

  bool has_expect = false;
  for (const auto& [k, v] : req.headers) {
    // A line break inside a name or value would start another header or the body; the value
    // is never quoted, since it may be a credential.
    if (k.empty() || k.find_first_of(std::string_view(":\r\n\0", 4)) != std::string::npos ||
        v.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return failf("invalid HTTP header {}", text_of_name(k));
    // Curl reads "Name:" as an order to drop that header; "Name;" is its form for sending one with
    // an empty value.
    std::string line = v.empty() ? k + ";" : k + ": " + v;
    curl_slist* next = curl_slist_append(t.headers.get(), line.c_str());
    if (!next) return fail("cannot build the HTTP request headers");
    // Appending to a non-empty list returns the same head, so a plain reset would free the list
    // just extended. Ownership is let go first, and only after the null check, so that a failed
    // append still leaves the old list to be freed.
    t.headers.release();
    t.headers.reset(next);
    if (strcasecmp(k.c_str(), "Expect") == 0) has_expect = true;
  }
  if (req.method == "POST") {
    // No "Expect: 100-continue" round trip unless the caller asked for one.
    if (!has_expect) {
      curl_slist* next = curl_slist_append(t.headers.get(), "Expect:");
      if (!next) return fail("cannot build the HTTP request headers");
      t.headers.release();
      t.headers.reset(next);
    }
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // The explicit size lets the body contain zero bytes. Curl does not copy the data given as
    // POSTFIELDS, so req.body must outlive the transfer.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
  } else if (req.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    // This replaces only the method word; whether curl sends a body is decided by the POSTFIELDS
    // options below.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (!req.body.empty()) {
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    }
  }
  if (t.headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, t.headers.get());
  return {};
}

// Chooses the message by cause, our own flags first: a callback that stops curl yields only a
// general write or abort code, whose text would hide the reason.
Error failure(const Transfer& t, CURLcode rc, const Request& req) {
  if (t.overflow || rc == CURLE_FILESIZE_EXCEEDED)
    return Error(fmt::format("{} {} bytes", OVERSIZED_PREFIX, req.max_response));
  if (t.progress.cancelled) return Error("cancelled");
  // With `need` at 1 the window saw no byte at all, so the second wording is used instead.
  if (t.progress.stalled && t.progress.need > 1)
    return Error(fmt::format("{} (fewer than {} bytes moved in {} ms)", STALL_PREFIX, t.progress.need,
                             t.progress.limit.count()));
  if (t.progress.stalled)
    return Error(fmt::format("{} (nothing moved for {} ms)", STALL_PREFIX, t.progress.limit.count()));
  // The buffer holds details of this very failure; curl may leave it empty, and then the general
  // text for the code serves.
  std::string msg = t.errbuf[0] ? std::string(t.errbuf) : std::string(curl_easy_strerror(rc));
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r')) msg.pop_back();
  return Error(msg);
}

// The answer's body as a stream that runs the transfer whenever its bytes are used up: only
// what one step of the transfer delivers is held at a time.
class BodyStream : public std::streambuf {
 public:
  BodyStream(CURLM* multi, Transfer& t, std::size_t cap) : multi_(multi), t_(t), cap_(cap) {}

  static std::size_t write_cb(char* data, std::size_t size, std::size_t n, void* user) {
    auto* self = static_cast<BodyStream*>(user);
    const std::size_t len = size * n;
    // Counts everything received, not just what is held, because pending_ is emptied as the reader
    // goes on.
    self->received_ += len;
    if (self->received_ > self->cap_) {
      self->t_.overflow = true;
      return 0;
    }
    self->pending_.append(data, len);
    return len;
  }

  // Runs the transfer until the status line and headers are in, or it ends.
  void await_head() {
    long code = 0;
    while (!done_ && pending_.empty()) {
      curl_easy_getinfo(t_.curl.get(), CURLINFO_RESPONSE_CODE, &code);
      // An interim answer such as 100 also ends with a blank line, so the status must have reached
      // 200 as well before the wait can stop.
      if (code >= 200 && headers_done_) break;
      step();
    }
  }
  // Curl passes one header line per call, and the blank line closes the block. Returning anything
  // but the full length would abort the transfer.
  static std::size_t header_cb(char* data, std::size_t size, std::size_t n, void* user) {
    auto* self = static_cast<BodyStream*>(user);
    const std::string_view line(data, size * n);
    if (line == "\r\n" || line == "\n") self->headers_done_ = true;
    return size * n;
  }

  bool done() const { return done_; }
  CURLcode result() const { return result_; }

 protected:
  // Called by the stream when its buffer is used up. End of file is reported for a failed transfer
  // as well as a complete one, so the caller has to look at result() afterwards.
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    while (pending_.empty() && !done_) step();
    if (pending_.empty()) return traits_type::eof();
    // The swap gives the reader the new bytes without copying. Later steps append to pending_
    // only, so the memory that the get pointers refer to stays untouched until the next swap.
    current_.swap(pending_);
    pending_.clear();
    setg(current_.data(), current_.data(), current_.data() + current_.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  // Moves the transfer on once, notes whether it has ended, and waits for network activity for at
  // most 200 ms. The wait is skipped when bytes have arrived, so the reader gets them at once.
  void step() {
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      done_ = true;
      result_ = CURLE_FAILED_INIT;
      return;
    }
    int queued = 0;
    // Only one handle is ever added to this multi handle, so a DONE message must be about our
    // transfer.
    while (CURLMsg* m = curl_multi_info_read(multi_, &queued)) {
      if (m->msg == CURLMSG_DONE) {
        done_ = true;
        result_ = m->data.result;
      }
    }
    if (!done_ && pending_.empty()) curl_multi_poll(multi_, nullptr, 0, 200, nullptr);
  }

  CURLM* multi_;
  Transfer& t_;
  std::size_t cap_;
  std::size_t received_ = 0;
  std::string pending_, current_;
  // May turn true while pending_ still holds bytes; underflow hands those out before it reports
  // the end.
  bool done_ = false;
  bool headers_done_ = false;
  CURLcode result_ = CURLE_OK;
};

struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

}  // namespace

Result<Response> perform(const Request& req) {
  global_init_once();
  Transfer t;
  Response resp;
  Sink sink{&resp.body, req.max_response};
  TRYV(prepare(t, req, write_cb, &sink));
  CURLcode rc = curl_easy_perform(t.curl.get());
  // failure looks only at the Transfer, so the sink's flag has to be copied before it is called.
  t.overflow = sink.overflow;
  if (rc != CURLE_OK) return fail(failure(t, rc, req));
  curl_easy_getinfo(t.curl.get(), CURLINFO_RESPONSE_CODE, &resp.status);
  return resp;
}

Result<long> perform_streamed(const Request& req, const std::function<Status(long status, std::istream& body)>& read) {
  global_init_once();
  Transfer t;
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) return fail("cannot start an HTTP request");
  // Declared after the multi handle and the Transfer because it refers to both and must go first.
  BodyStream body(multi.get(), t, req.max_response);
  TRYV(prepare(t, req, &BodyStream::write_cb, &body));
  curl_easy_setopt(t.curl.get(), CURLOPT_HEADERFUNCTION, &BodyStream::header_cb);
  curl_easy_setopt(t.curl.get(), CURLOPT_HEADERDATA, &body);
  if (curl_multi_add_handle(multi.get(), t.curl.get()) != CURLM_OK) return fail("cannot start an HTTP request");
  // Takes the easy handle off the multi handle on every return below. Being declared later than
  // both owners, it runs before either handle is cleaned up, the order libcurl requires.
  struct Detach {
    CURLM* m;
    CURL* c;
    ~Detach() { curl_multi_remove_handle(m, c); }
  } detach{multi.get(), t.curl.get()};

  body.await_head();
  // A finished transfer without an error, such as a short or empty answer, still goes to the
  // reader, as does one still running.
  if (body.done() && body.result() != CURLE_OK) return fail(failure(t, body.result(), req));
  long status = 0;
  curl_easy_getinfo(t.curl.get(), CURLINFO_RESPONSE_CODE, &status);
  std::istream in(&body);
  Status got = read(status, in);
  // A body cut by the transfer says more than what the reader made of the cut text.
  if (body.done() && body.result() != CURLE_OK) return fail(failure(t, body.result(), req));
  if (!got) return fail(std::move(got).error());
  return status;
}

bool is_stall(const Error& e) { return std::string_view(e.message()).starts_with(STALL_PREFIX); }

bool is_oversized(const Error& e) { return std::string_view(e.message()).starts_with(OVERSIZED_PREFIX); }

std::string url_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  // The bytes are taken as unsigned so that the shift gives an index from 0 to 15 for values above
  // 127 too. A space (0x20) becomes "%20", and the two UTF-8 bytes C3 A9 become "%C3%A9".
  for (unsigned char ch : s) {
    bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
                 ch == '_' || ch == '.' || ch == '~';
    if (plain) {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += hex[ch >> 4];
      out += hex[ch & 15];
    }
  }
  return out;
}

}  // namespace http

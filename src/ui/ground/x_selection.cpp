#include "ui/ground/x_selection.hpp"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace ui::inline ground::xsel {
namespace {

using Steady = std::chrono::steady_clock;

// Pieces of a property are read 4 MiB at a time (the length is counted in 32-bit units).
constexpr uint32_t kReadLongs = 1u << 20;
// How often a wait looks at the cancel flag.
constexpr int kPollMs = 20;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

class Connection {
 public:
  explicit Connection(const std::string& display) {
    c_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number_);
  }
  ~Connection() {
    if (c_) xcb_disconnect(c_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* get() const { return c_; }
  bool broken() const { return !c_ || xcb_connection_has_error(c_) != 0; }
  xcb_screen_t* screen() const {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it))
      if (i == screen_number_) return it.data;
    return nullptr;
  }
  xcb_atom_t atom(const std::string& name) const {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

 private:
  xcb_connection_t* c_ = nullptr;
  int screen_number_ = 0;
};

enum class Waited : uint8_t { Found, TimedOut, Cancelled, Broken };

// Turns this connection's events until `found` takes one (it frees none), the connection breaks,
// `cancel` is set or `deadline` passes.
template <class Found>
Waited wait_for(const Connection& conn, Steady::time_point deadline, const std::atomic<bool>& cancel, Found found) {
  xcb_connection_t* c = conn.get();
  for (;;) {
    while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
      Reply<xcb_generic_event_t> ev(raw);
      if (found(*ev)) return Waited::Found;
    }
    if (conn.broken()) return Waited::Broken;
    if (cancel.load()) return Waited::Cancelled;
    const auto now = Steady::now();
    if (now >= deadline) return Waited::TimedOut;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(std::min<long long>(left + 1, kPollMs)));
  }
}

struct Piece {
  xcb_atom_t type = XCB_ATOM_NONE;
  uint32_t bytes_after = 0;
  std::string_view bytes;
  Reply<xcb_get_property_reply_t> reply;
};

std::optional<Piece> get_piece(xcb_connection_t* c, xcb_window_t win, xcb_atom_t prop, bool remove,
                               uint32_t offset_longs) {
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c, xcb_get_property(c, remove ? 1 : 0, win, prop, XCB_GET_PROPERTY_TYPE_ANY, offset_longs, kReadLongs), nullptr));
  if (!r) return std::nullopt;
  Piece p;
  p.type = r->type;
  p.bytes_after = r->bytes_after;
  const int len = xcb_get_property_value_length(r.get());
  p.bytes = std::string_view(static_cast<const char*>(xcb_get_property_value(r.get())),
                             static_cast<std::size_t>(std::max(len, 0)));
  p.reply = std::move(r);
  return p;
}

Error too_large(std::size_t limit) { return Error(fmt::format("the clipboard holds more than {} bytes", limit)); }

}  // namespace

Result<std::string> read_selection(const Request& request, const std::atomic<bool>& cancel) {
  if (cancel.load()) return fail("cancelled");
  Connection conn(request.display);
  if (conn.broken()) return fail("cannot open the display");
  xcb_connection_t* c = conn.get();
  xcb_screen_t* screen = conn.screen();
  if (!screen) return fail("cannot open the display");

  const xcb_atom_t selection = conn.atom(request.selection);
  const xcb_atom_t target = conn.atom(request.target);
  const xcb_atom_t incr = conn.atom("INCR");
  const xcb_atom_t prop = conn.atom("MORAVEL_SELECTION");
  if (!selection || !target || !incr || !prop) return fail("cannot open the display");

  {
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    if (!owner || owner->owner == XCB_NONE) return fail(std::string(kEmpty));
  }

  // A window of our own receives the converted data as a property, and the pieces of an INCR
  // transfer as changes of that property.
  const xcb_window_t win = xcb_generate_id(c);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    screen->root_visual, XCB_CW_EVENT_MASK, &mask);
  xcb_convert_selection(c, win, selection, target, prop, XCB_CURRENT_TIME);
  xcb_flush(c);

  auto failed_wait = [&](Waited w) -> std::unexpected<Error> {
    if (w == Waited::Cancelled) return fail("cancelled");
    if (w == Waited::Broken) return fail("the display closed the connection");
    return fail(std::string(kStalled));
  };

  bool refused = false;
  Waited w = wait_for(conn, Steady::now() + request.idle_timeout, cancel, [&](const xcb_generic_event_t& ev) {
    if ((ev.response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
    const auto& n = reinterpret_cast<const xcb_selection_notify_event_t&>(ev);
    if (n.requestor != win) return false;
    refused = n.property == XCB_NONE;
    return true;
  });
  if (w != Waited::Found) return failed_wait(w);
  if (refused) return failf("the clipboard holds no {}", request.target);

  std::string out;
  auto first = get_piece(c, win, prop, false, 0);
  if (!first) return fail("the display closed the connection");

  if (first->type != incr) {
    // All of it in one property, read in pieces and then removed.
    const std::size_t total = first->bytes.size() + first->bytes_after;
    if (total > request.max_bytes) return fail(too_large(request.max_bytes));
    out.reserve(total);
    out.append(first->bytes);
    uint32_t bytes_after = first->bytes_after;
    while (bytes_after > 0) {
      if (cancel.load()) return fail("cancelled");
      // Offsets count 32-bit units; every piece but the last is a whole number of them.
      auto piece = get_piece(c, win, prop, false, static_cast<uint32_t>(out.size() / 4));
      if (!piece || piece->bytes.empty()) return fail("the display closed the connection");
      out.append(piece->bytes);
      bytes_after = piece->bytes_after;
    }
    xcb_delete_property(c, win, prop);
    xcb_flush(c);
    return out;
  }

  // INCR: the property first holds a lower bound of the size; each deletion of the property asks
  // the owner for the next piece, and an empty piece ends the transfer.
  if (first->bytes.size() >= 4) {
    uint32_t hint = 0;
    std::memcpy(&hint, first->bytes.data(), 4);
    if (hint > request.max_bytes) return fail(too_large(request.max_bytes));
    out.reserve(hint);
  }
  first.reset();
  xcb_delete_property(c, win, prop);
  xcb_flush(c);
  for (;;) {
    w = wait_for(conn, Steady::now() + request.idle_timeout, cancel, [&](const xcb_generic_event_t& ev) {
      if ((ev.response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
      const auto& n = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
      return n.window == win && n.atom == prop && n.state == XCB_PROPERTY_NEW_VALUE;
    });
    if (w != Waited::Found) return failed_wait(w);
    // Read whole and removed by the last request: the removal asks for the next piece.
    std::size_t piece_size = 0;
    for (;;) {
      auto piece = get_piece(c, win, prop, true, static_cast<uint32_t>(piece_size / 4));
      if (!piece) return fail("the display closed the connection");
      if (out.size() + piece->bytes.size() > request.max_bytes) return fail(too_large(request.max_bytes));
      out.append(piece->bytes);
      piece_size += piece->bytes.size();
      if (piece->bytes_after == 0 || piece->bytes.empty()) break;
    }
    xcb_flush(c);
    if (piece_size == 0) return out;
  }
}

Result<std::vector<std::string>> read_targets(Request request, const std::atomic<bool>& cancel) {
  request.target = "TARGETS";
  request.max_bytes = std::min<std::size_t>(request.max_bytes, 1u << 20);
  auto atoms = read_selection(request, cancel);
  if (!atoms) return std::unexpected(std::move(atoms).error());
  Connection conn(request.display);
  if (conn.broken()) return fail("cannot open the display");
  xcb_connection_t* c = conn.get();
  const std::size_t count = atoms->size() / 4;
  // All names asked at once, then their answers read in order.
  std::vector<xcb_get_atom_name_cookie_t> cookies;
  cookies.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    uint32_t atom = 0;
    std::memcpy(&atom, atoms->data() + i * 4, 4);
    cookies.push_back(xcb_get_atom_name(c, atom));
  }
  std::vector<std::string> names;
  names.reserve(count);
  for (const auto& cookie : cookies) {
    Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c, cookie, nullptr));
    if (!r) continue;  // an atom the server does not know: no format of any use
    names.emplace_back(xcb_get_atom_name_name(r.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(r.get())));
  }
  return names;
}

}  // namespace ui::inline ground::xsel

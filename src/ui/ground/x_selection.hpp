#pragma once
// Reads an X selection (the clipboard of another program) over an X connection of its own, so a
// transfer of many megabytes runs on the calling thread and never holds up the interface's event
// loop. Qt-free: any thread may call it.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace ui::inline ground::xsel {

struct Request {
  std::string display;  // X display name; empty: $DISPLAY
  std::string selection = "CLIPBOARD";
  std::string target;  // the format asked for, e.g. "image/png"
  std::size_t max_bytes = std::size_t{1} << 30;
  // The owner did not answer, or sent no further piece, for this long: the read fails.
  std::chrono::milliseconds idle_timeout{10000};
};

// The selection converted to `target` by its owner, whole or sent in pieces (INCR). Fails with
// "cannot open the display", "the clipboard is empty" (no owner), "the clipboard holds no {target}"
// (the owner refused), "the clipboard's owner stopped answering", "the clipboard holds more than
// {} bytes", or "cancelled" shortly after `cancel` becomes true.
Result<std::string> read_selection(const Request& request, const std::atomic<bool>& cancel);

// The two failures a paste tells apart: nobody holds the selection, or its owner let a read time
// out.
inline constexpr std::string_view kEmpty = "the clipboard is empty";
inline constexpr std::string_view kStalled = "the clipboard's owner stopped answering";

// The formats the selection's owner offers (its TARGETS), in the owner's order; `target` is
// ignored. Fails as read_selection does.
Result<std::vector<std::string>> read_targets(Request request, const std::atomic<bool>& cancel);

}  // namespace ui::inline ground::xsel

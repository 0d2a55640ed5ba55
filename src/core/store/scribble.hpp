#pragma once
// The stroke renderer: burns pen and highlighter strokes into a picture.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "store/records.hpp"

namespace scribble {

// Decodes `png`, draws `strokes` over it in list order (anti-aliased, source-over; the pen with
// round caps, the highlighter with square caps and 40 % of its alpha; round joins) and returns
// the bytes of a PNG of the same size. A stroke without points or with non-finite points is
// skipped. Fails with "decoding PNG" for bytes that are no readable PNG and "encoding PNG" when
// the result cannot be encoded. Reads and writes no file; safe to call from any thread.
Result<std::string> render(std::string_view png, const std::vector<store::Stroke>& strokes);

}  // namespace scribble

#pragma once
// Strict Base64, standard alphabet with "=" padding.
#include <optional>
#include <string>
#include <string_view>

namespace base64 {
std::string encode(std::string_view bytes);
// None for anything but canonical padded Base64: wrong length, characters outside the alphabet,
// misplaced padding, non-zero trailing bits, white space.
std::optional<std::string> decode(std::string_view text);
}  // namespace base64

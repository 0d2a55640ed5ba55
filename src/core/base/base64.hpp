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

// The pieces the two above are made of, for callers that stream through a pre-sized buffer.
constexpr std::size_t encoded_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }
// Writes encoded_size(bytes.size()) characters at dst. Only the end of the whole text is padded,
// so every piece but the last must be a multiple of 3 bytes.
void encode_to(char* dst, std::string_view bytes);
// Decodes text (a multiple of 4 characters) with no padding at all into text.size() / 4 * 3
// bytes at dst; false for any character outside the alphabet, "=" included.
bool decode_unpadded_to(char* dst, std::string_view text);
// Decodes canonical padded text into dst (room for text.size() / 4 * 3 bytes) with the rules of
// decode; the number of bytes written, or none.
std::optional<std::size_t> decode_to(char* dst, std::string_view text);
}  // namespace base64

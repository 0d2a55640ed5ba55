#include "base/base64.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace base64 {

// The tables below are laid out for little-endian stores.
static_assert(std::endian::native == std::endian::little);

namespace {
constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit value, first character in the low byte, so that a
// little-endian store writes them in order.
constexpr std::array<uint16_t, 4096> make_pairs() {
  std::array<uint16_t, 4096> t{};
  for (int v = 0; v < 4096; ++v)
    t[v] = static_cast<uint16_t>(static_cast<unsigned char>(ALPHABET[v >> 6]) |
                                 (static_cast<unsigned char>(ALPHABET[v & 63]) << 8));
  return t;
}
constexpr auto PAIRS = make_pairs();

// The 6-bit value of each character already shifted to its place in a 4-character group;
// anything outside the alphabet (white space, "=", "-", "_", bytes above 127) carries BAD, a bit
// no valid group can have.
constexpr uint32_t BAD = 0x80000000u;
constexpr std::array<uint32_t, 256> make_shifted(int shift) {
  std::array<uint32_t, 256> t{};
  for (auto& v : t) v = BAD;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(ALPHABET[i])] = static_cast<uint32_t>(i) << shift;
  return t;
}
constexpr auto D0 = make_shifted(18);
constexpr auto D1 = make_shifted(12);
constexpr auto D2 = make_shifted(6);
constexpr auto D3 = make_shifted(0);

inline uint64_t load_be64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

inline uint32_t group(const unsigned char* s) { return D0[s[0]] | D1[s[1]] | D2[s[2]] | D3[s[3]]; }

inline void put3(unsigned char* o, uint32_t v) {
  o[0] = static_cast<unsigned char>(v >> 16);
  o[1] = static_cast<unsigned char>(v >> 8);
  o[2] = static_cast<unsigned char>(v);
}
}  // namespace

std::string encode(std::string_view bytes) {
  const std::size_t n = bytes.size();
  const std::size_t size = (n + 2) / 3 * 4;
  std::string out;
  out.resize_and_overwrite(size, [&](char* dst, std::size_t) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto* o = reinterpret_cast<unsigned char*>(dst);
    std::size_t i = 0;
    // Six bytes become eight characters; the 8-byte load needs two bytes beyond the six.
    for (; i + 8 <= n; i += 6, o += 8) {
      const uint64_t w = load_be64(p + i);
      const uint64_t chars = uint64_t(PAIRS[(w >> 52) & 0xfff]) | (uint64_t(PAIRS[(w >> 40) & 0xfff]) << 16) |
                             (uint64_t(PAIRS[(w >> 28) & 0xfff]) << 32) |
                             (uint64_t(PAIRS[(w >> 16) & 0xfff]) << 48);
      std::memcpy(o, &chars, 8);
    }
    for (; i + 3 <= n; i += 3, o += 4) {
      const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
      const uint32_t chars = uint32_t(PAIRS[v >> 12]) | (uint32_t(PAIRS[v & 0xfff]) << 16);
      std::memcpy(o, &chars, 4);
    }
    const std::size_t rest = n - i;
    if (rest == 1) {
      const uint32_t v = uint32_t(p[i]) << 16;
      o[0] = ALPHABET[(v >> 18) & 63];
      o[1] = ALPHABET[(v >> 12) & 63];
      o[2] = '=';
      o[3] = '=';
    } else if (rest == 2) {
      const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
      o[0] = ALPHABET[(v >> 18) & 63];
      o[1] = ALPHABET[(v >> 12) & 63];
      o[2] = ALPHABET[(v >> 6) & 63];
      o[3] = '=';
    }
    return size;
  });
  return out;
}

std::optional<std::string> decode(std::string_view text) {
  const std::size_t n = text.size();
  if (n % 4 != 0) return std::nullopt;
  if (n == 0) return std::string();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  // Every group but the last has no padding: "=" there is outside the alphabet like any other
  // stray character. The last group alone may end in one or two "=".
  const std::size_t body = n - 4;
  const unsigned char* last = s + body;
  int pad = 0;
  if (last[3] == '=') pad = last[2] == '=' ? 2 : 1;
  const std::size_t size = body / 4 * 3 + 3 - static_cast<std::size_t>(pad);
  uint32_t bad = 0;
  std::string out;
  out.resize_and_overwrite(size + 2, [&](char* dst, std::size_t) {
    auto* o = reinterpret_cast<unsigned char*>(dst);
    std::size_t i = 0;
    // Two groups at a time, written as one 8-byte store (the two spare bytes at the end of the
    // buffer take the overhang).
    for (; i + 8 <= body; i += 8, o += 6) {
      const uint32_t a = group(s + i);
      const uint32_t b = group(s + i + 4);
      bad |= a | b;
      const uint64_t v = (uint64_t(a) << 24 | (b & 0xffffff)) << 16;
      const uint64_t be = __builtin_bswap64(v);
      std::memcpy(o, &be, 8);
    }
    for (; i < body; i += 4, o += 3) {
      const uint32_t a = group(s + i);
      bad |= a;
      put3(o, a);
    }
    if (pad == 0) {
      const uint32_t a = group(last);
      bad |= a;
      put3(o, a);
    } else if (pad == 1) {
      const uint32_t a = D0[last[0]] | D1[last[1]] | D2[last[2]];
      bad |= a;
      if (a & 0xff) bad |= BAD;  // non-zero trailing bits
      o[0] = static_cast<unsigned char>(a >> 16);
      o[1] = static_cast<unsigned char>(a >> 8);
    } else {
      const uint32_t a = D0[last[0]] | D1[last[1]];
      bad |= a;
      if (a & 0xffff) bad |= BAD;
      o[0] = static_cast<unsigned char>(a >> 16);
    }
    return size;
  });
  if (bad & BAD) return std::nullopt;
  return out;
}

}  // namespace base64

#include "base/base64.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
// Sixteen characters at a time with SSSE3 where the processor has it (nearly every x86-64 made
// since 2006); the table code above does the rest and runs everywhere.
bool has_ssse3() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}

// Twelve bytes into sixteen characters, for every 12 bytes while 16 can be loaded.
__attribute__((target("ssse3"))) std::size_t encode_ssse3(const unsigned char* p, std::size_t n, unsigned char* o) {
  std::size_t i = 0;
  const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
  const __m128i shift_lut = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  for (; i + 16 <= n; i += 12, o += 16) {
    __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    in = _mm_shuffle_epi8(in, spread);
    const __m128i t0 = _mm_and_si128(in, _mm_set1_epi32(0x0fc0fc00));
    const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
    const __m128i t2 = _mm_and_si128(in, _mm_set1_epi32(0x003f03f0));
    const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
    const __m128i indices = _mm_or_si128(t1, t3);
    __m128i r = _mm_subs_epu8(indices, _mm_set1_epi8(51));
    const __m128i less = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
    r = _mm_or_si128(r, _mm_and_si128(less, _mm_set1_epi8(13)));
    r = _mm_add_epi8(_mm_shuffle_epi8(shift_lut, r), indices);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), r);
  }
  return i;
}

// Sixteen characters into twelve bytes while 16 characters are left and the 16-byte store stays
// inside the output (`room` bytes); the characters consumed, or npos for one outside the
// alphabet ("=" included).
__attribute__((target("ssse3"))) std::size_t decode_ssse3(const unsigned char* s, std::size_t n, unsigned char* o,
                                                          std::size_t room) {
  const __m128i lut_lo =
      _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i lut_hi =
      _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i lut_roll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i mask_2f = _mm_set1_epi8(0x2f);
  const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  std::size_t i = 0, w = 0;
  __m128i bad = _mm_setzero_si128();
  for (; i + 16 <= n && w + 16 <= room; i += 16, w += 12) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i hi_nibbles = _mm_and_si128(_mm_srli_epi32(in, 4), mask_2f);
    const __m128i lo_nibbles = _mm_and_si128(in, mask_2f);
    const __m128i lo = _mm_shuffle_epi8(lut_lo, lo_nibbles);
    const __m128i hi = _mm_shuffle_epi8(lut_hi, hi_nibbles);
    bad = _mm_or_si128(bad, _mm_and_si128(lo, hi));
    const __m128i eq_2f = _mm_cmpeq_epi8(in, mask_2f);
    const __m128i roll = _mm_shuffle_epi8(lut_roll, _mm_add_epi8(eq_2f, hi_nibbles));
    const __m128i values = _mm_add_epi8(in, roll);
    const __m128i ab_bc = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i out = _mm_shuffle_epi8(_mm_madd_epi16(ab_bc, _mm_set1_epi32(0x00011000)), pack);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + w), out);
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xffff) return std::string_view::npos;
  return i;
}
#endif
}  // namespace

void encode_to(char* dst, std::string_view bytes) {
  const std::size_t n = bytes.size();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  auto* o = reinterpret_cast<unsigned char*>(dst);
  std::size_t i = 0;
#if defined(__x86_64__)
  if (n >= 64 && has_ssse3()) {
    i = encode_ssse3(p, n, o);
    o += i / 3 * 4;
  }
#endif
  // Six bytes become eight characters; the 8-byte load needs two bytes beyond the six.
  for (; i + 8 <= n; i += 6, o += 8) {
    const uint64_t w = load_be64(p + i);
    const uint64_t chars = uint64_t(PAIRS[(w >> 52) & 0xfff]) | (uint64_t(PAIRS[(w >> 40) & 0xfff]) << 16) |
                           (uint64_t(PAIRS[(w >> 28) & 0xfff]) << 32) | (uint64_t(PAIRS[(w >> 16) & 0xfff]) << 48);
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
}

std::string encode(std::string_view bytes) {
  const std::size_t size = encoded_size(bytes.size());
  std::string out;
  out.resize_and_overwrite(size, [&](char* dst, std::size_t) {
    encode_to(dst, bytes);
    return size;
  });
  return out;
}

bool decode_unpadded_to(char* dst, std::string_view text) {
  const std::size_t body = text.size();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  auto* o = reinterpret_cast<unsigned char*>(dst);
  uint32_t bad = 0;
  std::size_t i = 0;
#if defined(__x86_64__)
  if (body >= 64 && has_ssse3()) {
    i = decode_ssse3(s, body, o, body / 4 * 3);
    if (i == std::string_view::npos) return false;
    o += i / 4 * 3;
  }
#endif
  // Two groups at a time, written as one 8-byte store whose last two bytes the next groups
  // overwrite; it stops while the store still ends inside the output.
  for (; i + 12 <= body; i += 8, o += 6) {
    const uint32_t a = group(s + i);
    const uint32_t b = group(s + i + 4);
    bad |= a | b;
    const uint64_t be = __builtin_bswap64((uint64_t(a) << 24 | (b & 0xffffff)) << 16);
    std::memcpy(o, &be, 8);
  }
  for (; i + 4 <= body; i += 4, o += 3) {
    const uint32_t a = group(s + i);
    bad |= a;
    put3(o, a);
  }
  return !(bad & BAD) && i == body;
}

std::optional<std::size_t> decode_to(char* dst, std::string_view text) {
  const std::size_t n = text.size();
  if (n % 4 != 0) return std::nullopt;
  if (n == 0) return 0;
  // Every group but the last has no padding: "=" there is outside the alphabet like any other
  // stray character. The last group alone may end in one or two "=".
  const std::size_t body = n - 4;
  const auto* last = reinterpret_cast<const unsigned char*>(text.data()) + body;
  if (!decode_unpadded_to(dst, text.substr(0, body))) return std::nullopt;
  auto* o = reinterpret_cast<unsigned char*>(dst) + body / 4 * 3;
  if (last[3] != '=') {
    const uint32_t a = group(last);
    if (a & BAD) return std::nullopt;
    put3(o, a);
    return body / 4 * 3 + 3;
  }
  if (last[2] != '=') {
    const uint32_t a = D0[last[0]] | D1[last[1]] | D2[last[2]];
    if ((a & BAD) || (a & 0xff)) return std::nullopt;  // non-zero trailing bits
    o[0] = static_cast<unsigned char>(a >> 16);
    o[1] = static_cast<unsigned char>(a >> 8);
    return body / 4 * 3 + 2;
  }
  const uint32_t a = D0[last[0]] | D1[last[1]];
  if ((a & BAD) || (a & 0xffff)) return std::nullopt;
  o[0] = static_cast<unsigned char>(a >> 16);
  return body / 4 * 3 + 1;
}

std::optional<std::string> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::optional<std::size_t> got;
  std::string out;
  out.resize_and_overwrite(text.size() / 4 * 3, [&](char* dst, std::size_t) {
    got = decode_to(dst, text);
    return got.value_or(0);
  });
  if (!got) return std::nullopt;
  return out;
}

}  // namespace base64

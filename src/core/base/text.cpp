/*
 * Reads, checks, rewrites and measures UTF-8 text held in byte views. Character-by-character walks
 * go through decode_at, which reports an ill-formed byte as U+FFFD with length 1, so a loop that
 * adds the length to its offset moves forward even through broken input. Case mapping folds ASCII
 * byte by byte and takes other text through UTF-16 and ICU, while the trimming functions return
 * views into the caller's storage.
 */
#include "base/text.hpp"

#include <fmt/format.h>

#include <string.h>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace text {

namespace {
// Decodes one scalar value at byte i (i < s.size()). ICU's macro takes 32-bit offsets, so it sees
// only the at most 4 bytes a sequence can span: texts of any size decode the same way.
UChar32 next_scalar(std::string_view s, std::size_t i, std::size_t* used) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data()) + i;
  int32_t n = static_cast<int32_t>(std::min<std::size_t>(s.size() - i, 4));
  int32_t off = 0;
  UChar32 c;
  // U8_NEXT moves off past what it read and makes c negative for an ill-formed sequence. Because n
  // stops at the end of the view, a lead byte cut off there counts as ill-formed.
  U8_NEXT(p, off, n, c);
  *used = static_cast<std::size_t>(off);
  return c;
}
}  // namespace

char32_t decode_at(std::string_view s, std::size_t i, std::size_t* len) {
  if (i >= s.size()) {
    if (len) *len = 1;
    return U'\uFFFD';
  }
  std::size_t used = 1;
  UChar32 c = next_scalar(s, i, &used);
  if (c < 0) {
    // U8_NEXT may swallow a truncated sequence; report the ill-formed bytes one at a time
    if (len) *len = 1;
    return U'\uFFFD';
  }
  if (len) *len = used;
  return static_cast<char32_t>(c);
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t used = 1;
    if (next_scalar(s, i, &used) < 0) return false;
    i += used;
  }
  return true;
}

std::string sanitize_utf8(std::string_view s) {
  if (valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 1;
    char32_t c = decode_at(s, i, &len);
    // A bad byte and a U+FFFD really present in the text (EF BF BD) decode alike, so the bytes
    // decide. Each bad byte grows to three: "a", 0xFF, "b" goes from 3 bytes to 5.
    if (c == U'\uFFFD' && !(s.compare(i, 3, "\xEF\xBF\xBD") == 0)) {
      append_utf8(out, U'\uFFFD');
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

namespace {
bool c0_c1_or_del(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
}  // namespace

std::string escape_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    const char32_t c = decode_at(s, i, &len);
    if (c == U'\uFFFD' && s.compare(i, 3, "\xEF\xBF\xBD") != 0)
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
    else if (c < 0x80 && c0_c1_or_del(c))
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    else if (c0_c1_or_del(c))
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    else
      out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

std::string without_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    const char32_t c = decode_at(s, i, &len);
    if (!c0_c1_or_del(c)) out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

// Steps back over continuation bytes, four bytes in total at most: in "a" followed by U+20AC,
// offset 4 gives 1. The sequence is not validated, so a caller that needs it to end exactly at i
// must decode it, as trim_end does.
std::size_t prev_boundary(std::string_view s, std::size_t i) {
  if (i == 0) return 0;
  std::size_t j = i - 1;
  while (j > 0 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80 && i - j < 4) --j;
  return j;
}

// The lead byte holds the length mark and top bits, each later byte six more: U+20AC becomes E2 82
// AC. cp must be a scalar value; no range is checked here.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string encode_utf8(char32_t cp) {
  std::string out;
  append_utf8(out, cp);
  return out;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = 1;
    decode_at(s, i, &len);
    i += len;
    ++n;
  }
  return n;
}

std::size_t byte_offset_of_char(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  while (n > 0 && i < s.size()) {
    std::size_t len = 1;
    decode_at(s, i, &len);
    i += len;
    --n;
  }
  return i;
}

std::string_view take_chars(std::string_view s, std::size_t n) { return s.substr(0, byte_offset_of_char(s, n)); }

bool is_white_space(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE); }
bool is_alphabetic(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC); }
// Wider than 0 to 9: U+00BD (one half) has type numeric and U+00B2 (superscript two) type digit,
// so both count.
bool is_numeric(char32_t cp) {
  auto t = u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE);
  return t == U_NT_DECIMAL || t == U_NT_DIGIT || t == U_NT_NUMERIC;
}

// Equal blocks are skipped with memcmp and the rest is walked by byte: a first difference at 9000
// takes two blocks, to 8192, then 808 steps. The count may end inside a multi-byte character.
std::size_t common_head(std::string_view a, std::string_view b) {
  constexpr std::size_t kBlock = 4096;
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t at = 0;
  while (at + kBlock <= shorter && std::memcmp(a.data() + at, b.data() + at, kBlock) == 0) at += kBlock;
  while (at < shorter && a[at] == b[at]) ++at;
  return at;
}

// most must not exceed either size, or the offsets from the end would wrap below zero. A caller
// can also lower it to keep the tail from overlapping a head already matched.
std::size_t common_tail(std::string_view a, std::string_view b, std::size_t most) {
  constexpr std::size_t kBlock = 4096;
  std::size_t n = 0;
  while (n + kBlock <= most &&
         std::memcmp(a.data() + a.size() - n - kBlock, b.data() + b.size() - n - kBlock, kBlock) == 0)
    n += kBlock;
  while (n < most && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
  return n;
}
bool is_alphanumeric(char32_t cp) { return is_alphabetic(cp) || is_numeric(cp); }
bool is_control(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_CONTROL_CHAR; }
bool is_format(char32_t cp) { return u_charType(static_cast<UChar32>(cp)) == U_FORMAT_CHAR; }
bool is_uppercase(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_UPPERCASE); }
bool is_lowercase(char32_t cp) { return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_LOWERCASE); }

namespace {
bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

template <class F>
std::string change_case(std::string_view s, F convert, char (*ascii)(char)) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& c : out) c = ascii(c);
    return out;
  }
  // ICU's conversion rejects ill-formed UTF-8, so bad bytes are replaced first. If a later step
  // fails, this copy is returned with its case unchanged.
  std::string clean = sanitize_utf8(s);
  std::vector<UChar> u16(clean.size() + 1);
  int32_t len16 = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8(u16.data(), static_cast<int32_t>(u16.size()), &len16, clean.data(), static_cast<int32_t>(clean.size()),
                &err);
  if (U_FAILURE(err)) return clean;
  // A character can map to three UTF-16 units, and a unit needs at most three UTF-8 bytes, hence
  // both factors of 3. Upper-casing U+0390 turns 1 unit into 3 (room for 7), then 6 bytes (room
  // for 13).
  std::vector<UChar> out16(static_cast<std::size_t>(len16) * 3 + 4);
  err = U_ZERO_ERROR;
  int32_t outlen = convert(out16.data(), static_cast<int32_t>(out16.size()), u16.data(), len16, "", &err);
  if (U_FAILURE(err)) return clean;
  std::string out(static_cast<std::size_t>(outlen) * 3 + 4, '\0');
  int32_t len8 = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &len8, out16.data(), outlen, &err);
  if (U_FAILURE(err)) return clean;
  out.resize(static_cast<std::size_t>(len8));
  return out;
}
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
}  // namespace

std::string to_lower(std::string_view s) { return change_case(s, u_strToLower, ascii_lower); }
std::string to_upper(std::string_view s) { return change_case(s, u_strToUpper, ascii_upper); }

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool contains_lowered(std::string_view text, std::string_view lowered, bool ascii, std::string& scratch) {
  if (ascii) {
    if (lowered.size() > text.size()) return false;
    scratch.resize(text.size());
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    auto* out = reinterpret_cast<unsigned char*>(scratch.data());
    unsigned special = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      unsigned char c = in[i];
      // These are the lead bytes of U+0130 and U+212A; noting them here spares most texts the two
      // exact searches below.
      special |= (c == 0xC4) | (c == 0xE2);
      // The subtraction wraps for bytes below 'A', so one comparison covers both ends of the
      // range. 'G' gives 6 and gains bit 0x20, becoming 'g'; '[' gives 26 and stays, as do bytes
      // from 0x80 up.
      out[i] = static_cast<unsigned char>(c | ((static_cast<unsigned char>(c - 'A') < 26) << 5));
    }
    if (!special ||
        (text.find("\xC4\xB0") == std::string_view::npos && text.find("\xE2\x84\xAA") == std::string_view::npos))
      return ::memmem(scratch.data(), scratch.size(), lowered.data(), lowered.size()) != nullptr;
  }
  return to_lower(text).find(lowered) != std::string::npos;
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len = 1;
    char32_t c = decode_at(s, i, &len);
    if (!is_white_space(c) || (c == U'\uFFFD')) break;
    i += len;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t start = prev_boundary(s, end);
    std::size_t len = 1;
    char32_t c = decode_at(s, start, &len);
    // For a space followed by a stray 0x80, prev_boundary returns 0 and the space decodes with
    // length 1, not 2. Without the length test the bad byte would be trimmed along with the space.
    if (start + len != end || !is_white_space(c)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::string_view trim_ascii(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t b = 0, e = s.size();
  while (b < e && ws(s[b])) ++b;
  while (e > b && ws(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

}  // namespace text

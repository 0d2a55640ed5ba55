/*
 * Holds the base64 codec to fixed pairs, to a list of texts it must refuse, and to a slow encoder
 * written here. The tests share no state. The decoder gives an optional: empty for text that is
 * not canonical base64, so a test can ask for a refusal as easily as for bytes. The slow encoder
 * also feeds the decoder, so that an encoder and a decoder wrong in the same way cannot agree
 * unnoticed.
 */
#include <gtest/gtest.h>

#include "base/base64.hpp"

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  struct Case {
    std::string plain, coded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\xfe", 3), "AP/+"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64::encode(c.plain), c.coded);
    auto d = base64::decode(c.coded);
    ASSERT_TRUE(d) << c.coded;
    EXPECT_EQ(*d, c.plain);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(base64::decode(base64::encode(all)), all);
}

TEST(Base64, RejectsEverythingButCanonicalText) {
  // In "Zh==" the h is 33, binary 100001: its low four bits belong to no byte and must be zero, as
  // in "Zg==".
  const char* bad[] = {
      "Zg",      // missing padding
      "Zg=",     // wrong length
      "Zh==",    // non-zero trailing bits
      "Zm9=",    // non-zero trailing bits with one pad
      "Zm9v\n",  // white space
      "Zm 9v",   // white space inside
      "Zm-v",    // url-safe alphabet
      "Zm_v",
      "=m9v",      // padding first
      "Zg==Zm9v",  // padding before the end
      "Z===",      // three pads
      "Zm9v====", "Zm9\xc3\xa9",
  };
  for (const char* b : bad) EXPECT_FALSE(base64::decode(b)) << b;
}

namespace {
// Bit by bit, the way the standard describes it: the reference the fast codec is held to.
std::string reference_encode(const std::string& bytes) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t bits = 0;
  // Old bits are never masked off: they leave at the top of the unsigned value, and the & 63 picks
  // the six wanted.
  unsigned acc = 0;
  for (unsigned char c : bytes) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += A[(acc >> bits) & 63];
    }
  }
  // For "f" (0x66) the loop emits 25, "Z", and leaves the bits 10; shifted left by 4 they give 32,
  // "g", then the padding makes "Zg==".
  if (bits) out += A[(acc << (6 - bits)) & 63];
  while (out.size() % 4) out += '=';
  return out;
}
}  // namespace

TEST(Base64, EveryLengthMatchesTheReferenceBothWays) {
  std::string bytes;
  uint32_t x = 12345;
  for (std::size_t n = 0; n <= 300; ++n) {
    EXPECT_EQ(base64::encode(bytes), reference_encode(bytes)) << n;
    EXPECT_EQ(base64::decode(reference_encode(bytes)), bytes) << n;
    x = x * 1103515245 + 12345;
    // Appended after the checks, so that `bytes` holds exactly n bytes in round n.
    bytes += static_cast<char>(x >> 16);
  }
}

TEST(Base64, AStrayCharacterAnywhereIsRefused) {
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i * 37);
  const std::string good = base64::encode(bytes);
  ASSERT_TRUE(base64::decode(good));
  const char strays[] = {'=', '\0', '\n', '\r', ' ', '\t', '-', '_', '.', '\x80', '\xff', '\xc3'};
  for (std::size_t pos = 0; pos < good.size(); ++pos) {
    for (char c : strays) {
      // 100 bytes encode to 136 characters ending in "==", so at the last two places '=' would
      // leave the text unchanged.
      if (good[pos] == c) continue;  // the padding itself
      std::string bad = good;
      bad[pos] = c;
      EXPECT_FALSE(base64::decode(bad)) << "position " << pos << " byte " << int(static_cast<unsigned char>(c));
    }
  }
  // Every byte value in the first lanes of the fast paths: only the alphabet reads.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // These places lie far from the padding, so no trailing bits are involved and the character
  // alone decides.
  for (std::size_t pos = 0; pos < 48; ++pos) {
    for (int c = 0; c < 256; ++c) {
      std::string text = good;
      text[pos] = static_cast<char>(c);
      const bool valid = alphabet.find(static_cast<char>(c)) != std::string::npos;
      EXPECT_EQ(base64::decode(text).has_value(), valid) << "position " << pos << " byte " << c;
    }
  }
  const char* more[] = {"A===", "====", "Zg=A", "Z=g=", "AB=C", "Zm9vZh==", "Zm9vYm9=", "Zm9vYmFy\r\n"};
  for (const char* b : more) EXPECT_FALSE(base64::decode(b)) << b;
  // The length is given because a plain literal would stop at the NUL and leave "Zm9v", which is
  // valid.
  EXPECT_FALSE(base64::decode(std::string("Zm9v\0mFy", 8)));
}

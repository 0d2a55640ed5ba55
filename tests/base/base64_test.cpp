#include <gtest/gtest.h>

#include "base/base64.hpp"

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  struct Case {
    std::string plain, coded;
  } cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
      {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {std::string("\x00\xff\xfe", 3), "AP/+"},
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
  const char* bad[] = {
      "Zg",        // missing padding
      "Zg=",       // wrong length
      "Zh==",      // non-zero trailing bits
      "Zm9=",      // non-zero trailing bits with one pad
      "Zm9v\n",    // white space
      "Zm 9v",     // white space inside
      "Zm-v",      // url-safe alphabet
      "Zm_v",
      "=m9v",      // padding first
      "Zg==Zm9v",  // padding before the end
      "Z===",      // three pads
      "Zm9v====",
      "Zm9\xc3\xa9",
  };
  for (const char* b : bad) EXPECT_FALSE(base64::decode(b)) << b;
}

/*
 * Checks the JSON layer from both ends: text parsed into json::Value, and text produced by
 * json::Writer, json::quote, json::dump and json::format_f32. The two ends meet where written text
 * is parsed again and compared with what went in. Layout is held to json::Ordered, dumped with the
 * same indent, so the writer and the dump must agree byte for byte. One sample document serves
 * both the compact and the pretty layout.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/json.hpp"

namespace {

using Kind = json::Value::Kind;

// A failed parse is recorded but does not stop the test, since a fatal assertion cannot be used in
// a function that returns a value; the caller then goes on with a default Value.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error().message());
  return v ? *v : json::Value{};
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A small document exercising every layout rule: nesting, empty containers, strings, numbers.
void write_sample(json::Writer& w) {
  // Inside an object a key comes before each value, and each begin needs its own end; the writer
  // places the commas and line breaks itself.
  w.begin_object();
  w.key("id");
  w.string("a\"b");
  w.key("n");
  w.integer(-12);
  w.key("u");
  w.unsigned_(4294967295u);
  w.key("list");
  w.begin_array();
  w.boolean(true);
  w.null();
  w.begin_array();
  w.integer(1);
  w.integer(2);
  w.end_array();
  w.begin_object();
  w.end_object();
  w.end_array();
  w.key("empty");
  w.begin_array();
  w.end_array();
  w.key("inner");
  w.begin_object();
  w.key("k");
  w.string("v");
  w.end_object();
  w.end_object();
}

// The compact form of what write_sample writes: the two must be changed together.
const char* SAMPLE_NLOHMANN =
    R"({"id":"a\"b","n":-12,"u":4294967295,"list":[true,null,[1,2],{}],"empty":[],"inner":{"k":"v"}})";

}  // namespace

TEST(JsonParse, KeepsDuplicatesOrderAndNumberKinds) {
  // A whole number without a sign is Unsigned, one with a minus is Integer, and 3.0 is Float
  // because of its point. 18446744073709551615 is the largest 64-bit value; one more no longer
  // fits and becomes a Float.
  auto v = parsed(R"( {"b": 1, "a": -2, "b": 3.0, "c": [1e3, 18446744073709551615, 18446744073709551616]} )");
  ASSERT_TRUE(v.is_object());
  ASSERT_EQ(v.members.size(), 4u);
  EXPECT_EQ(v.members[0].first, "b");
  EXPECT_EQ(v.members[1].first, "a");
  EXPECT_EQ(v.members[2].first, "b");
  EXPECT_EQ(v.members[0].second.kind, Kind::Unsigned);
  EXPECT_EQ(v.members[1].second.kind, Kind::Integer);
  EXPECT_EQ(v.members[1].second.integer, -2);
  EXPECT_EQ(v.members[2].second.kind, Kind::Float);
  // find gives the first of a repeated name
  ASSERT_NE(v.find("b"), nullptr);
  EXPECT_EQ(v.find("b")->unsigned_, 1u);
  EXPECT_EQ(v.find("zz"), nullptr);
  const auto& c = v.find("c")->items;
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].kind, Kind::Float);  // an exponent makes a float
  EXPECT_EQ(c[1].kind, Kind::Unsigned);
  EXPECT_EQ(c[1].unsigned_, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(c[2].kind, Kind::Float);  // past 64 bits
}

TEST(JsonParse, StringsAndEscapes) {
  // The escapes d83d and de00 are a surrogate pair and must join into one character, not two.
  auto v = parsed(R"(["\u00e9\ud83d\ude00", "a\u0000b", "\/\n"])");
  ASSERT_EQ(v.items.size(), 3u);
  EXPECT_EQ(v.items[0].string, "é😀");
  // The length is given so that the NUL in the middle counts as part of the expected string.
  EXPECT_EQ(v.items[1].string, std::string("a\0b", 3));
  EXPECT_EQ(v.items[2].string, "/\n");
}

TEST(JsonParse, OnlyWhiteSpaceMayFollowAndErrorsCarryTheParsersMessage) {
  EXPECT_TRUE(json::parse("{} \n\t\r "));
  struct Case {
    const char* text;
    const char* part;  // a piece of the parser's own explanation
    // The number overflow message is the one case here that is not expected to name a line.
    bool positioned = true;
  };
  for (const auto& c : {Case{"", "unexpected end of input"}, Case{"{} x", "syntax error"}, Case{"{}{}", "syntax error"},
                        Case{"[1,]", "syntax error"}, Case{"{'a':1}", "syntax error"}, Case{"[1] // c", "syntax error"},
                        Case{"\"\xff\"", "ill-formed UTF-8"}, Case{"1e999", "number overflow", false}}) {
    auto v = json::parse(c.text);
    ASSERT_FALSE(v) << c.text;
    const std::string& m = v.error().message();
    EXPECT_NE(m.find(c.part), std::string::npos) << m;
    if (c.positioned) {
      EXPECT_NE(m.find("line 1"), std::string::npos) << m;
    }
    // The library's own "[json.exception…" prefix must have been taken off, as the message is for
    // the user.
    EXPECT_EQ(m.find("[json.exception"), std::string::npos) << m;
  }
  // The parser would take a NUL byte for the end of the text and accept what follows it.
  for (std::string text : {std::string("{\"a\":1}\0junk", 12), std::string("[1\0]", 4), std::string("\"a\0b\"", 5)}) {
    auto v = json::parse(text);
    ASSERT_FALSE(v) << text;
    EXPECT_NE(v.error().message().find("NUL"), std::string::npos) << v.error().message();
  }
}

TEST(JsonParse, DepthLimit) {
  // The limit itself is allowed: 256 nested arrays parse, 257 do not.
  EXPECT_TRUE(json::parse(nested_arrays(256)));
  auto deep = json::parse(nested_arrays(257));
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().message().find("256"), std::string::npos);
  // Objects and arrays count alike: two objects around an array make depth 3, refused at 2, while
  // the number in the next text adds no level.
  EXPECT_FALSE(json::parse(R"({"a":{"b":[1]}})", 2));
  EXPECT_TRUE(json::parse(R"({"a":{"b":1}})", 2));
  // Far past the limit: refused without exhausting the stack.
  EXPECT_FALSE(json::parse(nested_arrays(1'000'000)));
}

TEST(JsonValue, Describe) {
  struct Case {
    const char* text;
    const char* described;
  };
  // Strings come back quoted and escaped, and a floating value keeps a point even when whole, so
  // 1e3 reads as 1000.0 and cannot be taken for an integer.
  for (const auto& c :
       {Case{R"("abc")", R"(string "abc")"}, Case{R"("a\"b\n")", R"(string "a\"b\n")"}, Case{"5", "integer `5`"},
        Case{"-5", "integer `-5`"}, Case{"1.5", "floating point `1.5`"}, Case{"3.0", "floating point `3.0`"},
        Case{"1e3", "floating point `1000.0`"}, Case{"true", "boolean `true`"}, Case{"false", "boolean `false`"},
        Case{"null", "null"}, Case{"[1]", "sequence"}, Case{"{}", "map"}}) {
    EXPECT_EQ(parsed(c.text).describe(), c.described) << c.text;
  }
}

TEST(JsonWriter, CompactAndPrettyMatchTheReferenceLayout) {
  json::Writer compact;
  write_sample(compact);
  EXPECT_EQ(compact.str(), SAMPLE_NLOHMANN);

  json::Writer pretty(true);
  write_sample(pretty);
  auto reference = json::Ordered::parse(SAMPLE_NLOHMANN);
  // Compared with the library's layout first, then with the literal text, so that a change shared
  // by both sides would still show.
  EXPECT_EQ(pretty.str(), json::dump(reference, 2));
  EXPECT_EQ(pretty.str(), R"({
  "id": "a\"b",
  "n": -12,
  "u": 4294967295,
  "list": [
    true,
    null,
    [
      1,
      2
    ],
    {}
  ],
  "empty": [],
  "inner": {
    "k": "v"
  }
})");
}

TEST(JsonWriter, EmptyTopLevelContainers) {
  for (bool pretty : {false, true}) {
    // Two writers, because each holds a single top-level value.
    json::Writer o(pretty), a(pretty);
    o.begin_object();
    o.end_object();
    a.begin_array();
    a.end_array();
    EXPECT_EQ(o.take(), "{}");
    EXPECT_EQ(a.take(), "[]");
  }
}

TEST(JsonWriter, RawTextIsReflowedToFit) {
  // White space between tokens must go, while the commas, colon, brackets and spaces inside the
  // string "a , b: [c]\"" must stay: a reflow that ignored quotes would break it.
  const char* inserted = " { \"x\" : [ 1 , 2.50 ] , \"e\" : { } , \"s\" : \"a , b: [c]\\\"\" } ";
  for (bool pretty : {false, true}) {
    json::Writer w(pretty);
    w.begin_object();
    w.key("before");
    w.integer(1);
    w.key("raw");
    w.raw(inserted);
    w.end_object();
    auto expected = json::Ordered::parse(R"({"before":1,"raw":{"x":[1,2.50],"e":{},"s":"a , b: [c]\""}})");
    // number text is kept as written ("2.50"), everything else laid out like the writer's own output
    std::string want = json::dump(expected, pretty ? 2 : -1);
    // The reference went through a double and prints 2.5, whereas raw keeps the digits as given,
    // so three characters are replaced by four in the expected text.
    auto at = want.find("2.5");
    want.replace(at, 3, "2.50");
    EXPECT_EQ(w.str(), want) << pretty;
  }
}

TEST(JsonQuote, EscapesOnlyQuoteBackslashAndControls) {
  EXPECT_EQ(json::quote("a\"b\\c/d"), R"("a\"b\\c/d")");
  EXPECT_EQ(json::quote("\b\f\n\r\t"), R"("\b\f\n\r\t")");
  EXPECT_EQ(json::quote(std::string("\x00\x01\x1f", 3)), R"("\u0000\u0001\u001f")");
  // DEL and U+2028 are legal unescaped in JSON and pass through as they are.
  EXPECT_EQ(json::quote("\x7f é ✓ 😀 \u2028"), "\"\x7f é ✓ 😀 \u2028\"");
  EXPECT_EQ(json::quote(""), "\"\"");
}

TEST(JsonQuote, IllFormedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string R = "\uFFFD";
  // One replacement character stands for each byte that is not part of a well-formed sequence, not
  // one for each broken sequence: E2 82 before "a" gives two, an encoded surrogate gives three.
  for (const auto& c : {Case{"a\xff"
                             "b",
                             "a" + R + "b"},
                        Case{"\x80", R}, Case{"\xc3", R},  // cut at the end
                        Case{"\xe2\x82"
                             "a",
                             R + R + "a"},                        // cut before an ASCII byte
                        Case{"\xc0\xaf", R + R},                  // overlong
                        Case{"\xed\xa0\x80", R + R + R},          // surrogate
                        Case{"\xf4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
                        Case{"ok \xEF\xBF\xBD", "ok " + R}}) {    // a real U+FFFD stays
    std::string q = json::quote(c.in);
    EXPECT_EQ(q, "\"" + c.out + "\"");
    // The quoted text must also be accepted by the parser, which refuses ill-formed UTF-8.
    auto back = json::parse(q);
    ASSERT_TRUE(back) << q;
    EXPECT_EQ(back->string, c.out);
  }
  json::Writer w(true);
  w.begin_object();
  // Names go through the same repair as values; a raw 0xfe in either would make the whole document
  // unreadable.
  w.key("\xfe");
  w.string("\xff\xfe");
  w.end_object();
  EXPECT_TRUE(json::parse(w.str()));
}

TEST(JsonDump, NeverThrowsOnIllFormedUtf8) {
  json::Ordered o = json::Ordered::object();
  // The library's own dump throws on such a byte by default, so json::dump must replace it
  // instead.
  o["k"] = std::string("a\xff");
  EXPECT_EQ(json::dump(o), "{\"k\":\"a\uFFFD\"}");
  EXPECT_EQ(json::dump(o, 2), "{\n  \"k\": \"a\uFFFD\"\n}");
}

TEST(JsonF32, ShortestTextThatReadsBack) {
  struct Case {
    float f;
    const char* text;
  };
  // A whole value is written without a point, 3.0f as "3". JSON has no text for NaN or the
  // infinities, so they become null.
  for (const auto& c :
       {Case{0.1f, "0.1"}, Case{3.0f, "3"}, Case{1.5f, "1.5"}, Case{-2.25f, "-2.25"}, Case{0.0f, "0"},
        Case{16777216.0f, "16777216"}, Case{1e20f, "1e+20"}, Case{1e-7f, "1e-07"}, Case{123.456f, "123.456"},
        Case{std::numeric_limits<float>::max(), "3.4028235e+38"}, Case{std::numeric_limits<float>::quiet_NaN(), "null"},
        Case{std::numeric_limits<float>::infinity(), "null"}, Case{-std::numeric_limits<float>::infinity(), "null"}}) {
    EXPECT_EQ(json::format_f32(c.f), c.text);
  }
  // Every finite float written reads back, as a JSON number, to the same float.
  uint32_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1664525u + 1013904223u;
    // The state is used as the bit pattern of a float, which reaches tiny, huge and negative
    // values alike; patterns that mean NaN or infinity are skipped.
    float f = std::bit_cast<float>(state);
    if (!std::isfinite(f)) continue;
    std::string t = json::format_f32(f);
    auto v = json::parse(t);
    ASSERT_TRUE(v) << t;
    ASSERT_TRUE(v->is_number()) << t;
    // "3" is parsed as Unsigned and "-3" as Integer, so the value must be taken from the field
    // that matches its kind.
    float back = v->kind == Kind::Float      ? static_cast<float>(v->number)
                 : v->kind == Kind::Unsigned ? static_cast<float>(v->unsigned_)
                                             : static_cast<float>(v->integer);
    if (f == 0.0f) {
      ASSERT_EQ(back, 0.0f) << t;  // "-0" reads as the integer 0
    } else {
      // Bits are compared rather than values, so that the text must lead back to the very same
      // float.
      ASSERT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(f)) << t;
    }
  }
}

TEST(JsonOrdered, ConvertsBothWays) {
  auto v = parsed(R"({"a":[1,-2,2.5,"s",null,true],"b":{},"a":7})");
  json::Ordered o = json::to_ordered(v);
  // The repeated "a" keeps its first place but takes its last value, 7; json::Value::find would
  // have given the array instead.
  EXPECT_EQ(json::dump(o), R"({"a":7,"b":{}})");  // the last of a repeated member wins
  auto back = json::from_ordered(json::Ordered::parse(R"({"a":[1,-2,2.5,"s",null,true]})"));
  ASSERT_TRUE(back.is_object());
  const auto& a = back.members[0].second.items;
  ASSERT_EQ(a.size(), 6u);
  // The kinds survive the way back: 1 is Unsigned, -2 is Integer and 2.5 is Float.
  EXPECT_EQ(a[0].kind, Kind::Unsigned);
  EXPECT_EQ(a[1].kind, Kind::Integer);
  EXPECT_EQ(a[2].kind, Kind::Float);
  EXPECT_EQ(a[3].string, "s");
  EXPECT_TRUE(a[4].is_null());
  EXPECT_TRUE(a[5].boolean);
}

#pragma once
// Strict JSON reading and exact JSON writing shared by every record format.
//
// Reading runs on nlohmann's SAX interface into json::Value, which keeps what a DOM loses:
// duplicate members, member order and whether a number was written as an integer.
// Writing goes through json::Writer, which emits exactly the bytes asked for: compact (no white
// space) or pretty (two spaces a level, ": " after keys, "[]" and "{}" when empty), strings with
// only quotation mark, backslash and control characters escaped, 32-bit floats as their shortest text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace json {

using Ordered = nlohmann::ordered_json;

struct Value {
  enum class Kind { Null, Bool, Integer, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t integer = 0;                                 // Kind::Integer (negative integers)
  uint64_t unsigned_ = 0;                              // Kind::Unsigned (non-negative integers)
  double number = 0;                                   // Kind::Float, and the value of any number
  std::string string;                                  // Kind::String
  std::vector<Value> items;                            // Kind::Array
  std::vector<std::pair<std::string, Value>> members;  // Kind::Object, in text order, duplicates kept

  bool is_null() const { return kind == Kind::Null; }
  bool is_bool() const { return kind == Kind::Bool; }
  bool is_string() const { return kind == Kind::String; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_object() const { return kind == Kind::Object; }
  bool is_number() const { return kind == Kind::Integer || kind == Kind::Unsigned || kind == Kind::Float; }
  bool is_integer() const { return kind == Kind::Integer || kind == Kind::Unsigned; }
  // The first member of that name, or nullptr.
  const Value* find(std::string_view key) const;
  // How the value is named in "invalid type: {}, expected {}" messages, for example
  // `string "abc"`, `integer `5``, `floating point `1.5``, `boolean `true``, `null`, `sequence`, `map`.
  std::string describe() const;

  // Declared here and defaulted below, once Value is complete: the members hold Values, and
  // some compilers (clang with libstdc++) would otherwise look at them too early.
  Value();
  ~Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
};

inline Value::Value() = default;
inline Value::~Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;

// Parses one JSON text; only white space may follow it. Nesting deeper than max_depth fails.
// The error message is the parser's own (position and reason).
Result<Value> parse(std::string_view text, std::size_t max_depth = 256);

// Converts to nlohmann's ordered DOM (duplicate members: the last wins) and back.
Ordered to_ordered(const Value& v);
Value from_ordered(const Ordered& v);

// nlohmann dump that never throws on invalid UTF-8 (ill-formed bytes become U+FFFD).
std::string dump(const Ordered& v, int indent = -1);

// A JSON string literal, quotes included; invalid UTF-8 becomes U+FFFD.
std::string quote(std::string_view s);
// The shortest decimal text that reads back to the same 32-bit float (std::to_chars).
std::string format_f32(float f);

// Streaming writer. Usage: w.begin_object(); w.key("id"); w.string(id); ... w.end_object(); w.take().
class Writer {
 public:
  explicit Writer(bool pretty = false) : pretty_(pretty) {}
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);
  void string(std::string_view s);
  void integer(int64_t v);
  void unsigned_(uint64_t v);
  void boolean(bool b);
  void f32(float f);
  void null();
  // Inserts an already written JSON text as one value; when pretty, it is re-indented to fit.
  void raw(std::string_view json_text);
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline();
  void open(char bracket, bool object);
  void close(char bracket);
  bool pretty_;
  std::string out_;
  struct Level {
    bool object;
    bool empty = true;
  };
  std::vector<Level> stack_;
  bool after_key_ = false;
};

}  // namespace json

/*
 * Reads JSON text into a Value tree, converts between that tree and nlohmann's ordered DOM, and
 * writes JSON piece by piece. For reading, parse feeds nlohmann's SAX events to a Builder, which
 * hangs each value on the innermost open container and can stop the parse by returning false. For
 * writing, Writer keeps a stack of open levels and puts commas, line breaks and indentation before
 * each value, so callers only name keys and values in order. Quoting is shared by the writer and
 * the error descriptions.
 */
#include "base/json.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/text.hpp"

namespace json {

namespace {

// Builds a Value from nlohmann's SAX events. Each open container is held as a pointer to the
// last element of its parent; a parent never grows while one of its children is open.
class Builder {
 public:
  using string_t = Ordered::string_t;
  using binary_t = Ordered::binary_t;

  explicit Builder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { return place(Value{}) != nullptr; }
  bool boolean(bool b) {
    Value v;
    v.kind = Value::Kind::Bool;
    v.boolean = b;
    return place(std::move(v)) != nullptr;
  }
  bool number_integer(Ordered::number_integer_t i) {
    Value v;
    // Only negative numbers become Integer, so a zero that arrives as signed is stored as
    // Unsigned, and equal numbers have one representation.
    if (i < 0) {
      v.kind = Value::Kind::Integer;
      v.integer = i;
    } else {
      v.kind = Value::Kind::Unsigned;
      v.unsigned_ = static_cast<uint64_t>(i);
    }
    // The double is a convenience copy that may round: 9007199254740993 becomes 9007199254740992.
    // The exact value stays in the integer field.
    v.number = static_cast<double>(i);
    return place(std::move(v)) != nullptr;
  }
  bool number_unsigned(Ordered::number_unsigned_t u) {
    Value v;
    v.kind = Value::Kind::Unsigned;
    v.unsigned_ = u;
    v.number = static_cast<double>(u);
    return place(std::move(v)) != nullptr;
  }
  // nlohmann also sends an integer literal here when it is too large for 64 bits, so such a number
  // becomes Float.
  bool number_float(Ordered::number_float_t d, const string_t&) {
    Value v;
    v.kind = Value::Kind::Float;
    v.number = d;
    return place(std::move(v)) != nullptr;
  }
  bool string(string_t& s) {
    Value v;
    v.kind = Value::Kind::String;
    v.string = std::move(s);
    return place(std::move(v)) != nullptr;
  }
  bool binary(binary_t&) { return place(Value{}) != nullptr; }  // the text parser never sends it
  bool start_object(std::size_t) { return open(Value::Kind::Object); }
  // The key waits in key_ until place attaches the next value. A nested container takes its key
  // when it opens, before its own keys arrive.
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = ex.what();
    return false;
  }

  Value root;
  std::string error;
  bool too_deep = false;

 private:
  // Puts v where the parse stands: as root when nothing is open, as the next item of an array, or
  // as a member under the waiting key. The returned pointer is what open pushes on the stack.
  Value* place(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    Value* top = stack_.back();
    if (top->kind == Value::Kind::Array) {
      top->items.push_back(std::move(v));
      return &top->items.back();
    }
    // No search for an equal key is made, which is how duplicates survive in text order.
    top->members.emplace_back(std::move(key_), std::move(v));
    key_.clear();
    return &top->members.back().second;
  }
  bool open(Value::Kind kind) {
    // With max_depth 1, "[]" is accepted and "[[]]" fails at the second bracket. Scalars do not
    // count as a level.
    if (stack_.size() >= max_depth_) {
      too_deep = true;
      return false;
    }
    Value v;
    v.kind = kind;
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    if (!stack_.empty()) stack_.pop_back();
    return true;
  }

  std::size_t max_depth_;
  std::vector<Value*> stack_;
  std::string key_;
};

// nlohmann's messages start with an identifier in brackets ("[json.exception.parse_error.101] ");
// the rest says where and why.
std::string parser_message(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  // The message quotes the last bytes read, which may be ill-formed UTF-8.
  return text::sanitize_utf8(what);
}

// Appends s as a JSON string literal: only quotation mark, backslash and control characters are
// escaped; each ill-formed UTF-8 byte becomes U+FFFD.
void append_quoted(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  // For the three bytes a, line feed, b: flush copies "a", the escape is appended, run moves to 2,
  // and the last flush copies "b".
  std::size_t i = 0, run = 0;  // [run, i) is copied as is
  auto flush = [&] { out.append(s.substr(run, i - run)); };
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::size_t len = 1;
      char32_t cp = text::decode_at(s, i, &len);
      // A genuine U+FFFD in the input takes three bytes, so a length of 1 is what marks an
      // ill-formed byte. Well-formed sequences stay in the run and are copied unchanged.
      if (cp != U'\uFFFD' || len != 1) {
        i += len;
        continue;
      }
      flush();
      out.append("\xEF\xBF\xBD");
      run = ++i;
      continue;
    }
    flush();
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
    }
    run = ++i;
  }
  flush();
  out.push_back('"');
}

// The shortest text of a double for messages, with ".0" when it would read as an integer.
std::string describe_double(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, res.ptr);
  // 5 prints as "5" and becomes "5.0"; "1.5" and "1e+20" already show that they are floating
  // point.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

const Value* Value::find(std::string_view key) const {
  // A linear search in which the first duplicate wins, unlike to_ordered. A value that is no
  // object has no members and gives nullptr. The pointer holds only while this Value and its
  // members stay unchanged.
  for (const auto& [k, v] : members)
    if (k == key) return &v;
  return nullptr;
}

std::string Value::describe() const {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Integer: return fmt::format("integer `{}`", integer);
    case Kind::Unsigned: return fmt::format("integer `{}`", unsigned_);
    case Kind::Float: return fmt::format("floating point `{}`", describe_double(number));
    case Kind::String: return "string " + quote(string);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

Result<Value> parse(std::string_view text, std::size_t max_depth) {
  // The parser stops at a NUL byte as at the end of input, which would accept anything after
  // it; JSON text holds no NUL (not even inside a string), so one is an error where it stands.
  if (auto nul = text.find('\0'); nul != std::string_view::npos)
    return failf("syntax error at byte {}: NUL byte in JSON text", nul + 1);
  Builder b(max_depth);
  bool ok = false;
  try {
    ok = Ordered::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  } catch (const nlohmann::json::exception& e) {
    return fail(parser_message(e.what()));
  }
  if (ok) return std::move(b.root);
  // Tested before the parser's error because stopping at the depth limit leaves b.error empty and
  // would otherwise end in the general message.
  if (b.too_deep) return failf("JSON nested deeper than {} levels", max_depth);
  if (!b.error.empty()) return fail(parser_message(b.error));
  return fail("unreadable JSON");
}

Ordered to_ordered(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return nullptr;
    case Value::Kind::Bool: return v.boolean;
    case Value::Kind::Integer: return v.integer;
    case Value::Kind::Unsigned: return v.unsigned_;
    case Value::Kind::Float: return v.number;
    case Value::Kind::String: return v.string;
    case Value::Kind::Array: {
      Ordered a = Ordered::array();
      for (const auto& item : v.items) a.push_back(to_ordered(item));
      return a;
    }
    case Value::Kind::Object: {
      Ordered o = Ordered::object();
      // Assigning by key keeps a duplicate's first position with its last value: a=1, b=2, a=3
      // becomes a=3, b=2.
      for (const auto& [k, m] : v.members) o[k] = to_ordered(m);
      return o;
    }
  }
  return nullptr;
}

Value from_ordered(const Ordered& o) {
  Value v;
  switch (o.type()) {
    case nlohmann::json::value_t::boolean:
      v.kind = Value::Kind::Bool;
      v.boolean = o.get<bool>();
      break;
    case nlohmann::json::value_t::number_integer: {
      auto i = o.get<int64_t>();
      // The same split by sign as in Builder, so a DOM number built from a signed 5 gets the same
      // kind as a parsed 5.
      if (i < 0) {
        v.kind = Value::Kind::Integer;
        v.integer = i;
      } else {
        v.kind = Value::Kind::Unsigned;
        v.unsigned_ = static_cast<uint64_t>(i);
      }
      v.number = static_cast<double>(i);
      break;
    }
    case nlohmann::json::value_t::number_unsigned:
      v.kind = Value::Kind::Unsigned;
      v.unsigned_ = o.get<uint64_t>();
      v.number = static_cast<double>(v.unsigned_);
      break;
    case nlohmann::json::value_t::number_float:
      v.kind = Value::Kind::Float;
      v.number = o.get<double>();
      break;
    case nlohmann::json::value_t::string:
      v.kind = Value::Kind::String;
      v.string = o.get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::array:
      v.kind = Value::Kind::Array;
      v.items.reserve(o.size());
      for (const auto& item : o) v.items.push_back(from_ordered(item));
      break;
    case nlohmann::json::value_t::object:
      v.kind = Value::Kind::Object;
      v.members.reserve(o.size());
      for (const auto& [k, m] : o.items()) v.members.emplace_back(k, from_ordered(m));
      break;
    default:  // null, discarded, binary
      break;
  }
  return v;
}

std::string dump(const Ordered& v, int indent) {
  return v.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string quote(std::string_view s) {
  std::string out;
  append_quoted(out, s);
  return out;
}

std::string format_f32(float f) {
  // JSON has no form for NaN or infinity, so both are written as null.
  if (!std::isfinite(f)) return "null";
  char buf[32];
  // Formatting the float itself matters: 0.1f gives "0.1", while widening it to double first would
  // give "0.10000000149011612".
  auto res = std::to_chars(buf, buf + sizeof buf, f);
  return std::string(buf, res.ptr);
}

// ---- Writer

void Writer::newline() {
  if (!pretty_) return;
  out_.push_back('\n');
  // Indents by the levels open at the time of the call, so two open levels give four spaces.
  out_.append(2 * stack_.size(), ' ');
}

void Writer::before_value() {
  // key has already written the comma and line break for this member, so its value follows
  // directly. Otherwise, inside a container, the first entry only clears empty and later ones put
  // a comma first: 1 and 2 in an array give "1,2".
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& top = stack_.back();
  if (!top.empty) out_.push_back(',');
  top.empty = false;
  newline();
}

void Writer::open(char bracket, bool object) {
  // Must come before the push, since the comma and indentation belong to the parent level.
  before_value();
  out_.push_back(bracket);
  stack_.push_back({object});
}

void Writer::close(char bracket) {
  if (stack_.empty()) return;
  bool empty = stack_.back().empty;
  // Popped before the line break so that the bracket lines up with the line that opened it. An
  // empty container gets no break and stays "[]" or "{}".
  stack_.pop_back();
  if (!empty) newline();
  out_.push_back(bracket);
}

void Writer::begin_object() { open('{', true); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('[', false); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view k) {
  // Cleared so that before_value writes this key's separator; set again below so that the value
  // gets none.
  after_key_ = false;
  before_value();
  append_quoted(out_, k);
  out_.append(pretty_ ? ": " : ":");
  after_key_ = true;
}

void Writer::string(std::string_view s) {
  before_value();
  append_quoted(out_, s);
}

void Writer::integer(int64_t v) {
  before_value();
  // The longest 64-bit values, signed or unsigned, take 20 characters. to_chars adds no NUL, so
  // the text is appended by its end pointer.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::unsigned_(uint64_t v) {
  before_value();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, res.ptr);
}

void Writer::boolean(bool b) {
  before_value();
  out_.append(b ? "true" : "false");
}

void Writer::f32(float f) {
  before_value();
  out_.append(format_f32(f));
}

void Writer::null() {
  before_value();
  out_.append("null");
}

// Copies the tokens of a JSON text, dropping its white space and, when pretty, laying it out
// like the rest of the output at the current depth. String literals are copied unchanged.
void Writer::raw(std::string_view t) {
  // The inserted text counts as one value here. It is not validated, so the caller must pass
  // exactly one complete JSON value.
  before_value();
  // A local copy tracks nesting inside t; stack_ stays as it is, so the writer continues at its
  // own level afterwards.
  std::size_t depth = stack_.size();
  auto nl = [&](std::size_t d) {
    if (!pretty_) return;
    out_.push_back('\n');
    out_.append(2 * d, ' ');
  };
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t i = 0, n = t.size();
  while (i < n) {
    char c = t[i];
    if (is_space(c)) {
      ++i;
    } else if (c == '"') {
      // Finds the closing quote. A backslash skips two characters, so an escaped quote does not
      // end the literal.
      std::size_t j = i + 1;
      while (j < n && t[j] != '"') j += (t[j] == '\\') ? 2 : 1;
      // The skip can step past the end when the text breaks off after a backslash; the bound keeps
      // substr within t.
      j = std::min(j + 1, n);
      out_.append(t.substr(i, j - i));
      i = j;
    } else if (c == '{' || c == '[') {
      std::size_t j = i + 1;
      while (j < n && is_space(t[j])) ++j;
      out_.push_back(c);
      // Looks past white space for the matching closer, so "[ ]" is written as "[]" without a line
      // break.
      if (j < n && t[j] == (c == '{' ? '}' : ']')) {
        out_.push_back(t[j]);
        i = j + 1;
      } else {
        nl(++depth);
        ++i;
      }
    } else if (c == '}' || c == ']') {
      // Never goes below the writer's own depth, even if t has more closing than opening brackets.
      if (depth > stack_.size()) --depth;
      nl(depth);
      out_.push_back(c);
      ++i;
    } else if (c == ',') {
      out_.push_back(',');
      nl(depth);
      ++i;
    } else if (c == ':') {
      out_.append(pretty_ ? ": " : ":");
      ++i;
    } else {
      // Digits and the letters of true, false and null pass through one by one, so numbers keep
      // their original spelling.
      out_.push_back(c);
      ++i;
    }
  }
}

}  // namespace json

#pragma once
// UTF-8 and Unicode helpers. Core text is UTF-8; offsets are byte offsets.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// True when the bytes are well-formed UTF-8.
bool valid_utf8(std::string_view s);
// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view s);

// The text for a terminal: every C0 and C1 control character and DEL written as an escape
// ("\x1b", "\u009b") and every ill-formed byte as "\xNN", so that a name from a file cannot move
// the cursor, clear the screen or set the window's title.
std::string escape_controls(std::string_view s);
// The text without its C0 and C1 control characters and DEL (a title, one line to show).
std::string without_controls(std::string_view s);

// Decodes the scalar value at byte offset i and sets len to its byte length (1 for an ill-formed
// byte, which decodes as U+FFFD). At or past the end it gives U+FFFD with len 1.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t* len);
// Byte offset of the start of the scalar value before offset i (0 when i is 0).
std::size_t prev_boundary(std::string_view s, std::size_t i);
// Appends the UTF-8 form of cp.
void append_utf8(std::string& out, char32_t cp);
std::string encode_utf8(char32_t cp);
// Number of Unicode scalar values (ill-formed bytes count one each).
std::size_t char_count(std::string_view s);
// Byte offset of the n-th scalar value (s.size() when there are fewer).
std::size_t byte_offset_of_char(std::string_view s, std::size_t n);
// The first n scalar values.
std::string_view take_chars(std::string_view s, std::size_t n);

// How many bytes `a` and `b` start with alike, and end with alike (at most `most`), compared a
// block at a time: cheap for long texts.
std::size_t common_head(std::string_view a, std::string_view b);
std::size_t common_tail(std::string_view a, std::string_view b, std::size_t most);

// Unicode properties (ICU).
bool is_white_space(char32_t cp);
bool is_alphabetic(char32_t cp);
bool is_numeric(char32_t cp);  // numeric type decimal, digit or numeric
bool is_alphanumeric(char32_t cp);
bool is_control(char32_t cp);
bool is_format(char32_t cp);  // general category Cf: zero-width and direction marks, soft hyphen
bool is_uppercase(char32_t cp);
bool is_lowercase(char32_t cp);

// Full Unicode lower-casing (ICU, root locale).
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
// Whether every byte is ASCII.
bool is_ascii(std::string_view s);
// Whether to_lower(text) contains `lowered` (itself lower-cased), `ascii` telling whether
// `lowered` is ASCII. An ASCII query is looked for in the text folded byte by byte into `scratch`
// (no allocation once it is large enough): the only characters outside ASCII whose lower-case
// holds ASCII letters are U+0130 and U+212A, and a text holding one of them is lower-cased whole.
bool contains_lowered(std::string_view text, std::string_view lowered, bool ascii, std::string& scratch);

// Trims Unicode White_Space from both ends / the start / the end.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
// Trims ASCII white space only.
std::string_view trim_ascii(std::string_view s);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

}  // namespace text

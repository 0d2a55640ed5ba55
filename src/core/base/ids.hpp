#pragma once
// Ids: UUID version 4 in lower-case hyphenated text.
#include <string>
#include <string_view>

namespace ids {
// A new random UUID version 4, lower-case hyphenated (36 characters).
std::string new_uuid();
// True for 8-4-4-4-12 hexadecimal text (either case); the check made before a path is built from an id.
bool is_uuid(std::string_view s);
}  // namespace ids

#pragma once
// Masking of the passwords a user confirmed, for every text that leaves the machine or is
// shown as a preview.
#include <string>
#include <string_view>

#include "store/records.hpp"

namespace mcp {

// Eight U+2022 BULLET characters (24 bytes), whatever the length of the value replaced.
inline constexpr std::string_view MASK = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// The note's body with every detected secret whose fingerprint is in secrets.yes replaced by
// MASK. User names and e-mail addresses are never masked. The note is not changed.
std::string redact(const store::Note& note);

// The same masking applied to any text with the given marks (a title made from the body).
std::string redact_text(std::string_view text, const store::SecretMarks& marks);

}  // namespace mcp

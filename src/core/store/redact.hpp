#pragma once
// Masking of the passwords a user confirmed, for every text that leaves the machine or is
// shown as a preview.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/records.hpp"
#include "store/secrets.hpp"

namespace store {

// Eight U+2022 BULLET characters (24 bytes), whatever the length of the value replaced.
inline constexpr std::string_view MASK = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// The note's body with every value the user confirmed as a password (its fingerprint in
// secrets.yes) replaced by MASK wherever it stands as a whole word: where the detector finds it as
// a secret, and as any word between white space, with the marks a person wraps a word in (quotes,
// Markdown emphasis, code, strike and link brackets, closing punctuation, characters of no width)
// left around the mask, also written as a hashtag, glued to a label
// ("code:value"), standing between the punctuation of a link or query string (/ ? & = # ; , :) or
// as the user or password of a link's user info ("https://user:value@host/").
// A word the detector takes for a user name or an e-mail address is never masked. The note is
// not changed.
std::string redact(const Note& note);

// The same masking applied to any text with the given marks (a title, a task, a tag list).
std::string redact_text(std::string_view text, const SecretMarks& marks);

// The byte ranges [start, end) that redact_text replaces, in order and apart from each other: what
// an editor draws masked on screen.
std::vector<std::pair<std::size_t, std::size_t>> masked_ranges(std::string_view text, const SecretMarks& marks);
// The same with the detector's result for this text already at hand (an editor computes it at
// every keystroke for its banners).
std::vector<std::pair<std::size_t, std::size_t>> masked_ranges(std::string_view text, const SecretMarks& marks,
                                                               const std::vector<secrets::Credential>& detected);

}  // namespace store

#pragma once
// Detection of passwords, user names and e-mail addresses written in a text, and the
// fingerprint that remembers a value (or a whole note text) without keeping it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace secrets {

enum class CredentialKind : uint8_t {
  Secret = 0,    // a password or other secret
  Username = 1,  // a user name or account
  Email = 2,     // an e-mail address
};

// One detected value; start/end are byte offsets into the whole UTF-8 text (end is exclusive).
struct Credential {
  std::string value;  // exactly as written in the text
  std::size_t start = 0;
  std::size_t end = 0;
  bool labelled = false;  // followed "label: value" or "label = value"
  CredentialKind kind = CredentialKind::Secret;

  bool operator==(const Credential&) const = default;
};

// Labels compared with the lower-cased label of a line, in their order of testing.
inline constexpr std::array<std::string_view, 24> SECRET_LABELS = {
    "mot de passe", "mot-de-passe", "motdepasse", "password",       "passwd",
    "passcode",     "pwd",          "mdp",        "pass",           "pw",
    "nip",          "pin",          "secret",     "token",          "jeton",
    "clé",          "key",          "code",       "code d'accès",   "code d\u2019accès",
    "access code",  "code secret",  "passphrase", "phrase de passe"};
inline constexpr std::array<std::string_view, 16> USERNAME_LABELS = {"username",
                                                                     "user name",
                                                                     "utilisateur",
                                                                     "nom d'utilisateur",
                                                                     "nom d\u2019utilisateur",
                                                                     "usager",
                                                                     "identifiant",
                                                                     "login",
                                                                     "user",
                                                                     "compte",
                                                                     "account",
                                                                     "id",
                                                                     "user id",
                                                                     "no client",
                                                                     "numéro de client",
                                                                     "client"};

// Every credential of the text, line by line; on a line the labelled value first, then the
// unlabelled ones in word order. Ranges never overlap. Linear in the text's length.
std::vector<Credential> detect(std::string_view text);

// First 8 bytes of the SHA-256 of the bytes, as 16 lower-case hexadecimal digits.
std::string fingerprint(std::string_view text);
// The same 8 bytes as one number (big-endian), for comparing many words quickly; the number of a
// fingerprint text, or none when the text is not 16 lower-case hexadecimal digits.
uint64_t fingerprint_number(std::string_view text);
std::optional<uint64_t> parse_fingerprint(std::string_view hex);

// The pieces between white space, as they stand.
void for_each_piece(std::string_view text, const std::function<void(std::size_t, std::size_t)>& visit);
// The range [b, e) of a piece cut to its word as detect reads it: without its wrappings (quotes,
// brackets, Markdown emphasis, code and strike marks, characters of no width) at the front and
// without those and the punctuation after a word (". , ; : ! ? …") at the end, a Markdown link
// cut to its text; empty when nothing is left.
std::pair<std::size_t, std::size_t> trim_word(std::string_view text, std::size_t b, std::size_t e);
// The range [b, e) with only its plain edges removed (straight and angle quotes, brackets, and
// ". , ; :" at the end): the value an earlier reading took for the word, which a mark confirmed
// then may name.
std::pair<std::size_t, std::size_t> trim_word_plain(std::string_view text, std::size_t b, std::size_t e);

// True when the word reads as an e-mail address (a "@" with text before it, a "." in the
// domain not right after the "@", no final ".", only letters, digits and "@._%+-").
bool looks_like_email(std::string_view word);
// True when the word holds a Unicode Alphabetic character.
bool has_letter(std::string_view word);
// Number of ASCII digits in the word.
std::size_t digit_count(std::string_view word);

}  // namespace secrets

#include "store/secrets.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "base/text.hpp"

namespace secrets {

namespace {

// One scalar value of a word with its byte range inside the scanned text.
struct Char {
  char32_t cp;
  std::size_t at;
  std::size_t len;
};

Char char_at(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, i, 1};
  std::size_t len = 1;
  char32_t cp = text::decode_at(s, i, &len);
  return {cp, i, len};
}

// ASCII answers without a property lookup: the common case on every keystroke.
bool white(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return text::is_white_space(c);
}
bool alnum(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return text::is_alphanumeric(c);
}
bool alpha(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return text::is_alphabetic(c);
}
bool lower(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return text::is_lowercase(c);
}
bool upper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return text::is_uppercase(c);
}
bool digit(char32_t c) { return c >= '0' && c <= '9'; }

// The plain edges of a word: quotes, brackets and the punctuation after a word.
bool plain_opening(char32_t c) { return c == '"' || c == '\'' || c == '(' || c == '<' || c == '[' || c == U'«'; }
bool plain_closing(char32_t c) {
  return c == '.' || c == ',' || c == ';' || c == ')' || c == '"' || c == '\'' || c == U'»' || c == ']' || c == '>' ||
         c == ':';
}
// What else a person wraps a word in, on either side: Markdown emphasis, code and strike marks,
// typographic quotes of every language, and characters that take no width (a zero-width space
// or joiner, a soft hyphen, a direction mark), which leave the word looking the same. The strike
// mark "~~" is one too (strip_edges), but not a single "~", which starts a path in the home folder.
bool wrapping(char32_t c) {
  switch (c) {
    case '*':
    case '_':
    case '`':
    case U'\u201C':  // “
    case U'\u201D':  // ”
    case U'\u201E':  // „
    case U'\u2018':  // ‘
    case U'\u2019':  // ’
    case U'\u201A':  // ‚
    case U'\u2039':  // ‹
    case U'\u203A':  // ›
    case U'«':
    case U'»': return true;
    default: return c >= 0x80 && text::is_format(c);
  }
}
bool opening(char32_t c) { return plain_opening(c) || wrapping(c); }
bool closing(char32_t c) { return plain_closing(c) || wrapping(c) || c == '!' || c == '?' || c == U'\u2026'; }
bool number_char(char32_t c) {
  if (digit(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '/':
    case ':':
    case ',':
    case '(':
    case ')':
    case '+':
    case '$':
    case U'€':
    case ' ': return true;
    default: return false;
  }
}
bool email_char(char32_t c) { return alnum(c) || c == '@' || c == '.' || c == '_' || c == '%' || c == '+' || c == '-'; }

// Byte range [b, e) of s with the given opening characters removed from its front and closing
// ones from its end, and with `strike` the strike mark "~~" from both.
template <class Open, class Close>
std::pair<std::size_t, std::size_t> strip_edges(std::string_view s, std::size_t b, std::size_t e, Open&& open,
                                                Close&& close, bool strike) {
  while (b < e) {
    if (strike && e - b >= 2 && s[b] == '~' && s[b + 1] == '~') {
      b += 2;
      continue;
    }
    Char c = char_at(s, b);
    if (!open(c.cp)) break;
    b += c.len;
  }
  while (e > b) {
    if (strike && e - b >= 2 && s[e - 1] == '~' && s[e - 2] == '~') {
      e -= 2;
      continue;
    }
    std::size_t p = text::prev_boundary(s, e);
    if (p < b) p = b;
    Char c = char_at(s, p);
    if (p + c.len != e || !close(c.cp)) break;
    e = p;
  }
  return {b, e};
}

// The word inside [b, e) as a person reads it: its wrappings removed, and a Markdown link cut to
// its text ("[word](https://...)", "[word][1]").
std::pair<std::size_t, std::size_t> strip_word(std::string_view s, std::size_t b, std::size_t e) {
  auto [sb, se] = strip_edges(s, b, e, opening, closing, true);
  std::string_view w = s.substr(sb, se - sb);
  std::size_t link = std::min(w.find("]("), w.find("]["));
  if (link != std::string_view::npos && link > 0)
    std::tie(sb, se) = strip_edges(s, sb, sb + link, opening, closing, true);
  return {sb, se};
}

// The word inside [b, e) with only its plain edges removed.
std::pair<std::size_t, std::size_t> strip_plain(std::string_view s, std::size_t b, std::size_t e) {
  return strip_edges(s, b, e, plain_opening, plain_closing, false);
}

bool matches_label(std::string_view label, const auto& labels) {
  for (std::string_view l : labels) {
    if (label == l) return true;
    if (label.size() > l.size() && label.ends_with(l) && label[label.size() - l.size() - 1] == ' ') return true;
  }
  return false;
}

struct Labelled {
  std::size_t start;  // within the line
  std::size_t end;
  CredentialKind kind;
};

// The value after a recognised label on one line, if any.
std::optional<Labelled> labelled_value(std::string_view line) {
  std::size_t sep = 0;
  while (sep < line.size() && line[sep] != ':' && line[sep] != '=') ++sep;
  if (sep == line.size()) return std::nullopt;
  // ':' and '=' are ASCII and no lower-casing makes one, so the first separator of the
  // lower-cased line is the first of the line itself. Only the part before it is lower-cased
  // here; the whole line only once its label is known to match.
  std::string lowered = text::to_lower(line.substr(0, sep));
  std::string_view label = text::trim(lowered);
  while (true) {
    if (!label.empty() && (label[0] == ' ' || label[0] == '*' || label[0] == '-')) {
      label.remove_prefix(1);
    } else if (label.starts_with("\u2022")) {
      label.remove_prefix(3);
    } else {
      break;
    }
  }
  label = text::trim(label);
  if (label.size() > 24) return std::nullopt;
  CredentialKind kind;
  if (matches_label(label, SECRET_LABELS)) {
    kind = CredentialKind::Secret;
  } else if (matches_label(label, USERNAME_LABELS)) {
    kind = CredentialKind::Username;
  } else {
    return std::nullopt;
  }
  // A line whose lower-cased form has another length has no labelled value.
  if (lowered.size() != sep || text::to_lower(line.substr(sep)).size() != line.size() - sep) return std::nullopt;
  std::size_t i = sep + 1;
  while (i < line.size()) {
    Char c = char_at(line, i);
    if (!white(c.cp)) break;
    i += c.len;
  }
  std::size_t j = i;
  while (j < line.size()) {
    Char c = char_at(line, j);
    if (white(c.cp)) break;
    j += c.len;
  }
  auto [b, e] = strip_word(line, i, j);
  if (b == e) return std::nullopt;
  if (looks_like_email(line.substr(b, e - b))) kind = CredentialKind::Email;
  return Labelled{b, e, kind};
}

// Whether an unlabelled word (no e-mail address) is strong enough to be taken for a password.
bool strong_word(std::string_view w) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < w.size() && chars <= 64; ++chars) i += char_at(w, i).len;
  if (chars < 8 || chars > 64) return false;
  chars = 0;
  bool only_number = true, has_lower = false, has_upper = false, has_symbol = false, letter = false;
  std::size_t digits = 0;
  for (std::size_t i = 0; i < w.size();) {
    Char c = char_at(w, i);
    i += c.len;
    ++chars;
    if (!number_char(c.cp)) only_number = false;
    if (digit(c.cp)) ++digits;
    if (lower(c.cp)) has_lower = true;
    if (upper(c.cp)) has_upper = true;
    if (!alnum(c.cp)) has_symbol = true;
    if (alpha(c.cp)) letter = true;
  }
  if (only_number) return false;
  if (w.find("://") != std::string_view::npos) return false;
  for (std::string_view p : {"#", "/", "~", "moravel:", "![", "["})
    if (w.starts_with(p)) return false;
  int classes = int(has_lower) + int(has_upper) + int(digits > 0) + int(has_symbol);
  if (classes >= 3 && digits >= 1) return true;
  return classes == 2 && digits >= 2 && chars >= 12 && letter;
}

void scan_line(std::size_t base, std::string_view line, std::vector<Credential>& out) {
  auto add = [&](std::size_t b, std::size_t e, bool labelled, CredentialKind kind) {
    out.push_back(Credential{std::string(line.substr(b, e - b)), base + b, base + e, labelled, kind});
  };
  std::optional<Labelled> lab = labelled_value(line);
  if (lab) add(lab->start, lab->end, true, lab->kind);

  std::size_t i = 0;
  while (i < line.size()) {
    Char c = char_at(line, i);
    if (white(c.cp)) {
      i += c.len;
      continue;
    }
    std::size_t j = i;
    while (j < line.size()) {
      Char d = char_at(line, j);
      if (white(d.cp)) break;
      j += d.len;
    }
    auto [b, e] = strip_word(line, i, j);
    if (b == e) {
      i = j;
      continue;
    }
    if (lab && b < lab->end && lab->start < e) {
      i = j;
      continue;
    }
    std::string_view w = line.substr(b, e - b);
    if (looks_like_email(w)) {
      add(b, e, false, CredentialKind::Email);
    } else if (strong_word(w)) {
      add(b, e, false, CredentialKind::Secret);
    } else {
      // A word strong only with a mark beside it ("hunter22!", "_abcdefg1") is still taken for
      // a password, as it was before those marks were read as wrappings; the value is the word.
      auto [pb, pe] = strip_plain(line, i, j);
      if (pb < pe && (pb != b || pe != e) && strong_word(line.substr(pb, pe - pb)))
        add(b, e, false, CredentialKind::Secret);
    }
    i = j;
  }
}

}  // namespace

std::vector<Credential> detect(std::string_view text) {
  std::vector<Credential> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
    std::size_t end = stop;
    while (end > start && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
    scan_line(start, text.substr(start, end - start), out);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::string fingerprint(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(16);
  for (int i = 0; i < 8; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0x0F]);
  }
  return out;
}

uint64_t fingerprint_number(std::string_view text) {
  // One digest object for the whole process: fetching the algorithm at every word would cost
  // more than hashing it.
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  thread_local std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!md || !ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1)
    EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | digest[i];
  return v;
}

std::optional<uint64_t> parse_fingerprint(std::string_view hex) {
  if (hex.size() != 16) return std::nullopt;
  uint64_t v = 0;
  for (char c : hex) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  return v;
}

std::pair<std::size_t, std::size_t> trim_word(std::string_view text, std::size_t b, std::size_t e) {
  return strip_word(text, b, e);
}

std::pair<std::size_t, std::size_t> trim_word_plain(std::string_view text, std::size_t b, std::size_t e) {
  return strip_plain(text, b, e);
}

void for_each_piece(std::string_view text, const std::function<void(std::size_t, std::size_t)>& visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    Char c = char_at(text, i);
    if (white(c.cp)) {
      i += c.len;
      continue;
    }
    std::size_t j = i;
    while (j < text.size()) {
      Char d = char_at(text, j);
      if (white(d.cp)) break;
      j += d.len;
    }
    visit(i, j);
    i = j;
  }
}

bool looks_like_email(std::string_view word) {
  std::size_t at = word.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view domain = word.substr(at + 1);
  if (domain.empty() || domain.front() == '.' || domain.find('.') == std::string_view::npos) return false;
  if (word.back() == '.') return false;
  for (std::size_t i = 0; i < word.size();) {
    Char c = char_at(word, i);
    if (!email_char(c.cp)) return false;
    i += c.len;
  }
  return true;
}

bool has_letter(std::string_view word) {
  for (std::size_t i = 0; i < word.size();) {
    Char c = char_at(word, i);
    if (alpha(c.cp)) return true;
    i += c.len;
  }
  return false;
}

std::size_t digit_count(std::string_view word) {
  return static_cast<std::size_t>(std::count_if(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

}  // namespace secrets

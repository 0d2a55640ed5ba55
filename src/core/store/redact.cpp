#include "store/redact.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "store/secrets.hpp"

namespace store {

namespace {

using Range = std::pair<std::size_t, std::size_t>;

// The marks that part the pieces of a link or a query string.
constexpr std::string_view kLinkPunctuation = "/?&=#;,:";

// Whether a piece of text is a confirmed value; each distinct piece is hashed once per text.
class Confirmed {
 public:
  explicit Confirmed(const SecretMarks& marks) {
    for (const auto& fp : marks.yes)
      if (auto v = secrets::parse_fingerprint(fp)) numbers_.insert(*v);
  }
  bool empty() const { return numbers_.empty(); }
  bool contains(std::string_view piece) {
    if (piece.empty()) return false;
    auto [it, fresh] = seen_.try_emplace(piece, false);
    if (fresh) it->second = numbers_.contains(secrets::fingerprint_number(piece));
    return it->second;
  }

 private:
  std::unordered_set<uint64_t> numbers_;
  std::unordered_map<std::string_view, bool> seen_;
};

// The user and password of a link's user info ("https://user:password@host/path", also without
// the scheme), as ranges of the word: what comes before the last "@" of the host part (up to the
// first "/", "?" or "#" after the scheme's "//" or the word's start), parted at its first ":". A
// password may itself hold "@" or ":". A word without ":" before its "@" reads as an e-mail
// address and has none, unless a scheme comes first ("https://token@host").
template <class Visit>
void user_info(std::string_view word, Visit&& visit) {
  std::size_t scheme = word.find("://");
  std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  std::size_t end = std::min(word.find_first_of("/?#", start), word.size());
  std::size_t at = word.substr(start, end - start).rfind('@');
  if (at == std::string_view::npos) return;
  at += start;
  std::size_t colon = word.find(':', start);
  if (colon >= at) {
    if (scheme != std::string_view::npos) visit(start, at);
    return;
  }
  visit(start, colon);
  visit(colon + 1, at);
}

}  // namespace

std::vector<Range> masked_ranges(std::string_view text, const SecretMarks& marks) {
  if (marks.yes.empty()) return {};
  return masked_ranges(text, marks, secrets::detect(text));
}

std::vector<Range> masked_ranges(std::string_view text, const SecretMarks& marks,
                                 const std::vector<secrets::Credential>& detected) {
  Confirmed confirmed(marks);
  if (confirmed.empty()) return {};
  std::vector<Range> out;
  // The detector's reading of the text: a confirmed secret it finds is masked, and a word it
  // takes for a user name or an e-mail address is never masked, whatever the marks say.
  std::vector<Range> not_secret;
  for (const auto& c : detected) {
    if (c.kind != secrets::CredentialKind::Secret)
      not_secret.emplace_back(c.start, c.end);
    else if (confirmed.contains(c.value))
      out.emplace_back(c.start, c.end);
  }
  auto add_word = [&](std::size_t b, std::size_t e) {
    if (b >= e || !confirmed.contains(text.substr(b, e - b))) return;
    // Compared as the detector reads the word, so a value kept with its wrappings is not masked
    // where the word between them is a user name or an address.
    if (std::find(not_secret.begin(), not_secret.end(), secrets::trim_word(text, b, e)) != not_secret.end()) return;
    out.emplace_back(b, e);
  };
  // A piece tried as the word that the detector reads and as the plain word of earlier readings,
  // which a password confirmed then may name with its marks ("Passw0rd!").
  auto add_trimmed = [&](std::size_t b, std::size_t e) {
    auto [wb, we] = secrets::trim_word(text, b, e);
    add_word(wb, we);
    auto [pb, pe] = secrets::trim_word_plain(text, b, e);
    if (pb != wb || pe != we) add_word(pb, pe);
  };
  // A confirmed value wherever it stands as a whole word: alone or in the marks a person wraps it
  // in, as a hashtag ("#value"), glued to a label ("code:value"), or between the punctuation of
  // a link or a query string ("https://exemple.fr/?p=value&k=1"). Glued between letters it is
  // beyond reach: only fingerprints are kept, so a value is found only where its edges can be seen.
  auto inside = [&](std::size_t b, std::size_t e) {
    add_word(b, e);
    std::size_t tag = b;
    while (tag < e && text[tag] == '#') ++tag;
    if (tag > b) add_trimmed(tag, e);
    std::string_view word = text.substr(b, e - b);
    if (auto sep = word.find_first_of(":="); sep != std::string_view::npos) add_trimmed(b + sep + 1, e);
    user_info(word, [&](std::size_t pb, std::size_t pe) { add_word(b + pb, b + pe); });
    if (word.find_first_of(kLinkPunctuation) == std::string_view::npos) return;
    std::size_t piece = b;
    for (std::size_t i = b; i <= e; ++i) {
      if (i < e && kLinkPunctuation.find(text[i]) == std::string_view::npos) continue;
      add_trimmed(piece, i);
      piece = i + 1;
    }
  };
  secrets::for_each_piece(text, [&](std::size_t b, std::size_t e) {
    auto [pb, pe] = secrets::trim_word_plain(text, b, e);
    if (pb < pe) inside(pb, pe);
    auto [wb, we] = secrets::trim_word(text, b, e);
    if (wb < we && (wb != pb || we != pe)) inside(wb, we);
  });
  if (out.empty()) return out;
  // Ranges that overlap are joined, so each masked place holds one mask.
  std::sort(out.begin(), out.end());
  std::vector<Range> merged;
  for (const auto& r : out) {
    if (!merged.empty() && r.first < merged.back().second)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  return merged;
}

std::string redact_text(std::string_view text, const SecretMarks& marks) {
  if (marks.yes.empty()) return std::string(text);
  std::vector<Range> ranges = masked_ranges(text, marks);
  if (ranges.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + ranges.size() * MASK.size());
  std::size_t at = 0;
  for (const auto& [b, e] : ranges) {
    out.append(text.substr(at, b - at));
    out.append(MASK);
    at = e;
  }
  out.append(text.substr(at));
  return out;
}

std::string redact(const Note& note) { return redact_text(note.body, note.secrets); }

}  // namespace store

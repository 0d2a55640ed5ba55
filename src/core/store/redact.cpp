#include "store/redact.hpp"

#include <algorithm>
#include <unordered_set>

#include "store/secrets.hpp"

namespace mcp {

std::string redact_text(std::string_view text, const store::SecretMarks& marks) {
  if (marks.yes.empty()) return std::string(text);
  const std::unordered_set<std::string_view> confirmed(marks.yes.begin(), marks.yes.end());
  std::vector<secrets::Credential> found = secrets::detect(text);
  std::erase_if(found, [&](const secrets::Credential& c) {
    return c.kind != secrets::CredentialKind::Secret || !confirmed.contains(secrets::fingerprint(c.value));
  });
  if (found.empty()) return std::string(text);
  // The detector's ranges never overlap, so the copy is built front to back in one pass.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.start < b.start; });
  std::string out;
  out.reserve(text.size() + found.size() * MASK.size());
  std::size_t at = 0;
  for (const auto& c : found) {
    if (c.start < at || c.end > text.size()) continue;
    out.append(text.substr(at, c.start - at));
    out.append(MASK);
    at = c.end;
  }
  out.append(text.substr(at));
  return out;
}

std::string redact(const store::Note& note) { return redact_text(note.body, note.secrets); }

}  // namespace mcp

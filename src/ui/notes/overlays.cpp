/*
 * Works out, from plain text and numbers, what is drawn over the editor and where. line_starts
 * gives a table of line offsets; touched_lines narrows an edit to whole lines, and follow_edit
 * uses that to patch a credential list and the table in place rather than read the whole text
 * again. secret_marks turns credentials into pills and chips in text order, and to_editor_offsets
 * first moves those found in a stored body onto the editor's text. The credential list and the
 * table must be sorted by offset, since both are searched by bisection. What is remembered between
 * calls belongs to the caller.
 */
#include "ui/notes/overlays.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "base/text.hpp"
#include "store/i18n.hpp"
#include "store/redact.hpp"
#include "ui/notes/inlines.hpp"

namespace ui::notes::inlines {

// The table is never empty: an empty text gives {0}. A final line feed adds a start equal to the
// text's size, for the empty line after it: "a\n" gives {0, 2}.
std::vector<std::size_t> line_starts(std::string_view text) {
  std::vector<std::size_t> out{0};
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) out.push_back(i + 1);
  return out;
}

std::optional<TouchedLines> touched_lines(std::string_view before, std::string_view after) {
  const std::size_t head = text::common_head(before, after);
  if (head == before.size() && head == after.size()) return std::nullopt;
  // The tail may use only what the head left over, or both would claim the same bytes: from "aa"
  // to "aaa" the head takes 2 bytes, so the tail is held to 0.
  const std::size_t tail = text::common_tail(before, after, std::min(before.size(), after.size()) - head);
  return touched_lines(before.size(), after, head, tail);
}

TouchedLines touched_lines(std::size_t before_size, std::string_view after, std::size_t head, std::size_t tail) {
  // From the start of the line holding the first changed byte to the end of the line holding
  // the last one: the first line feed of the common tail (the same lines in both texts, shifted
  // by the change of size).
  TouchedLines t;
  // With head at 0 the change begins in the first line and from stays 0. Otherwise the search
  // starts at head - 1, so a line feed that is the last common byte counts and from lands just
  // after it.
  if (head > 0) {
    const std::size_t nl = after.rfind('\n', head - 1);
    t.from = nl == std::string_view::npos ? 0 : nl + 1;
  }
  t.to_after = after.find('\n', after.size() - tail);
  if (t.to_after == std::string_view::npos) t.to_after = after.size();
  // The subtraction may wrap below zero, and adding before_size brings it back, as unsigned
  // arithmetic is modular. From "ab\ncd\nef" to "ab\ncXd\nef", head and tail are both 4, from is
  // 3, to_after is 6 and to_before is 6 - 9 + 8 = 5.
  t.to_before = t.to_after - after.size() + before_size;
  return t;
}

bool follow_edit(std::string_view before, std::string_view after, std::vector<secrets::Credential>& found,
                 std::vector<std::size_t>& starts, std::size_t most_read) {
  const auto touched = touched_lines(before, after);
  if (!touched) return true;
  return follow_edit(before.size(), after, *touched, found, starts, most_read);
}

bool follow_edit(std::size_t before_size, std::string_view after, const TouchedLines& touched,
                 std::vector<secrets::Credential>& found, std::vector<std::size_t>& starts, std::size_t most_read) {
  const auto [from, to_before, to_after] = touched;
  // Holds for offsets at or after to_before, where both texts are the same again. It wraps
  // harmlessly when the text shrinks.
  auto shifted = [&](std::size_t at) { return at - before_size + after.size(); };

  const bool read = to_after - from <= most_read;
  std::vector<secrets::Credential> fresh;
  // detect sees only the touched lines, so its offsets count from their start and have from added
  // further down. When the lines are too long, fresh stays empty: the old credentials of these
  // lines still go and the rest is still shifted, so both lists fit the new text even when false
  // is returned.
  if (read) fresh = secrets::detect(after.substr(from, to_after - from));
  // Three runs: before first_gone the credentials stay as they are, up to first_kept they are
  // dropped, and after it they move with the text.
  const auto first_gone = std::lower_bound(found.begin(), found.end(), from,
                                           [](const secrets::Credential& c, std::size_t at) { return c.start < at; });
  const auto first_kept = std::lower_bound(first_gone, found.end(), to_before,
                                           [](const secrets::Credential& c, std::size_t at) { return c.start < at; });
  for (auto it = first_kept; it != found.end(); ++it) {
    it->start = shifted(it->start);
    it->end = shifted(it->end);
  }
  for (auto& c : fresh) {
    c.start += from;
    c.end += from;
  }
  // The shift above has to come first, because erase invalidates first_kept. Inserting where the
  // old ones stood keeps the list sorted.
  const auto at = found.erase(first_gone, first_kept);
  found.insert(at, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));

  // Line starts: those up to `from` stay, those of the touched lines are found again, the later
  // ones move with the text.
  const auto first_inside = std::upper_bound(starts.begin(), starts.end(), from);
  // A start equal to from is kept, since that line still begins there. One equal to to_before is
  // an empty last touched line and is found again below. In the "cXd" example the starts {0, 3, 6}
  // become {0, 3, 7}.
  const auto first_later = std::upper_bound(first_inside, starts.end(), to_before);
  std::vector<std::size_t> inside;
  for (std::size_t i = after.find('\n', from); i != std::string_view::npos && i < to_after; i = after.find('\n', i + 1))
    inside.push_back(i + 1);
  for (auto it = first_later; it != starts.end(); ++it) *it = shifted(*it);
  const auto put = starts.erase(first_inside, first_later);
  starts.insert(put, inside.begin(), inside.end());
  return read;
}

PictureBox picture_box(uint32_t width, uint32_t height, float text_width, std::optional<float> room_to_right) {
  // Taking 0 as 1 keeps the division by W below defined.
  const float W = width == 0 ? 1.0f : static_cast<float>(width);
  const float H = height == 0 ? 1.0f : static_cast<float>(height);
  float m = text_width - 16.0f;
  if (room_to_right) m = std::min(m, *room_to_right - 28.0f);
  // A 1040 x 520 picture in a 700 px text gets 520 x 260. With 400 px of room to the right, m
  // falls to 372 and the result is 372 x 186.
  const float w = std::min(std::min(W, MAX_PICTURE_WIDTH), std::max(m, 80.0f));
  return {w, w * H / W};
}

Rect pill_rect(float xs, float ys, float xe, float line_height) {
  return {xs - 2.0f, ys + 1.0f, (xe - xs) + 8.0f, line_height - 2.0f};
}

std::vector<Spot> blur_spots(float w, float h, float t) {
  const float inner = w - 16.0f;
  // The floor of 2 comes before the cast, because a pill narrower than 16 px makes inner negative
  // and a negative float can't be converted to an unsigned integer. A width of 116 gives inner
  // 100, 5 spots and a step of 20.
  const std::size_t n = static_cast<std::size_t>(std::max(2.0f, std::ceil(inner / 20.0f)));
  const float s = inner / static_cast<float>(n);
  std::vector<Spot> out;
  out.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    // Neighbours are 2.1 radians apart, and t adds one full turn over a cycle, so t = 1 looks like
    // t = 0 and the loop has no jump. The opacity swings between 0.60 and 0.90.
    const float a = 2.1f * static_cast<float>(j) + 2.0f * std::numbers::pi_v<float> * t;
    Spot spot;
    spot.box = {s * static_cast<float>(j) + 8.0f + 2.5f * std::sin(a), h / 2.0f - 3.0f, std::max(s / 2.0f, 6.0f), 6.0f};
    spot.alpha = 0.75f + 0.15f * std::cos(a);
    out.push_back(spot);
  }
  return out;
}

std::vector<SecretMark> secret_marks(std::string_view text, const std::vector<secrets::Credential>& found,
                                     const store::SecretMarks& marks, std::map<std::string, std::string>* fingerprints,
                                     const std::vector<std::size_t>* known_starts) {
  auto holds = [](const std::vector<std::string>& list, const std::string& fp) {
    return std::find(list.begin(), list.end(), fp) != list.end();
  };
  // With a map, each distinct value is hashed once and looked up afterwards; without one it is
  // hashed at every call.
  auto fingerprint_of = [&](const std::string& value) {
    if (!fingerprints) return secrets::fingerprint(value);
    auto [it, added] = fingerprints->try_emplace(value);
    if (added) it->second = secrets::fingerprint(value);
    return it->second;
  };
  std::vector<std::size_t> own_starts;
  if (!known_starts) own_starts = line_starts(text);
  const std::vector<std::size_t>& starts = known_starts ? *known_starts : own_starts;
  std::set<std::size_t> lines_seen;
  std::vector<SecretMark> out;
  // The pills cover what the previews mask: every confirmed value wherever it stands (also
  // inside a link), numbered as the detected credential of that range when there is one.
  std::size_t extra = found.size();
  for (const auto& [start, end] : store::masked_ranges(text, marks, found)) {
    auto same = std::find_if(found.begin(), found.end(), [&](const secrets::Credential& c) {
      return c.kind == secrets::CredentialKind::Secret && c.start == start && c.end == end;
    });
    // Ranges that match no detected secret are numbered from found.size() on, so they can't clash
    // with a list index: with 3 credentials they get 3, 4 and so on.
    const std::size_t number = same != found.end() ? static_cast<std::size_t>(same - found.begin()) : extra++;
    std::string value(text.substr(start, end - start));
    std::string fp = fingerprint_of(value);
    out.push_back(
        {SecretMark::Kind::Pill, number, start, end, std::move(value), std::move(fp), secrets::CredentialKind::Secret});
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    const auto& c = found[i];
    if (c.kind == secrets::CredentialKind::Secret) continue;
    std::string fp = fingerprint_of(c.value);
    // Dismissed credentials are skipped before the line is marked as seen, so the next one on that
    // line can still get the chip.
    if (holds(marks.no, fp)) continue;
    const std::size_t L =
        static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), c.start) - starts.begin()) - 1;
    if (!lines_seen.insert(L).second) continue;
    // The line's end is its line feed, one byte before the next start, or the text's end for the
    // last line. The anchor is then held inside the line and is at least one byte long.
    const std::size_t e = L + 1 < starts.size() ? starts[L + 1] - 1 : text.size();
    std::size_t last = e == 0 ? 0 : text::prev_boundary(text, e);
    last = std::max(last, starts[L]);
    out.push_back({SecretMark::Kind::Chip, i, last, std::max(e, last + 1), c.value, std::move(fp), c.kind});
  }
  // Pills were added before chips, and a stable sort keeps that order where both start at the same
  // offset.
  std::stable_sort(out.begin(), out.end(), [](const SecretMark& a, const SecretMark& b) { return a.start < b.start; });
  return out;
}

std::optional<std::vector<secrets::Credential>> to_editor_offsets(std::string_view stored, std::string_view editor,
                                                                  const std::vector<secrets::Credential>& found) {
  // The n-th stored line is matched with the n-th editor line that is not a spacer. With "a\nb"
  // stored and a 3-byte spacer line between the two in the editor, "b" moves from offset 2 to 6.
  const std::vector<std::size_t> stored_starts = line_starts(stored);
  // The editor offset where each logical line (one that is not a spacer line) starts.
  std::vector<std::size_t> logical;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = editor.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? editor.size() : nl;
    if (!is_spacer_line(editor.substr(start, end - start))) logical.push_back(start);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::vector<secrets::Credential> out;
  out.reserve(found.size());
  for (const auto& c : found) {
    const std::size_t L =
        static_cast<std::size_t>(std::upper_bound(stored_starts.begin(), stored_starts.end(), c.start) -
                                 stored_starts.begin()) -
        1;
    if (L >= logical.size()) return std::nullopt;
    secrets::Credential moved = c;
    moved.start = logical[L] + (c.start - stored_starts[L]);
    moved.end = moved.start + (c.end - c.start);
    // One value that reads differently at its new place voids the whole list, so the caller never
    // gets a partly moved one.
    if (editor.substr(moved.start, c.end - c.start) != c.value) return std::nullopt;
    out.push_back(std::move(moved));
  }
  return out;
}

std::string kind_label(secrets::CredentialKind kind) {
  switch (kind) {
    case secrets::CredentialKind::Secret: return i18n::tr("Mot de passe", "Password");
    case secrets::CredentialKind::Username: return i18n::tr("Utilisateur", "Username");
    case secrets::CredentialKind::Email: return i18n::tr("Courriel", "Email");
  }
  return "";
}

float divider_middle(float y, float line_height, bool blank_line_before) {
  // For a line top at 100 and a line height of 20, the middle is 90 with a blank line before and
  // 98 without.
  return blank_line_before ? y - line_height / 2.0f : y - 2.0f;
}

std::vector<DividerLine> divider_lines(std::string_view text, const std::vector<std::size_t>& section_starts) {
  std::vector<std::string_view> physical;
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    physical.push_back(text.substr(start, (nl == std::string_view::npos ? text.size() : nl) - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::vector<DividerLine> out;
  // Starts at 1 because the first section has no divider above it.
  for (std::size_t k = 1; k < section_starts.size(); ++k) {
    auto P = line_offset(text, section_starts[k]);
    if (!P) continue;
    const bool blank = *P > 0 && text::trim(physical[*P - 1]).empty();
    out.push_back({*P, blank});
  }
  return out;
}

}  // namespace ui::notes::inlines

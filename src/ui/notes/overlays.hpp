#pragma once
// What the overlay layer over the body editor draws, without Qt: the size of an inline picture,
// which credentials get a masked pill or a copy chip and where, the drifting spots of a masked
// pill, and where a split divider goes. Positions are in the layer's pixels; offsets are bytes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.hpp"
#include "store/secrets.hpp"

namespace ui::notes::inlines {

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// 0, then the offset just after every line feed.
std::vector<std::size_t> line_starts(std::string_view text);

// The credentials (secrets::detect) and line starts (line_starts) of a text, kept across its
// edits: after an edit of `before` into `after`, `found` and `starts` of `before` become those of
// `after`, reading again only the lines the edit touched (credentials never span a line). The
// work beyond those lines is one comparison of the two texts and a shift of what follows.
// The whole lines an edit of `before` into `after` touched: [from, to_before) of `before`
// became [from, to_after) of `after` (`to_*` at a line feed or the text's end); none when the
// texts are equal.
struct TouchedLines {
  std::size_t from = 0, to_before = 0, to_after = 0;
};
std::optional<TouchedLines> touched_lines(std::string_view before, std::string_view after);
// The same from what is known of the edit: the text before it was `before_size` bytes long and
// shares its first `head` and last `tail` bytes with `after` (head + tail at most the shorter).
TouchedLines touched_lines(std::size_t before_size, std::string_view after, std::size_t head, std::size_t tail);
// When the touched lines are longer than `most_read` bytes their credentials are left out
// instead, and it returns false.
bool follow_edit(std::string_view before, std::string_view after, std::vector<secrets::Credential>& found,
                 std::vector<std::size_t>& starts, std::size_t most_read = std::string_view::npos);
// The same for an edit of a text `before_size` bytes long that touched the lines `touched`.
bool follow_edit(std::size_t before_size, std::string_view after, const TouchedLines& touched,
                 std::vector<secrets::Credential>& found, std::vector<std::size_t>& starts,
                 std::size_t most_read = std::string_view::npos);

// The drawn size of a W x H picture (0 taken as 1): at most 520 px and at most the room m, and
// never narrower than 80 px unless the picture itself is. m = text width - 16, further capped by
// the editor area's right edge (less 28 px) measured from the line's left when it is known.
struct PictureBox {
  float w = 0, h = 0;
  bool operator==(const PictureBox&) const = default;
};
PictureBox picture_box(uint32_t width, uint32_t height, float text_width, std::optional<float> room_to_right);

// The masked pill over a value whose start stands at (xs, ys) and whose end at x = xe:
// 2 px before it, 6 px after it, 1 px below the line's top, 2 px shorter than a line.
Rect pill_rect(float xs, float ys, float xe, float line_height);

// One light spot of a masked pill at cycle progress t (0..1): its box and its glow's opacity.
struct Spot {
  Rect box;
  float alpha = 0;
};
// max(2, ceil((w - 16) / 20)) spots spread over the pill, each drifting 2.5 px and breathing,
// out of phase with one another.
std::vector<Spot> blur_spots(float w, float h, float t);
// One cycle of the spots, in milliseconds.
inline constexpr int kSpotCycleMs = 4000;

// What a credential of the editor text gets.
struct SecretMark {
  enum class Kind : uint8_t { Pill, Chip };
  Kind kind = Kind::Pill;
  std::size_t number = 0;  // index in the detected list
  std::size_t start = 0;   // Pill: the value's range; Chip: the anchor (the line's last character)
  std::size_t end = 0;
  std::string value;
  std::string fingerprint;
  secrets::CredentialKind credential = secrets::CredentialKind::Secret;
  bool operator==(const SecretMark&) const = default;
};
// A pill over each password whose fingerprint is confirmed; a copy chip after the line of each
// user name or e-mail address that is not dismissed, one per line (the first credential of it).
// `fingerprints` remembers the fingerprint of each value met (a note repeats its values);
// `starts`, when given, are the text's line_starts.
std::vector<SecretMark> secret_marks(std::string_view text, const std::vector<secrets::Credential>& found,
                                     const store::SecretMarks& marks,
                                     std::map<std::string, std::string>* fingerprints = nullptr,
                                     const std::vector<std::size_t>* starts = nullptr);

// The credentials of a stored body moved to the offsets of its editor form (the same text with
// spacer lines); none when a value is not found where it should stand (a line that held a stray
// zero-width space), so the caller detects them again.
std::optional<std::vector<secrets::Credential>> to_editor_offsets(std::string_view stored, std::string_view editor,
                                                                  const std::vector<secrets::Credential>& found);

// The label of a credential kind: "Mot de passe" / "Password", "Utilisateur" / "Username",
// "Courriel" / "Email".
std::string kind_label(secrets::CredentialKind kind);

// The divider's middle line above a section whose first line's top is at y: in the middle of the
// blank line before it when there is one, else 2 px above it.
float divider_middle(float y, float line_height, bool blank_line_before);
// Height of a divider; its top is its middle minus 8.
inline constexpr float kDividerHeight = 16;
// A divider starts this far left of the text (its scissors in the margin) and is as much wider.
inline constexpr int kDividerMargin = 24;

// The physical lines (of the editor text) that start the sections after the first, each with
// whether the line before it is blank; sections whose line does not exist are left out.
struct DividerLine {
  std::size_t line = 0;
  bool blank_before = false;
  bool operator==(const DividerLine&) const = default;
};
std::vector<DividerLine> divider_lines(std::string_view text, const std::vector<std::size_t>& section_starts);

}  // namespace ui::notes::inlines

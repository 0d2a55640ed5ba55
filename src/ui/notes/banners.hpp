#pragma once
// The editor's suggestions, without Qt: what the body offers to do (bullet runs, credentials,
// the split proposal), the banners built from it in their fixed order with their texts, the text
// decorations of the body (hashtags, picture reference lines) and the plan of a split.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/analysis.hpp"
#include "store/records.hpp"
#include "store/secrets.hpp"

namespace ui::notes {

// The suggestion state of one body in stored form.
struct Suggestions {
  std::vector<std::pair<std::size_t, std::size_t>> bullets;  // bullet runs [start, end) of lines
  std::vector<secrets::Credential> credentials;
  std::optional<std::vector<analysis::Section>> split;
};
// Bullet runs, credentials and the split proposal of a stored body.
Suggestions suggest(std::string_view stored_body);

// One text decoration: a byte range of the editor text, its colour (0xRRGGBB) and weight (0: the
// editor's own).
struct Decoration {
  std::size_t start = 0;
  std::size_t end = 0;
  uint32_t color = 0;
  int weight = 0;
  bool operator==(const Decoration&) const = default;
};
inline constexpr uint32_t kTagColor = 0xf08a6c;
inline constexpr int kTagWeight = 500;
// Hashtags in 0xf08a6c weight 500 (in text order), then the text of every picture reference
// line in black; offsets of the editor text.
std::vector<Decoration> decorations(std::string_view editor_text);

// What a banner's buttons do.
enum class Action : uint8_t {
  Scribble,        // open the scribble editor on `text` (a picture id)
  DismissPicture,  // forget the pasted picture
  HideSecret,      // mark `text` (the full value) as a password
  KeepSecret,      // mark `text` as no password
  ConvertBullets,  // turn lines [start, end) into tasks
  DismissBullets,  // put off the run starting at `start`
  Split,           // split the note
  PostponeSplit,   // put off the split of this note
  RestoreNote,     // bring the open note back from the trash
  CloseTrashed,    // close the open note, leaving it in the trash
};

struct Button {
  std::string id;
  std::string label;
  bool primary = false;
  Action action = Action::DismissPicture;
  bool operator==(const Button&) const = default;
};

struct Banner {
  std::string id;  // "b-corbeille", "b-image", "b-mdp", "b-puces", "b-sujets"
  std::string icon;
  uint32_t color = 0;   // the icon's colour
  std::string message;  // in the current language
  Button accept;
  Button decline;
  std::string text;                // the picture id or the credential's full value
  std::size_t start = 0, end = 0;  // the bullet run
  bool operator==(const Banner&) const = default;
};

// What the banners are built from.
struct Inputs {
  const store::Note* note = nullptr;  // the open note's in-memory copy; none: no banner
  // The open note was moved to the trash by another program while it was open.
  bool trashed_elsewhere = false;
  std::optional<std::string> pasted_image;
  // The suggestion state (borrowed).
  const std::vector<std::pair<std::size_t, std::size_t>>* bullets = nullptr;
  const std::vector<secrets::Credential>* credentials = nullptr;
  const std::optional<std::vector<analysis::Section>>* split = nullptr;
  const std::set<std::pair<std::string, std::size_t>>* dismissed_bullets = nullptr;
  const std::set<std::string>* split_later = nullptr;
  int64_t seconds_open = 0;  // whole seconds since the note was opened
};

// The split banner waits this long after the note was opened.
inline constexpr int64_t kSplitWaitSeconds = 180;

// Zero to five banners in the order trashed elsewhere, picture, password, bullets, split; texts
// in the language that i18n says now.
std::vector<Banner> banners(const Inputs& in);

// Where a banner's parts go in a box that wide: the two buttons beside the message while the
// message keeps at least 180 px (inside the box's 14 px side padding); narrower, on a line of
// their own under the message, right-aligned; and, when even both do not fit side by side, one
// under the other with the side padding down to 8 px. The buttons keep the widths they ask for
// (at most the width inside), so their labels are not cut while there is room for them.
struct BannerPlacement {
  enum class Buttons : uint8_t { Beside, Below, Stacked };
  Buttons buttons = Buttons::Beside;
  int padding = 0;                     // left and right, inside the box
  int message_width = 0;               // the icon and the message
  int accept_x = 0, accept_width = 0;  // from the left of the inside
  int decline_x = 0, decline_width = 0;
  bool operator==(const BannerPlacement&) const = default;
};
inline constexpr int kBannerMessageMin = 180;
inline constexpr int kBannerGap = 10;  // between the message and the buttons, and between the buttons
inline constexpr int kBannerPadding = 14, kBannerTightPadding = 8;
BannerPlacement place_banner(int box_width, int accept, int decline);
// How far the banners reach into the editor's side margins (up to `margin` on each side) so that
// the widest of their buttons fits in a box as wide as the column: 0 while it fits already.
int banner_reach(int column_width, int widest_button, int margin);

// The credential value as the banner shows it: its first three characters and "•••".
std::string shown_value(std::string_view value);
// "#tag" for a section with tags (its first), else "« title »" with the note's confirmed
// passwords masked; joined with ", ".
std::string topic_names(const std::vector<analysis::Section>& sections, const store::SecretMarks& marks);
// True when the split dividers and banner show: the wait is over, the note's split was not put
// off and a proposal is pending.
bool split_due(int64_t seconds_open, bool put_off, bool proposal);

// ---- Banner actions

// The marks after answering for a value: its fingerprint removed from both lists, then appended
// to `yes` (hide) or `no`.
store::SecretMarks answer_secret(store::SecretMarks marks, std::string_view value, bool hide);

// One note a split creates.
struct NewNote {
  std::string title;
  std::string body;
  std::string folder;
};
struct SplitPlan {
  std::vector<NewNote> created;  // one per section after the first, in order
  std::string first_text;        // what the open note keeps
};
// The plan of splitting `body` along `sections`: each further section becomes a note titled by
// the section, filed in the folder where the other notes with the same hashtags live (else the
// open note's folder); the open note keeps the first section's text.
SplitPlan plan_split(std::string_view body, const std::vector<analysis::Section>& sections,
                     std::string_view open_folder, const std::vector<analysis::FolderTags>& others);

}  // namespace ui::notes

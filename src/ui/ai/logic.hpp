#pragma once
// What the remembering panel and the due view decide, without Qt: which points are visible, the
// kind labels, the panel's signature, the due badge's text and colour, the due view's groups and
// the notes the deadline finder visits.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/timeutil.hpp"
#include "remember/remember.hpp"
#include "store/point.hpp"
#include "store/records.hpp"

namespace ui::ai {

// ---- Failures

// What a failed request to the AI provider says to the user, in the window's language: the key
// refused, too many requests, the provider down, unreachable or too slow, or the client's own
// reason. None when there is nothing to say (the note left, the request cancelled as the window
// closed). The transfer's own text, in English, is kept only in the English sentence.
std::optional<std::string> failure_text(const Error& error, bool english);

// ---- Points and marks

// A point shows unless its mark is exactly "fait", or "plus_tard:{ms}" with a readable signed
// decimal greater than now. Any other mark (a malformed one included) shows it.
bool point_visible(const std::map<std::string, std::string>& marks, int64_t now_ms, std::string_view note_id,
                   const store::Point& point);
// The points that pass point_visible, in their order.
std::vector<store::Point> collect_visible_points(const std::map<std::string, std::string>& marks, int64_t now_ms,
                                                 std::string_view note_id, const std::vector<store::Point>& points);
// "{note id}|{fingerprint of the texts joined by line feeds}".
std::string panel_signature(std::string_view note_id, const std::vector<store::Point>& visible);
// The mark text stored for a wanted mark: "plus_tard" becomes "plus_tard:{now + 3 h}".
std::string stored_mark(std::string_view mark, int64_t now_ms);
inline constexpr int64_t kLaterMs = 10'800'000;
// "✅ À faire :" / "✅ To do:" and the three other kinds.
std::string kind_label(std::string_view genre);
std::string kind_label(std::string_view genre, bool english);

// ---- The button's pulse

// The pulse s = 0.5 + 0.5 sin(2π t / period) drawn in `levels` steps: the step nearest to s at
// `ms` (0 .. levels - 1), and the milliseconds from `ms` until that step changes (at least 1),
// so that an animation wakes only when what it draws changes.
int pulse_level(int64_t ms, int period_ms, int levels);
int ms_to_next_pulse_level(int64_t ms, int period_ms, int levels);

// ---- Due badge

// What a due badge shows: its label and whether it is drawn red (overdue).
struct BadgeLook {
  std::string text;
  bool overdue = false;
  bool operator==(const BadgeLook&) const = default;
};
// none when the due text does not parse.
std::optional<BadgeLook> badge_look(std::string_view due, timeutil::Date today, const timeutil::LocalTime& now,
                                    bool english);
inline constexpr uint32_t kOverdueRgb = 0xf87171;  // hsla(0, 0.93, 0.71)
inline constexpr uint32_t kBadgeRgb = 0x6f9bff;    // the quiet accent

// ---- Due view

inline constexpr std::size_t kDueGroups = 7;
enum class DueGroup : uint8_t { Overdue, Today, Tomorrow, ThisWeek, Later, NoDate, Done };
// n empty lists of items.
std::vector<std::vector<const remember::DueItem*>> empty_groups(std::size_t n);
// The group of one item at (today, now).
DueGroup due_group(const remember::DueItem& item, timeutil::Date today, const timeutil::LocalTime& now);
// The items sorted into the seven groups, each keeping the items' order.
std::vector<std::vector<const remember::DueItem*>> group_due_items(const std::vector<remember::DueItem>& items,
                                                                   timeutil::Date today,
                                                                   const timeutil::LocalTime& now);
// "En retard" / "Overdue" and the others.
std::string_view due_group_title(DueGroup group, bool english);
// At most 30 rows for the done group, 500 for the others.
std::size_t due_group_cap(DueGroup group);

// ---- Deadline finder

// The ids of the first n notes, in list order.
std::vector<std::string> recent_note_ids(const std::vector<store::Note>& notes, std::size_t n);

}  // namespace ui::ai

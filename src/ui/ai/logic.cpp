/*
 * Turns stored marks, points, due items and error messages into what the panel and the due view
 * show. The current time comes in as an argument, and apart from the one-argument kind_label,
 * which asks i18n, so does the language. Marks make a round trip: stored_mark writes a
 * postponement as an absolute time, and point_visible reads it back through later_until to filter
 * the points whose texts panel_signature then condenses. The two pulse functions share one sine
 * curve, the second calling the first to confirm its answer. Due items pass through due_group,
 * whose enum value picks the list they land in.
 */
#include "ui/ai/logic.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

#include <fmt/format.h>

#include "store/i18n.hpp"
#include "store/secrets.hpp"

namespace ui::ai {

namespace {

// The number after "plus_tard:": an optional sign then digits only; none otherwise.
std::optional<int64_t> later_until(std::string_view mark) {
  constexpr std::string_view prefix = "plus_tard:";
  if (!mark.starts_with(prefix) || mark.size() == prefix.size()) return std::nullopt;
  std::string_view n = mark.substr(prefix.size());
  bool negative = false;
  // n cannot be empty here, since a mark equal to the bare prefix has already returned; front()
  // relies on that.
  if (n.front() == '+' || n.front() == '-') {
    negative = n.front() == '-';
    n.remove_prefix(1);
  }
  // A lone sign, as in "plus_tard:-", ends here.
  if (n.empty()) return std::nullopt;
  for (char c : n)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
  if (ec != std::errc() || p != n.data() + n.size()) return std::nullopt;
  if (negative) {
    // The magnitude may reach 2^63, one more than INT64_MAX, because INT64_MIN is a valid value.
    // Subtracting from zero in unsigned arithmetic wraps without overflow, and the cast then gives
    // the negative number.
    if (v > uint64_t{1} << 63) return std::nullopt;
    return static_cast<int64_t>(0 - v);
  }
  if (v > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(v);
}

}  // namespace

std::optional<std::string> failure_text(const Error& error, bool english) {
  const std::string& m = error.message();
  if (m == "note" || m == "cancelled") return std::nullopt;
  // Both sentences are built before one is chosen, so each argument must be valid whatever the
  // language.
  auto say = [english](std::string fr, std::string en) { return english ? std::move(en) : std::move(fr); };
  if (m.starts_with("API ")) {
    // "API {status} : {the provider's message}", from the messages client.
    int status = 0;
    // Parsing starts after the four characters of "API ". For "API 400 : bad model", status is
    // 400, end points at " : bad model" and detail becomes "bad model". When no number can be
    // read, ec is set and the message falls through to the tests below.
    const auto [end, ec] = std::from_chars(m.data() + 4, m.data() + m.size(), status);
    std::string_view detail(end, static_cast<std::size_t>(m.data() + m.size() - end));
    if (detail.starts_with(" : ")) detail.remove_prefix(3);
    if (ec == std::errc{}) {
      if (status == 401 || status == 403)
        return say("Clé refusée par le fournisseur de l'IA : vérifie-la dans Réglages",
                   "The AI provider refused the key: check it in Settings");
      if (status == 429)
        return say("Le fournisseur de l'IA reçoit trop de demandes : réessaie plus tard",
                   "The AI provider gets too many requests: try again later");
      if (status >= 500)
        return say(fmt::format("Le fournisseur de l'IA est indisponible (erreur {})", status),
                   fmt::format("The AI provider is unavailable (error {})", status));
      return say(fmt::format("Le fournisseur de l'IA a refusé la demande (erreur {}) : {}", status, detail),
                 fmt::format("The AI provider refused the request (error {}): {}", status, detail));
    }
  }
  // The messages client's own reasons are French; their English forms.
  if (m.starts_with("clé invalide")) return say(m, "Invalid key: it holds a line break");
  if (m.starts_with("réponse coupée")) return say(m, "The answer was cut short (max_tokens)");
  if (m.starts_with("réponse illisible")) return say(m, "The answer could not be read");
  if (m.starts_with("adresse de l'IA")) return say(m, "The AI address is invalid or refused");
  // "imed out" matches both "Timed out" and "timed out".
  if (m.starts_with("stalled") || m.find("imed out") != std::string::npos || m.find("Timeout") != std::string::npos)
    return say("Le fournisseur de l'IA n'a pas répondu à temps",
               fmt::format("The AI provider did not answer in time ({})", m));
  // Anything else comes from the transfer: no connection, no name, a refused or broken link.
  return say("Le fournisseur de l'IA est injoignable : vérifie la connexion",
             fmt::format("The AI provider cannot be reached: {}", m));
}

bool point_visible(const std::map<std::string, std::string>& marks, int64_t now_ms, std::string_view note_id,
                   const store::Point& point) {
  auto it = marks.find(store::point_key(note_id, point.texte));
  if (it == marks.end()) return true;
  if (it->second == "fait") return false;
  // A postponed point comes back at the very millisecond it was put off to. An unreadable number
  // gives no value here, so the point stays visible rather than being lost.
  if (auto until = later_until(it->second)) return now_ms >= *until;
  return true;
}

std::vector<store::Point> collect_visible_points(const std::map<std::string, std::string>& marks, int64_t now_ms,
                                                 std::string_view note_id, const std::vector<store::Point>& points) {
  std::vector<store::Point> out;
  for (const auto& p : points)
    if (point_visible(marks, now_ms, note_id, p)) out.push_back(p);
  return out;
}

// MemoryLayer::refresh looks this up in points_seen, so a point added, hidden or reordered gives
// another key. Only the texts count: a changed date or kind leaves the signature as it was.
std::string panel_signature(std::string_view note_id, const std::vector<store::Point>& visible) {
  std::string joined;
  for (std::size_t i = 0; i < visible.size(); ++i) {
    if (i) joined += '\n';
    joined += visible[i].texte;
  }
  return fmt::format("{}|{}", note_id, secrets::fingerprint(joined));
}

int pulse_level(int64_t ms, int period_ms, int levels) {
  if (period_ms <= 0 || levels < 2) return 0;
  // The double remainder keeps the phase within 0 to period - 1 even for a negative ms, where
  // C++'s % gives a negative result.
  const double t = static_cast<double>(((ms % period_ms) + period_ms) % period_ms) / period_ms;
  const double s = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * t);
  // With 8 levels and a period of 1600, ms 0 gives s = 0.5, and 3.5 rounds away from zero to step
  // 4; ms 400 gives the top step 7, and ms 1200 step 0.
  return std::clamp(static_cast<int>(std::lround(s * (levels - 1))), 0, levels - 1);
}

int ms_to_next_pulse_level(int64_t ms, int period_ms, int levels) {
  // At least 1 even for a zero or negative period, so a timer started with the result does not
  // fire without pause.
  if (period_ms <= 0 || levels < 2) return std::max(1, period_ms);
  const double phase = static_cast<double>(((ms % period_ms) + period_ms) % period_ms);
  // The step can change only where s crosses a half step: where sin(2π t / period) = 2 b - 1,
  // twice a cycle for each b. The first of those ahead at which it has changed.
  std::vector<double> ahead;
  for (int k = 0; k + 1 < levels; ++k) {
    // b is the height halfway between steps k and k + 1, where the rounding in pulse_level
    // switches. The sine reaches it once rising, at a, and once falling, at pi - a.
    const double b = (k + 0.5) / (levels - 1);
    const double a = std::asin(std::clamp(2 * b - 1, -1.0, 1.0));
    for (double angle : {a, std::numbers::pi - a}) {
      // a is negative for the lower half of the steps, so the crossing may start before the cycle;
      // whole periods are added until it is no longer behind the phase.
      double at = angle / (2 * std::numbers::pi) * period_ms;
      while (at < phase) at += period_ms;
      ahead.push_back(at - phase);
    }
  }
  std::sort(ahead.begin(), ahead.end());
  // Each candidate is checked with pulse_level itself, at the rounded-up millisecond and the one
  // after, since a crossing may fall exactly on a half or on the current instant. With 8 levels,
  // period 1600 and ms 0, the crossing at 0 changes nothing; the next, at about 73.8, moves step 4
  // to 5, so the result is 74.
  const int now = pulse_level(ms, period_ms, levels);
  for (double wait : ahead)
    for (int w = std::max(1, static_cast<int>(std::ceil(wait))); w <= static_cast<int>(std::ceil(wait)) + 1; ++w)
      if (pulse_level(ms + w, period_ms, levels) != now) return w;
  return period_ms;
}

std::string stored_mark(std::string_view mark, int64_t now_ms) {
  // The end time is fixed when the mark is made: at now_ms 1000 the text is "plus_tard:10801000",
  // the form later_until reads. Other marks pass unchanged.
  if (mark == "plus_tard") return fmt::format("plus_tard:{}", now_ms + kLaterMs);
  return std::string(mark);
}

std::string kind_label(std::string_view genre, bool english) {
  if (genre == "suivi") return english ? "⏳ Follow-up:" : "⏳ Suivi :";
  if (genre == "a_retenir") return english ? "💡 Keep in mind:" : "💡 À retenir :";
  if (genre == "rendez_vous") return english ? "📌 Appointment:" : "📌 Rendez-vous :";
  // Any genre not listed above, an empty one included, reads as a task.
  return english ? "✅ To do:" : "✅ À faire :";
}
std::string kind_label(std::string_view genre) { return kind_label(genre, i18n::is_english()); }

std::optional<BadgeLook> badge_look(std::string_view due, timeutil::Date today, const timeutil::LocalTime& now,
                                    bool english) {
  auto label = remember::due_label(due, today, english);
  if (!label) return std::nullopt;
  // The label depends on the day alone, while the overdue flag also takes the time, so the look
  // can change within a day.
  return BadgeLook{std::move(*label), remember::is_overdue(due, now)};
}

std::vector<std::vector<const remember::DueItem*>> empty_groups(std::size_t n) {
  return std::vector<std::vector<const remember::DueItem*>>(n);
}

// The order of the tests matters: a finished item goes to Done even when its date has passed, and
// an overdue one goes to Overdue before days are counted, so an item due earlier today need not
// land in Today.
DueGroup due_group(const remember::DueItem& item, timeutil::Date today, const timeutil::LocalTime& now) {
  if (item.done) return DueGroup::Done;
  if (!item.due) return DueGroup::NoDate;
  auto parsed = remember::parse_due(*item.due);
  if (!parsed) return DueGroup::NoDate;
  if (remember::is_overdue(*item.due, now)) return DueGroup::Overdue;
  const int64_t days = timeutil::days_since_epoch(parsed->date) - timeutil::days_since_epoch(today);
  if (days == 0) return DueGroup::Today;
  if (days == 1) return DueGroup::Tomorrow;
  // The week is a sliding one, not a calendar week: 2 to 7 days ahead is ThisWeek, 8 is Later.
  if (days > 7) return DueGroup::Later;
  return DueGroup::ThisWeek;
}

std::vector<std::vector<const remember::DueItem*>> group_due_items(const std::vector<remember::DueItem>& items,
                                                                   timeutil::Date today,
                                                                   const timeutil::LocalTime& now) {
  auto groups = empty_groups(kDueGroups);
  // The lists hold pointers into items, so the vector must outlive them and not be resized
  // meanwhile. The enum value is the index, so kDueGroups must grow with DueGroup.
  for (const auto& item : items) groups[static_cast<std::size_t>(due_group(item, today, now))].push_back(&item);
  return groups;
}

std::string_view due_group_title(DueGroup group, bool english) {
  switch (group) {
    case DueGroup::Overdue: return english ? "Overdue" : "En retard";
    case DueGroup::Today: return english ? "Today" : "Aujourd'hui";
    case DueGroup::Tomorrow: return english ? "Tomorrow" : "Demain";
    case DueGroup::ThisWeek: return english ? "This week" : "Cette semaine";
    case DueGroup::Later: return english ? "Later" : "Plus tard";
    case DueGroup::NoDate: return english ? "No date" : "Sans date";
    case DueGroup::Done: return english ? "Done" : "Fait";
  }
  return "";
}

// group_due_items does not apply this cap; its lists are complete, and cutting them is left to the
// caller.
std::size_t due_group_cap(DueGroup group) { return group == DueGroup::Done ? 30 : 500; }

// Nothing is sorted here: the ids are recent only if the caller's list starts with the newest
// notes. A list shorter than n is returned whole.
std::vector<std::string> recent_note_ids(const std::vector<store::Note>& notes, std::size_t n) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < notes.size() && i < n; ++i) ids.push_back(notes[i].id);
  return ids;
}

}  // namespace ui::ai

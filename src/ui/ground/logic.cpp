/*
 * Holds the window's decisions as plain functions: they read text and numbers, order and count
 * notes, word the messages and choose what is shown. They keep no state between calls; sort_notes
 * changes the list it is given, and the others return a new value. Some build on each other:
 * folder_paths feeds folder_rows, whose rows rail_rows turns into the side list, and task_at
 * serves task_still_there. Values that come from outside are bounded here, with NaN and infinity
 * handled before any rounding.
 */
#include "ui/ground/logic.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/permute.hpp"
#include "store/analysis.hpp"
#include "base/text.hpp"

namespace ui::inline ground {

namespace {

// A whole text read as a decimal floating-point number.
template <class F>
std::optional<F> read_number(std::string_view s) {
  // A leading "+" is part of a decimal number's form; from_chars takes only "-".
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    // Without this test "+-5" would lose its plus and be read as -5.
    if (s.starts_with('-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  F value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // The number must reach the end of the text, so "12px" is refused, as is a value out of the
  // type's range. "inf" and "nan" do parse, and are left to the callers.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

// Splits at the first "x": "800x600" gives 800 and 600, while "800x600x2" fails because "600x2" is
// not a number. Zero, negative and infinite sides pass; window_pixels brings them into range.
std::optional<std::pair<double, double>> parse_size(std::string_view text) {
  auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  auto w = read_number<double>(text.substr(0, x));
  auto h = read_number<double>(text.substr(x + 1));
  if (!w || !h) return std::nullopt;
  return std::pair{*w, *h};
}

std::pair<int, int> window_pixels(std::pair<double, double> size) {
  auto px = [](double v, double fallback) {
    // Must come before the clamp, which lets NaN through to lround, where the result is
    // unspecified. An infinite side takes the default too, not the maximum.
    if (!std::isfinite(v)) v = fallback;
    return static_cast<int>(std::lround(std::clamp(v, 1.0, static_cast<double>(kMaxWindowSide))));
  };
  return {px(size.first, kDefaultWidth), px(size.second, kDefaultHeight)};
}

std::string unreadable_store_text(std::string_view dir, std::string_view cause, bool english) {
  if (english)
    return fmt::format("Moravel cannot read your notes in {}: {}.\nIt writes nothing there while it cannot read them.",
                       dir, cause);
  return fmt::format(
      "Moravel ne peut pas lire tes notes dans {} : {}.\nIl n'y écrit rien tant qu'il ne peut pas les lire.", dir,
      cause);
}

std::optional<float> parse_scrub(std::string_view text) {
  auto v = read_number<float>(text);
  // NaN would pass through the clamp unchanged, so it is refused. Infinity is clamped like other
  // numbers: "inf" gives 1 and "-3" gives 0.
  if (!v || std::isnan(*v)) return std::nullopt;
  return std::clamp(*v, 0.0f, 1.0f);
}

std::string welcome_body(bool english) {
  if (english)
    return "Welcome to Moravel! #welcome\n"
           "\n"
           "What it does on its own:\n"
           "- type # and your hashtags autocomplete\n"
           "- write a list any way you like and it offers to turn it into tasks\n"
           "- paste a screenshot and scribble on it\n"
           "- a password in a note? It asks, then hides it\n"
           "\n"
           "- [ ] Import my Standard Notes (Settings)\n"
           "- [ ] Connect another device with a code\n";
  return "Bienvenue dans Moravel! #bienvenue\n"
         "\n"
         "Ce qu'il fait tout seul :\n"
         "- tape # et tes hashtags se complètent\n"
         "- écris une liste n'importe comment et il propose d'en faire des tâches\n"
         "- colle une capture d'écran et gribouille dessus\n"
         "- un mot de passe dans une note? Il te demande, puis le cache\n"
         "\n"
         "- [ ] Importer mes notes Standard Notes (Réglages)\n"
         "- [ ] Brancher un autre appareil avec un code\n";
}

void sort_notes(std::vector<store::Note>& notes) {
  // The keys are sorted, not the notes: each note then moves about once, in place, and not at
  // all when the list is in order already.
  struct Key {
    bool pinned;
    int64_t modified;
    std::size_t at;
  };
  std::vector<Key> keys;
  keys.reserve(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) keys.push_back({notes[i].pinned, notes[i].modified, i});
  auto before = [](const Key& a, const Key& b) {
    // Pinned notes come first; within each group the latest modified leads.
    if (a.pinned != b.pinned) return a.pinned;
    return a.modified > b.modified;
  };
  if (std::is_sorted(keys.begin(), keys.end(), before)) return;
  // Stable, so notes with the same pin and time keep their present order instead of swapping
  // places from one sort to the next.
  std::stable_sort(keys.begin(), keys.end(), before);
  // from[i] is the present index of the note that belongs at i: unpinned notes modified at 5, 9
  // and 7 give 1, 2, 0.
  std::vector<std::size_t> from;
  from.reserve(keys.size());
  for (const Key& k : keys) from.push_back(k.at);
  base::permute(notes, from);
}

// Gives the folder and its ancestors, outermost first: "a/b/c" yields "a", "a/b" and "a/b/c".
// Empty pieces are skipped, so "/a//b/" yields "a" and "a/b", and an empty folder yields nothing.
std::vector<std::string> folder_paths(std::string_view folder) {
  std::vector<std::string> paths;
  std::string path;
  std::string_view rest = folder;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view piece = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (piece.empty()) continue;
    if (!path.empty()) path += '/';
    path += piece;
    paths.push_back(path);
  }
  return paths;
}

std::vector<FolderRow> folder_rows(const std::vector<store::Note>& notes) {
  // A note counts in its folder and in each ancestor: one in "a/b" adds 1 to "a" and to "a/b". The
  // map's order puts a parent ahead of its subfolders, since a prefix sorts first.
  std::map<std::string, std::size_t> counts;
  for (const auto& note : notes)
    for (auto& path : folder_paths(note.folder)) ++counts[std::move(path)];
  return {counts.begin(), counts.end()};
}

std::pair<std::string, std::string> new_note_fields(const ListFilter& filter) {
  switch (filter.kind) {
    case ListFilter::Kind::Folder: return {filter.text, ""};
    // The two line breaks leave the first line free for writing, with the hashtag below it so that
    // the new note matches the filter it was made under.
    case ListFilter::Kind::Hashtag: return {"", "\n\n#" + filter.text};
    case ListFilter::Kind::None: break;
  }
  return {"", ""};
}

std::string append_task(std::string_view body, std::string_view text) {
  std::string out(body);
  // The task needs a line of its own: "milk" with "eggs" added becomes "milk", a line break, then
  // "- [ ] eggs". No break is put after it, so the next call adds one.
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += "- [ ] ";
  out += text;
  return out;
}

Totals count_totals(const std::vector<store::Note>& notes) {
  Totals t;
  for (const auto& note : notes) {
    t.words += analysis::word_count(note.title) + analysis::word_count(note.body);
    for (const auto& task : analysis::tasks(note.body)) {
      ++t.tasks_total;
      if (task.done) ++t.tasks_done;
    }
  }
  return t;
}

// One frame of a counter moving to its target; the flag says whether another step is needed.
std::pair<double, bool> ease_step(double shown, uint64_t target) {
  const double goal = static_cast<double>(target);
  const double d = goal - shown;
  // Goes straight to the target; the next call then finds no distance left and reports the end.
  if (std::isnan(d)) return {goal, true};
  if (std::fabs(d) < 0.5) return {goal, false};
  const double sign = d > 0 ? 1.0 : -1.0;
  // Covers 12% of the distance plus a fixed 0.4, which keeps the last steps from dwindling: from 0
  // towards 10 the first step lands on 1.6.
  double next = shown + 0.12 * d + 0.4 * sign;
  if ((goal - next) * sign < 0) next = goal;  // overshot: land on the target
  return {next, true};
}

std::string format_count(uint64_t n, bool english) {
  const std::string digits = std::to_string(n);
  const std::string_view sep = english ? "," : "\u202F";
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Digits still to write, this one included. A separator goes in when they make whole groups of
    // three, but not before the first digit: 1234567 gives "1,234,567".
    const std::size_t left = digits.size() - i;
    if (i > 0 && left % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

std::string_view count_noun(uint64_t n, bool english, std::string_view fr_one, std::string_view fr_many,
                            std::string_view en_one, std::string_view en_many) {
  if (english) return n == 1 ? en_one : en_many;
  // French uses the singular for 0 as well as 1, English only for 1.
  return n < 2 ? fr_one : fr_many;
}

uint64_t shown_count(double words_shown) {
  // Written as a negation so that NaN, for which the comparison is false, gives 0 along with
  // negative values.
  if (!(words_shown > 0)) return 0;
  return static_cast<uint64_t>(words_shown);
}

std::optional<double> badge_alpha(double seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds >= 1.8) return std::nullopt;
  // Fades in a straight line from 1 to 0 over 1.8 seconds: 0.5 at 0.9 s. From 1.8 s on there is no
  // badge at all.
  return 1.0 - seconds / 1.8;
}

RowRange visible_rows(std::span<const int> tops, int scroll, int height, int overdraw) {
  // The last top is the end of the list, so fewer than two tops means no rows. The tops must be in
  // ascending order for the bisections below.
  if (tops.size() < 2) return {};
  // 64-bit sums, so a large scroll plus height and overdraw cannot overflow an int.
  const int64_t y0 = int64_t{scroll} - overdraw, y1 = int64_t{scroll} + height + overdraw;
  // Two bisections: the first row that ends inside or below the band, the first that starts below it.
  const auto bottoms = tops.subspan(1), starts = tops.first(tops.size() - 1);
  // A row ends where the next one starts, so the space between belongs to the row above. With tops
  // 0, 24, 58, scroll 30, height 10 and no overdraw, the band is 30 to 40 and the range is [1, 2).
  const auto first = static_cast<std::size_t>(
      std::upper_bound(bottoms.begin(), bottoms.end(), y0, [](int64_t y, int b) { return y < b; }) - bottoms.begin());
  const auto last = static_cast<std::size_t>(
      std::upper_bound(starts.begin(), starts.end(), y1, [](int64_t y, int t) { return y < t; }) - starts.begin());
  return {first, std::max(first, last)};
}

Overlay topmost_overlay(const OverlaysShown& shown) {
  // The order of the tests is the precedence: with a photo and a panel both shown, the photo is
  // the answer.
  if (shown.toast_text) return Overlay::ToastText;
  if (shown.scribble) return Overlay::Scribble;
  if (shown.photo) return Overlay::Photo;
  if (shown.drawer) return Overlay::Drawer;
  if (shown.panel) return Overlay::Panel;
  return Overlay::None;
}

std::pair<int, int> share_status_room(int room, int toast, int sync) {
  room = std::max(room, 0);
  if (toast + sync <= room) return {toast, sync};
  if (toast == 0 || sync == 0) return {std::min(toast, room), std::min(sync, room)};
  // The two want more than the room by now. A text that fits in half keeps its full width and the
  // other takes the rest: in 100, widths 30 and 120 become 30 and 70. When both exceed half they
  // split it, the toast taking the odd pixel.
  const int half = room / 2;
  if (toast <= half) return {toast, room - toast};
  if (sync <= half) return {room - sync, sync};
  return {room - half, half};
}

std::string sync_status_text(bool node_running, bool vault_configured, std::string_view status, bool english) {
  if (!node_running || !vault_configured) return "";
  // At most four pieces cut at single blanks; the fourth is the whole rest.
  std::vector<std::string_view> pieces;
  std::string_view rest = status;
  while (pieces.size() < 3) {
    auto blank = rest.find(' ');
    if (blank == std::string_view::npos) break;
    pieces.push_back(rest.substr(0, blank));
    rest = rest.substr(blank + 1);
  }
  // Added even when empty, so pieces[0] exists for an empty status too.
  pieces.push_back(rest);
  auto piece = [&](std::size_t i, std::string_view fallback) { return i < pieces.size() ? pieces[i] : fallback; };
  if (pieces[0] == "err") {
    // Cut from the whole status after "err ", since the pieces would lose everything past the
    // third blank.
    std::string_view message = status.size() > 4 ? status.substr(4) : std::string_view();
    return std::string(english ? "Sync: " : "Synchro : ") + std::string(message);
  }
  // For example "local 14:05 disk full" gives the time 14:05 and the cause "disk full". The bound
  // on the cut matters for a bare "local", where starting at 6 would throw.
  if (pieces[0] == "local") {
    // "local {HH:MM} {cause}": this device could not write what the round brought.
    std::string_view rest = status.substr(std::min<std::size_t>(status.size(), 6));
    const auto blank = rest.find(' ');
    const std::string time(rest.substr(0, blank));
    const std::string_view cause = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    if (english) return "Sync " + time + ": could not write on this device (" + std::string(cause) + ")";
    return "Synchro " + time + " : écriture impossible sur cet appareil (" + std::string(cause) + ")";
  }
  if (pieces[0] == "ok") {
    // "ok 2 3 14:05" reads as 2 devices reached of 3 tried at 14:05. Missing pieces fall back to 0
    // and an empty time.
    std::string time(piece(3, "")), reached(piece(1, "0")), tried(piece(2, "0"));
    // After the time the node may name pictures it could not send, " unsent {count} {id}", and
    // pictures a peer keeps back as too large to take, " behind {count} {id}".
    std::string unsent;
    if (auto blank = time.find(' '); blank != std::string::npos) {
      std::string_view rest = std::string_view(time).substr(blank + 1);
      time.resize(blank);
      // Takes the word, a count and an id off the front of `rest`, so the next call goes on from
      // there; when the word does not match, `rest` stays as it was. This makes the order count:
      // "unsent" is looked for first, then "behind".
      auto named = [&](std::string_view word) -> std::optional<std::pair<std::string, std::string>> {
        if (!text::starts_with(rest, word)) return std::nullopt;
        rest.remove_prefix(word.size());
        const auto sep = rest.find(' ');
        std::string count(rest.substr(0, sep));
        rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
        const auto end = rest.find(' ');
        // Ids are shortened to 8 characters; when no blank follows, `end` is npos and the bound is
        // still 8.
        std::string id(rest.substr(0, std::min<std::size_t>(end, 8)));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        return std::pair{std::move(count), std::move(id)};
      };
      if (auto u = named("unsent ")) {
        const auto& [count, id] = *u;
        // Past the record limit, or refused by an older device at its own limit: no figure fits both.
        if (count == "1")
          unsent = english ? " · picture " + id + " too large to send" : " · image " + id + " trop grande pour l'envoi";
        else
          unsent = english ? " · " + count + " pictures too large to send"
                           : " · " + count + " images trop grandes pour l'envoi";
      }
      if (auto b = named("behind ")) {
        const auto& [count, id] = *b;
        if (count == "1")
          unsent += english ? " · picture " + id + " not received: too large (256 MiB limit)"
                            : " · image " + id + " non reçue : trop grande (limite 256 Mio)";
        else
          unsent += english ? " · " + count + " pictures not received: too large (256 MiB limit)"
                            : " · " + count + " images non reçues : trop grandes (limite 256 Mio)";
      }
    }
    if (english) return "Synced " + time + " · " + reached + "/" + tried + " device(s)" + unsent;
    return "Synchro " + time + " · " + reached + "/" + tried + " appareil(s)" + unsent;
  }
  // Reached by an empty status and by any first word other than the three above.
  return english ? "Sync: looking for your devices…" : "Synchro : cherche tes appareils…";
}

std::vector<RailRow> rail_rows(const std::vector<FolderRow>& folders, const std::vector<TagCount>& tags, View view,
                               const ListFilter& filter, bool english) {
  std::vector<RailRow> rows;
  if (!folders.empty()) {
    rows.push_back({RailRow::Kind::Heading, "", text::to_upper(english ? "Folders" : "Dossiers")});
    for (std::size_t i = 0; i < folders.size(); ++i) {
      const auto& [path, count] = folders[i];
      RailRow row;
      row.kind = RailRow::Kind::Folder;
      row.id = "dossier-" + std::to_string(i);
      auto slash = path.rfind('/');
      row.label = slash == std::string::npos ? path : path.substr(slash + 1);
      row.value = path;
      row.count = count;
      // A folder is highlighted only in the notes view, even if the filter still names it
      // elsewhere.
      row.selected = view == View::Notes && filter == ListFilter::folder(path);
      // 14 px for each level below the first: "a" stands at 10 and "a/b/c" at 38.
      row.indent = 10 + 14 * static_cast<int>(std::count(path.begin(), path.end(), '/'));
      rows.push_back(std::move(row));
    }
  }
  if (!tags.empty()) {
    rows.push_back({RailRow::Kind::Heading, "", text::to_upper("Hashtags")});
    // Only the first kMaxRailTags are shown, so the order of `tags` decides which ones are left
    // out.
    for (std::size_t i = 0; i < tags.size() && i < kMaxRailTags; ++i) {
      RailRow row;
      row.kind = RailRow::Kind::Tag;
      row.id = "tag-" + std::to_string(i);
      row.label = tags[i].first;
      row.value = tags[i].first;
      row.count = tags[i].second;
      row.selected = view == View::Notes && filter == ListFilter::hashtag(tags[i].first);
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

std::size_t photo_count(const std::map<std::string, std::vector<store::ImageInfo>>& images_by_note,
                        const std::function<bool(std::string_view note_id)>& live) {
  std::size_t count = 0;
  for (const auto& [note_id, images] : images_by_note)
    if (live(note_id)) count += images.size();
  return count;
}

bool picture_path(std::string_view path) {
  auto slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The dot is looked for in the last piece of the path, so a folder named "a.png" does not make a
  // picture of the file "a.png/notes".
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext(name.substr(dot + 1));
  // The cast to unsigned char is needed because tolower is undefined for the negative values that
  // non-ASCII bytes can have as char.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "gif" || ext == "webp";
}

std::string complete_all_tasks(std::string_view text) {
  std::string out(text);
  // The tasks are read once from the original text while the edits pile up in `out`, so the line
  // numbers hold only as long as set_task neither adds nor removes lines.
  for (const auto& t : analysis::tasks(text))
    if (!t.done) out = analysis::set_task(out, t.line, analysis::TaskState::Done);
  return out;
}

std::string mark_all_toast(std::size_t ticked, bool english) {
  if (ticked == 0)
    return english ? "Every task of this note was done already" : "Les tâches de cette note étaient déjà faites";
  return fmt::format("{} {}", ticked,
                     count_noun(ticked, english, "tâche faite", "tâches faites", "task done", "tasks done"));
}

std::optional<analysis::Task> task_at(std::string_view text, std::size_t line) {
  for (auto& t : analysis::tasks(text)) {
    if (t.line == line) return std::move(t);
    // Relies on the tasks coming in line order: once past the line, none further on can match.
    if (t.line > line) break;
  }
  return std::nullopt;
}

// Tells whether the task drawn earlier is still on that line. A note edited since may have another
// task there, or the same one with its box changed, and both give false.
bool task_still_there(std::string_view text, std::size_t line, const analysis::Task& drawn) {
  auto now = task_at(text, line);
  return now && now->text == drawn.text && now->done == drawn.done;
}

std::string restore_toast(const Status& result, bool english) {
  // A Status tests true on success; the error is read only on the failure path, where its message
  // ends the sentence.
  if (result) return std::string(i18n::pick(english, "Note restaurée", "Note restored"));
  return fmt::format("{}{}", i18n::pick(english, "Note non restaurée : ", "Note not restored: "),
                     result.error().message());
}

}  // namespace ui::inline ground

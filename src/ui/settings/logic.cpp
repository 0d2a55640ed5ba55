/*
 * Builds the texts of the settings page from plain values: toasts, hints, placeholders, the export
 * file name and its folder. The functions keep no state and touch no widget, and the language
 * comes in as the `english` flag. Most choose between two phrases or fall back on an error's
 * message. The import toast takes more work: import_toast shares a small budget of messages among
 * the reports, import_lines spends each share, and join_dots makes one line of the result.
 */
#include "ui/settings/logic.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "store/i18n.hpp"
#include "remember/remember.hpp"

namespace ui::settings {

std::string link_command(std::string_view exe_path) { return fmt::format("{} mcp", exe_path); }

std::string key_hint(bool has_key, bool english) {
  if (!has_key)
    return std::string(i18n::pick(english, "Aucune clé : la détection des dates dans les tâches marche quand même.",
                                  "No key: dates in tasks are still detected."));
  return fmt::format("{}{}", i18n::pick(english, "Clé enregistrée · modèle ", "Key saved · model "), remember::MODEL);
}

std::string key_save_toast(bool removing, const Status& result, bool english) {
  // A Status tests true on success, so error() is read only on the failure path below.
  if (result)
    return std::string(removing ? i18n::pick(english, "Clé retirée", "Key removed")
                                : i18n::pick(english, "Clé enregistrée", "Key saved"));
  std::string_view what = removing ? i18n::pick(english, "Clé non retirée : ", "Key not removed: ")
                                   : i18n::pick(english, "Clé non enregistrée : ", "Key not saved: ");
  return fmt::format("{}{}", what, result.error().message());
}

std::string export_file_name(timeutil::Date today) {
  return fmt::format("moravel-{}.zip", timeutil::format_date(today));
}

std::string export_folder(std::string_view downloads, std::string_view home) {
  // An empty view stands for an unknown folder. With both empty the result is an empty string,
  // which the caller must accept.
  if (!downloads.empty()) return std::string(downloads);
  return std::string(home);
}

std::string export_toast(const Result<std::size_t>& result, std::string_view path, bool english) {
  // The error's message is shown as it stands, whatever the language flag says.
  if (!result) return result.error().message();
  if (english) return fmt::format("{} note(s) exported: {}", *result, path);
  return fmt::format("{} note(s) exportée(s) : {}", *result, path);
}

std::vector<std::string> import_lines(const Result<import::ImportReport>& result, bool english,
                                      std::size_t most_messages) {
  // A failed path always gives exactly one line, even when `most_messages` is 0.
  if (!result) return {result.error().message()};
  const import::ImportReport& report = *result;
  std::string sources;
  for (const auto& s : report.sources) sources += (sources.empty() ? "" : ", ") + s;
  std::vector<std::string> lines;
  if (english)
    lines.push_back(fmt::format("{}: {} created, {} updated", sources, report.created, report.updated));
  else
    lines.push_back(fmt::format("{} : {} créées, {} mises à jour", sources, report.created, report.updated));
  // Files that stopped early come first among the messages shown: the notes after the place
  // they name are missing. The lines keep the report's order.
  std::vector<bool> shown(report.messages.size(), false);
  // Counts the messages that may still be marked. With messages A, B, C, D, stopped = {2} and a
  // limit of 2, the first pass marks C, the second marks A, and the lines come out as A, C.
  std::size_t left = most_messages;
  // The bounds test keeps a wrong index from reaching `shown`, and the test for an earlier mark
  // keeps a repeated index from using up the budget twice.
  for (std::size_t i : report.stopped)
    if (left > 0 && i < shown.size() && !shown[i]) shown[i] = true, --left;
  // What is left of the budget goes to the earliest messages not yet marked.
  for (std::size_t i = 0; i < shown.size() && left > 0; ++i)
    if (!shown[i]) shown[i] = true, --left;
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (shown[i]) lines.push_back(report.messages[i]);
  return lines;
}

std::string import_toast(const std::vector<Result<import::ImportReport>>& results, bool english) {
  // Three messages in all, the files that stopped early before any other, whichever path they
  // come from.
  constexpr std::size_t most = 3;
  // Stops are counted over all reports before anything is shared out; otherwise ordinary messages
  // of an early report could take the room of a later report's stop.
  std::size_t stops = 0;
  for (const auto& result : results)
    if (result) stops += result->stopped.size();
  std::size_t stops_left = std::min(stops, most);
  std::size_t others_left = most - stops_left;
  std::vector<std::string> lines;
  for (const auto& result : results) {
    // A failed path keeps a share of 0: its error line comes out of import_lines anyway and does
    // not count towards the three.
    std::size_t s = 0, o = 0;
    if (result) {
      s = std::min(result->stopped.size(), stops_left);
      // The subtraction is unsigned, so it relies on a report having no more stops than messages.
      o = std::min(result->messages.size() - result->stopped.size(), others_left);
      stops_left -= s;
      others_left -= o;
    }
    // import_lines marks stops first, so one sum is enough to carry both shares. Take two reports
    // of 5 and 4 messages with one stop each: stops_left is 2 and others_left 1, so the first
    // shows 1 + 1 messages and the second 1 + 0.
    auto more = import_lines(result, english, s + o);
    lines.insert(lines.end(), more.begin(), more.end());
  }
  return join_dots(lines);
}

std::string join_dots(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += " · ";
    out += lines[i];
  }
  return out;
}

std::string paired_line(const std::vector<std::string>& peers, bool english) {
  std::string joined;
  for (const auto& p : peers) joined += (joined.empty() ? "" : ", ") + p;
  // The joined text is tested, not the list, so a list holding only empty names also reads as
  // having no peers.
  if (joined.empty())
    return std::string(i18n::pick(english, "Jumelé · sur le même Wi-Fi seulement", "Paired · same Wi-Fi only"));
  return fmt::format("{}{}", i18n::pick(english, "Jumelé au serveur ", "Paired with the server "), joined);
}

std::optional<std::string> pairing_address(std::string_view typed) {
  std::string_view address = text::trim(typed);
  if (address.empty()) return std::nullopt;
  // Returns a copy, because `address` is only a view into the caller's text.
  return std::string(address);
}

std::string paired_toast(const Status& result, bool english) {
  if (!result) return result.error().message();
  return std::string(i18n::pick(english, "Jumelé : synchro en cours", "Paired: syncing"));
}

std::string server_placeholder(bool english) {
  return std::string(i18n::pick(english, "ex. maison.tailnet-1234.ts.net", "e.g. home.tailnet-1234.ts.net"));
}

std::string code_placeholder(bool english) {
  return std::string(i18n::pick(english, "Code à 6 chiffres", "6-digit code"));
}

std::string sync_now_toast(bool node_running, bool english) {
  if (node_running) return std::string(i18n::pick(english, "Synchro lancée", "Sync started"));
  return std::string(i18n::pick(english, "La synchro ne tourne pas", "Sync is not running"));
}

}  // namespace ui::settings

#pragma once
// What the settings page shows and decides, without Qt: the MCP command, the key hint, the sync
// section's lines, the export file name and folder, and the toasts of the page's jobs (key save,
// export, import, pairing). The widgets only draw what these functions return.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/timeutil.hpp"
#include "import/import.hpp"

namespace ui::settings {

inline constexpr const char* kVersionLine = "Moravel 0.1.0";

// The command that runs the MCP server: "{exe} mcp" (" mcp" when the path is unknown).
std::string link_command(std::string_view exe_path);
// "Aucune clé : …" / "No key: …" without a key, else "Clé enregistrée · modèle {model}".
std::string key_hint(bool has_key, bool english);
// The toast after a key save: "Clé enregistrée" / "Key saved" or "Clé retirée" / "Key removed"
// when the write succeeded, else what failed with the error's message.
std::string key_save_toast(bool removing, const Status& result, bool english);

// The suggested archive name: "moravel-YYYY-MM-DD.zip" of the local date.
std::string export_file_name(timeutil::Date today);
// The save dialog's starting folder: the downloads folder, else the home folder, else empty.
std::string export_folder(std::string_view downloads, std::string_view home);
// "{n} note(s) exportée(s) : {path}" / "{n} note(s) exported: {path}", or the error's message.
std::string export_toast(const Result<std::size_t>& result, std::string_view path, bool english);
// One imported path as toast lines: its error's message, or "{sources} : {c} créées, {u} mises à
// jour" / "{sources}: {c} created, {u} updated" followed by at most `most_messages` of the
// report's messages, in its order: those of files that stopped early first, then the first others.
std::vector<std::string> import_lines(const Result<import::ImportReport>& result, bool english,
                                      std::size_t most_messages = SIZE_MAX);
// The toast of an import: the lines of each path in order, joined with " · ", holding only three
// of all the reports' messages (a large import has hundreds): those of files that stopped early
// first, then the first of the others.
std::string import_toast(const std::vector<Result<import::ImportReport>>& results, bool english);
// The lines joined with " · ".
std::string join_dots(const std::vector<std::string>& lines);

// ---- Sync section

// "Jumelé au serveur {peers}" / "Paired with the server {peers}" with the peers joined by ", ",
// or "Jumelé · sur le même Wi-Fi seulement" / "Paired · same Wi-Fi only" without peers.
std::string paired_line(const std::vector<std::string>& peers, bool english);
// The server address of a pairing: the whole typed text trimmed of Unicode white space; none
// when that leaves nothing.
std::optional<std::string> pairing_address(std::string_view typed);
// The toast once a pairing ended: "Jumelé : synchro en cours" / "Paired: syncing", or the error's
// own message.
std::string paired_toast(const Status& result, bool english);
// The placeholders of the pairing fields, in the language shown: an example server address, and
// "Code à 6 chiffres" / "6-digit code".
std::string server_placeholder(bool english);
std::string code_placeholder(bool english);
// The toast of "Sync now": "Synchro lancée" / "Sync started" when a node runs, else
// "La synchro ne tourne pas" / "Sync is not running".
std::string sync_now_toast(bool node_running, bool english);

}  // namespace ui::settings

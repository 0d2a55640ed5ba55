#pragma once
// Registration of this program's MCP server ("moravel", command: this executable, args ["mcp"])
// with Claude Desktop (its configuration file) and Claude Code (its `claude` command-line tool).
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace mcp::claude_link {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// How long one run of the `claude` tool may take before it is killed.
inline constexpr std::chrono::seconds kCliTimeout{60};

// $XDG_CONFIG_HOME/Claude/claude_desktop_config.json (an absolute XDG_CONFIG_HOME only), else
// ~/.config/Claude/claude_desktop_config.json; none when neither folder is known.
std::optional<fs::path> desktop_config_path();
// ~/.claude.json; none without a home folder.
std::optional<fs::path> code_config_path();
// The running executable's path as text (invalid UTF-8 replaced by U+FFFD); an error when the
// system does not tell it.
Result<std::string> exe_path();
// A configuration file's JSON; a missing, unreadable, non-UTF-8 or non-JSON file is an empty object.
Json read_json(const fs::path& path);
// True when config["mcpServers"]["moravel"]["command"] is the string exe.
bool is_linked(const Json& config, std::string_view exe);

// Writes the entry into the Claude Desktop file (atomically, keeping its mode and every other
// member): true when linked or already linked, false when the "Claude" folder does not exist.
// Fails with "no config dir", the executable-path error, the write error, or, leaving the file
// untouched, when the file exists but is not a JSON object.
Result<bool> link_desktop();
// Registers the server with `claude mcp add --scope user` (after a "remove" whose outcome is
// ignored), unless ~/.claude.json already names this executable. Fails with "claude CLI not
// found", the failure to start the tool, a timeout, or the tool's trimmed error output.
Result<bool> link_code();
// Both links, Desktop first, as two status lines in the interface language; never fails.
std::vector<std::string> link_all();
// (Claude Desktop linked, Claude Code linked), reading the files only; both false without an
// executable path.
std::pair<bool, bool> status();

// The folders searched for `claude` after PATH: ~/.local/bin, ~/.claude/local, then
// /opt/homebrew/bin and /usr/local/bin.
std::vector<fs::path> fallback_dirs();
// The `claude` executable: the first in an absolute PATH entry, else in fallback_dirs(); none
// when there is none.
std::optional<fs::path> find_cli();

}  // namespace mcp::claude_link

#include "mcp/claude_link.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "base/fsutil.hpp"
#include "store/i18n.hpp"
#include "mcp/mcp.hpp"
#include "platform/process.hpp"
#include "base/text.hpp"

namespace mcp::claude_link {

namespace {

constexpr const char* kServer = "moravel";

// The file's JSON, or none when it is not one JSON value with white space around it.
std::optional<Json> parse_json(std::string_view bytes) {
  if (!text::valid_utf8(bytes)) return std::nullopt;
  return mcp::parse_line(bytes);
}

// The outermost message followed by its causes: "reading {path}" alone does not say what is wrong
// with the file ("… : Is a directory").
std::string with_cause(const Error& e) {
  std::string out;
  for (const auto& m : e.chain()) {
    if (!out.empty()) out += i18n::tr(" : ", ": ");
    out += m;
  }
  return out;
}

Json entry(const std::string& exe) {
  Json e = Json::object();
  e["command"] = exe;
  e["args"] = Json::array({"mcp"});
  return e;
}

bool is_executable_file(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The existing Desktop configuration as an object, or an error that keeps the file untouched.
Result<Json> read_desktop_config(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return Json::object();
  TRY(bytes, fsutil::read_file(path));
  const std::string name = path.filename().string();
  if (text::trim_ascii(bytes).empty()) return Json::object();
  auto parsed = parse_json(bytes);
  if (!parsed) return failf("{} is not valid JSON; left unchanged", name);
  if (parsed->is_null()) return Json::object();
  if (!parsed->is_object()) return failf("{} is not a JSON object; left unchanged", name);
  return std::move(*parsed);
}

// Where the file at `path` really lies: the target of a symbolic link (a configuration kept in a
// dotfiles repository), followed link after link, relative targets taken from the link's folder;
// `path` itself when it is no link. A loop of links gives an error.
Result<fs::path> resolve_links(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return failf("reading the link {}: {}", path.string(), ec.message());
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return failf("{}: too many levels of symbolic links", path.string());
}

}  // namespace

std::optional<fs::path> desktop_config_path() {
  fs::path base;
  if (auto xdg = fsutil::env("XDG_CONFIG_HOME"); xdg && xdg->front() == '/')
    base = *xdg;
  else if (auto home = fsutil::home_dir())
    base = *home / ".config";
  else
    return std::nullopt;
  return base / "Claude" / "claude_desktop_config.json";
}

std::optional<fs::path> code_config_path() {
  auto home = fsutil::home_dir();
  if (!home) return std::nullopt;
  return *home / ".claude.json";
}

Result<std::string> exe_path() {
  auto exe = fsutil::current_exe();
  if (!exe) return fail("cannot find the path of this program");
  return text::sanitize_utf8(exe->string());
}

Json read_json(const fs::path& path) {
  auto bytes = fsutil::read_file(path);
  if (!bytes) return Json::object();
  auto parsed = parse_json(*bytes);
  return parsed ? std::move(*parsed) : Json::object();
}

bool is_linked(const Json& config, std::string_view exe) {
  if (!config.is_object()) return false;
  auto servers = config.find("mcpServers");
  if (servers == config.end() || !servers->is_object()) return false;
  auto server = servers->find(kServer);
  if (server == servers->end() || !server->is_object()) return false;
  auto command = server->find("command");
  return command != server->end() && command->is_string() && command->get<std::string>() == exe;
}

Result<bool> link_desktop() {
  auto path = desktop_config_path();
  if (!path) return fail("no config dir");
  std::error_code ec;
  if (!fs::is_directory(path->parent_path(), ec)) return false;
  TRY(exe, exe_path());
  TRY(config, read_desktop_config(*path));
  if (is_linked(config, exe)) return true;
  auto servers = config.find("mcpServers");
  if (servers == config.end() || !servers->is_object()) config["mcpServers"] = Json::object();
  config["mcpServers"][kServer] = entry(exe);
  const std::string bytes = config.dump(2, ' ', false, Json::error_handler_t::replace);
  // A configuration that is a symbolic link (read through it above) is written where the link
  // points, so the link stays. The sibling "claude_desktop_config.json.moravel-tmp" of that file
  // is renamed over it once written.
  TRY(file, resolve_links(*path));
  fs::path tmp = file;
  tmp.replace_extension(".json.moravel-tmp");
  TRYV(fsutil::write_file_atomic_via(file, tmp, bytes, 0600, /*keep_mode=*/true));
  return true;
}

Result<bool> link_code() {
  TRY(exe, exe_path());
  if (auto cfg = code_config_path(); cfg && is_linked(read_json(*cfg), exe)) return true;
  auto cli = find_cli();
  if (!cli) return fail("claude CLI not found");
  const std::string tool = cli->string();
  // An earlier registration under the same name would make "add" fail; its outcome is irrelevant.
  (void)process::run({tool, "mcp", "remove", "--scope", "user", kServer}, kCliTimeout);
  TRY(out, process::run({tool, "mcp", "add", "--scope", "user", kServer, "--", exe, "mcp"}, kCliTimeout));
  if (out.timed_out) return failf("claude CLI did not answer within {} s", kCliTimeout.count());
  if (out.status != 0) {
    std::string err(text::trim(text::sanitize_utf8(out.err)));
    if (err.empty())
      err = out.status < 0 ? std::string("claude CLI ended by a signal")
                           : fmt::format("claude CLI exited with status {}", out.status);
    return fail(std::move(err));
  }
  return true;
}

std::vector<std::string> link_all() {
  std::vector<std::string> lines;
  auto desktop = link_desktop();
  if (!desktop)
    lines.push_back(
        fmt::format("{}{}", i18n::tr("Claude Desktop : ", "Claude Desktop: "), with_cause(desktop.error())));
  else if (*desktop)
    lines.emplace_back(i18n::tr("Claude Desktop : branch\u00e9", "Claude Desktop: connected"));
  else
    lines.emplace_back(i18n::tr("Claude Desktop : pas install\u00e9", "Claude Desktop: not installed"));
  auto code = link_code();
  if (!code)
    lines.push_back(fmt::format("{}{}", i18n::tr("Claude Code : ", "Claude Code: "), code.error().message()));
  else
    lines.emplace_back(i18n::tr("Claude Code : branch\u00e9", "Claude Code: connected"));
  return lines;
}

std::pair<bool, bool> status() {
  auto exe = exe_path();
  if (!exe) return {false, false};
  auto desktop = desktop_config_path();
  auto code = code_config_path();
  return {desktop && is_linked(read_json(*desktop), *exe), code && is_linked(read_json(*code), *exe)};
}

std::vector<fs::path> fallback_dirs() {
  std::vector<fs::path> dirs;
  if (auto home = fsutil::home_dir()) {
    dirs.push_back(*home / ".local" / "bin");
    dirs.push_back(*home / ".claude" / "local");
  }
  dirs.emplace_back("/opt/homebrew/bin");
  dirs.emplace_back("/usr/local/bin");
  return dirs;
}

std::optional<fs::path> find_cli() {
  if (auto in_path = process::find_in_path("claude")) return fs::path(*in_path);
  for (const auto& dir : fallback_dirs()) {
    // A relative home would make the answer depend on the working folder.
    if (!dir.is_absolute()) continue;
    fs::path candidate = dir / "claude";
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace mcp::claude_link

/*
 * Returns the machine to the client role by driving the user's systemd through time-limited child
 * processes, refuses the server role, and finds the machine's name by trying tailscale before the
 * hostname file.
 */
#include "sync/server_mode.hpp"

#include <chrono>
#include <filesystem>

#include "base/fsutil.hpp"
#include "base/json.hpp"
#include "platform/process.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"
#include "base/text.hpp"

namespace synchro::server_mode {

namespace {
// Outside tools get a deadline, so a hung service manager cannot hang the command.
constexpr std::chrono::seconds TOOL_DEADLINE{20};
}  // namespace

Result<std::string> systemctl_user(const std::vector<std::string>& words) {
  std::vector<std::string> argv{"systemctl", "--user"};
  argv.insert(argv.end(), words.begin(), words.end());
  auto out = process::run(argv, TOOL_DEADLINE);
  if (!out) return std::unexpected(std::move(out).error().context("systemctl"));
  return std::string(text::trim(text::sanitize_utf8(out->out)));
}

// The service is disabled while its unit file still exists, since systemctl reads that file to
// find the links to drop; the reload follows the deletion so that systemd forgets the unit.
Status become_client(store::Store& store) {
  (void)process::run({"systemctl", "--user", "disable", "--now", UNIT}, TOOL_DEADLINE);
  std::filesystem::path units;
  if (auto xdg = fsutil::env("XDG_CONFIG_HOME"))
    units = std::filesystem::path(*xdg) / "systemd" / "user";
  else if (auto home = fsutil::env("HOME"))
    units = std::filesystem::path(*home) / ".config" / "systemd" / "user";
  // With neither variable set, the removal would otherwise target a name relative to the working
  // directory.
  if (!units.empty()) {
    std::error_code ec;
    // This overload reports through ec instead of throwing; an absent file is no error.
    std::filesystem::remove(units / UNIT, ec);
  }
  (void)systemctl_user({"daemon-reload"});
  return store.set_meta(store::settings::SYNC_MODE, "client");
}

Status become_server() {
  return fail(
      "cette version n'a pas de rôle serveur : relie tes appareils avec « moravel code » et « moravel rejoindre » / "
      "this build has no server role: link your devices with « moravel code » and « moravel rejoindre »");
}

std::string address() {
  if (auto out = process::run({"tailscale", "status", "--json"}, TOOL_DEADLINE)) {
    if (auto v = json::parse(out->out); v && v->is_object()) {
      if (const json::Value* self = v->find("Self"); self && self->is_object()) {
        if (const json::Value* dns = self->find("DNSName"); dns && dns->is_string()) {
          // A view into the parsed document, hence the copy on return. "laptop.tail." gives
          // "laptop.tail"; dots alone leave it empty, and the hostname is used.
          std::string_view name = dns->string;
          while (!name.empty() && name.back() == '.') name.remove_suffix(1);
          if (!name.empty()) return std::string(name);
        }
      }
    }
  }
  if (auto host = fsutil::read_file("/etc/hostname")) return std::string(text::trim(*host));
  return {};
}

}  // namespace synchro::server_mode

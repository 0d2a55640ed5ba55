#pragma once
// The machine's sync role: a client (the normal case) or an always-on server run as a user
// service. Only the way back to the client role is available in this program.
#include <string>
#include <vector>

#include "base/error.hpp"

namespace store {
class Store;
}

namespace synchro::server_mode {

inline constexpr const char* UNIT = "moravel-serveur.service";

// Stops and disables the server's user service, deletes its unit file and reloads the user
// service manager (each step best effort), then stores "client" under "sync_mode". Fails only
// when that setting cannot be written.
Status become_client(store::Store& store);
// Always fails: this build has no server role. The message says so and how devices are linked
// instead (the vault code of "moravel code", typed into "moravel rejoindre").
Status become_server();
// The name other devices reach this machine by: the DNS name the tailscale tool reports for it
// (trailing dots removed), else the trimmed content of /etc/hostname, else empty. Never fails.
std::string address();
// Runs "systemctl --user" with the words and returns its trimmed standard output (invalid UTF-8
// replaced); the exit status is not examined. Error (context "systemctl") when it cannot start.
Result<std::string> systemctl_user(const std::vector<std::string>& words);

}  // namespace synchro::server_mode

#pragma once
// The settings sync keeps for a device (its vault, its typed-in peers and its device id), and
// the forms of a peer's address.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "sync/vault.hpp"

namespace store {
class Store;
}

namespace synchro {

// The configured vault (keychain item, else the former setting "sync_code"); none when missing,
// empty or not a valid code.
std::optional<Vault> current(store::Store& store);
// Stores the vault's code as this device's vault, replacing any earlier one.
Status join(store::Store& store, const Vault& vault);
// Moves a code left by an earlier version under "sync_code" into the keychain (unless the keychain
// already holds one, which is the code read) and empties the setting; nothing changes when the
// keychain cannot store it or the row holds no code.
Status move_former_code(store::Store& store);
// Forgets the vault: removes the keychain item and empties "sync_code".
Status leave(store::Store& store);
// "sync_peers" split at ",", spaces and line feeds, trimmed, empties dropped, in stored order.
std::vector<std::string> manual_peers(store::Store& store);
// Stores the addresses joined with "," (unchanged) under "sync_peers".
Status set_manual_peers(store::Store& store, const std::vector<std::string>& peers);
// This device's 12-hex-digit id, made and stored on first use; never fails.
std::string device_id(store::Store& store);

// "{device}@{host}:{port}": the settings key of one device reached at one address.
std::string peer_key(std::string_view device, std::string_view address);
// "http://host:port" for an address as typed: trimmed, trailing "/" and one leading "http://"
// removed, port 47910 unless the text ends in ":digits".
std::string peer_base_url(std::string_view address);

}  // namespace synchro

// The settings sync keeps for a device (its vault, its typed-in peers and its device id), and
// the forms of a peer's address.
#include "base/ids.hpp"
#include "platform/keychain.hpp"
#include "store/settings.hpp"
#include "store/store.hpp"
#include "sync/peers.hpp"
#include "sync/server.hpp"
#include "base/text.hpp"

namespace synchro {

std::optional<Vault> current(store::Store& store) {
  std::optional<std::string> code = keychain::get(store.dir(), keychain::VAULT_CODE);
  if (!code || code->empty()) code = store.meta(store::settings::FORMER_VAULT_CODE);
  if (!code || code->empty()) return std::nullopt;
  auto vault = Vault::parse(*code);
  if (!vault) return std::nullopt;
  return *vault;
}

Status join(store::Store& store, const Vault& vault) {
  TRYV(keychain::set(store.dir(), keychain::VAULT_CODE, vault.code()));
  // Once the keychain holds the code, a code left in the settings table is not kept in the clear.
  if (auto former = store.meta(store::settings::FORMER_VAULT_CODE); former && !former->empty())
    (void)store.set_meta(store::settings::FORMER_VAULT_CODE, "");
  return {};
}

Status move_former_code(store::Store& store) {
  auto former = store.meta(store::settings::FORMER_VAULT_CODE);
  if (!former || former->empty()) return {};
  // The keychain's code is the one read when there is one; otherwise a code that parses moves
  // there before the row is cleared. A row that holds no code is left as it is.
  auto held = keychain::get(store.dir(), keychain::VAULT_CODE);
  if (!held || held->empty()) {
    auto vault = Vault::parse(*former);
    if (!vault) return {};
    TRYV(keychain::set(store.dir(), keychain::VAULT_CODE, vault->code()));
  }
  return store.set_meta(store::settings::FORMER_VAULT_CODE, "");
}

Status leave(store::Store& store) {
  // Both places are cleared even when the first fails, so no stale code keeps the vault alive.
  auto removed = keychain::remove(store.dir(), keychain::VAULT_CODE);
  auto cleared = store.set_meta(store::settings::FORMER_VAULT_CODE, "");
  if (!removed) return removed;
  return cleared;
}

std::vector<std::string> manual_peers(store::Store& store) {
  std::vector<std::string> out;
  auto stored = store.meta(store::settings::SYNC_PEERS);
  if (!stored) return out;
  std::string_view rest = *stored;
  while (true) {
    std::size_t cut = rest.find_first_of(", \n");
    std::string_view piece = rest.substr(0, cut);
    piece = text::trim(piece);
    if (!piece.empty()) out.emplace_back(piece);
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return out;
}

Status set_manual_peers(store::Store& store, const std::vector<std::string>& peers) {
  std::string joined;
  for (std::size_t i = 0; i < peers.size(); ++i) {
    if (i) joined += ',';
    joined += peers[i];
  }
  return store.set_meta(store::settings::SYNC_PEERS, joined);
}

std::string device_id(store::Store& store) {
  if (auto id = store.meta(store::settings::DEVICE_ID); id && !id->empty()) return *id;
  std::string id;
  for (char c : ids::new_uuid()) {
    if (c == '-') continue;
    id += c;
    if (id.size() == 12) break;
  }
  (void)store.set_meta(store::settings::DEVICE_ID, id);
  return id;
}

std::string peer_base_url(std::string_view address) {
  std::string_view t = text::trim(address);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  if (text::starts_with(t, "http://")) t.remove_prefix(7);
  const std::size_t colon = t.rfind(':');
  if (colon != std::string_view::npos && colon + 1 < t.size() &&
      std::all_of(t.begin() + colon + 1, t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return fmt::format("http://{}", t);
  return fmt::format("http://{}:{}", t, HTTP_FIRST_PORT);
}

std::string peer_key(std::string_view device, std::string_view address) {
  std::string base = peer_base_url(address);
  return fmt::format("{}@{}", device, std::string_view(base).substr(7));
}

}  // namespace synchro

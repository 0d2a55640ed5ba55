#pragma once
// The keys of the settings table ("meta"). Each owner reads and writes its own keys; the store only
// keeps them. The strings are what users' files hold: never change one.
#include <string>
#include <string_view>

namespace store::settings {

// ---- the store ----
inline constexpr std::string_view REV = "rev";                        // last revision given out, decimal
inline constexpr std::string_view NOTES_TEXT_REV = "notes_text_rev";  // revision the word index has read to

// ---- the interface ----
inline constexpr std::string_view LANG = "lang";                    // "auto", "fr" or "en"
inline constexpr std::string_view ICON = "icone";                   // "sombre" or "blanche"
inline constexpr std::string_view CLAUDE_LINKED = "claude_linked";  // "1" once the first-start link ran

// ---- values found here only in files written before the keychain held them ----
inline constexpr std::string_view FORMER_AI_KEY = "claude_api_key";
inline constexpr std::string_view FORMER_VAULT_CODE = "sync_code";

// ---- sync ----
inline constexpr std::string_view SYNC_PEERS = "sync_peers";  // typed-in peer addresses, comma-separated
inline constexpr std::string_view DEVICE_ID = "device_id";    // 12 lower-case hexadecimal characters
inline constexpr std::string_view SYNC_MODE = "sync_mode";    // "client" after leaving the server role
inline constexpr std::string_view PAIR_CODE = "pair_code";    // the open pairing offer's code
inline constexpr std::string_view PAIR_UNTIL = "pair_until";  // its end, UTC milliseconds
inline constexpr std::string_view PAIR_TRIES = "pair_tries";  // wrong codes typed against it

// Keys kept for each peer, named by per_peer(PREFIX, peer). The marks of an exchange name the peer
// by device and address ("{device}@{host}:{port}"), so that what a false device at another address
// says moves no mark of the true one; the addresses a device proved itself at name the device alone.
inline constexpr std::string_view SYNC_CURSOR = "sync_cursor:";      // highest revision received from it
inline constexpr std::string_view SYNC_PUSHED = "sync_pushed:";      // highest own revision pushed to it
inline constexpr std::string_view SYNC_UNSENT = "sync_unsent:";      // own changes it could not be sent
inline constexpr std::string_view SYNC_REFUSED = "sync_refused:";    // of those, the ones it refused
inline constexpr std::string_view SYNC_BEHIND = "sync_behind:";      // pictures it keeps back from us
inline constexpr std::string_view SYNC_HAS = "sync_has:";            // pictures it gave us, too long to send back
inline constexpr std::string_view SYNC_TRUSTED = "sync_trusted:";    // by device: its last sealed exchange's address
inline constexpr std::string_view SYNC_ANSWERED = "sync_answered:";  // by device: where it last answered for the vault

// The key of that prefix for one peer.
inline std::string per_peer(std::string_view prefix, std::string_view peer) {
  std::string key(prefix);
  key += peer;
  return key;
}

}  // namespace store::settings

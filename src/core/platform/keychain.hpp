#pragma once
// The system keychain: one item per credential. Secret Service through libsecret; where none
// answers (a headless server) or MORAVEL_KEYCHAIN=file, a file of mode 0600 in the data directory,
// with a one-line warning on standard error the first time.
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace keychain {

// Item names used by the program.
inline constexpr const char* AI_KEY = "claude_api_key";
inline constexpr const char* VAULT_CODE = "sync_code";

// The item's value; none when absent or unreadable.
std::optional<std::string> get(const std::filesystem::path& data_dir, const std::string& item);
// Stores or replaces the item.
Status set(const std::filesystem::path& data_dir, const std::string& item, const std::string& value);
// Removes the item; removing an absent item succeeds.
Status remove(const std::filesystem::path& data_dir, const std::string& item);

}  // namespace keychain

#pragma once
// Pairing with a sync server, on the settings page's pairing lane.
#include <QPointer>

#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace ui::settings {

class SettingsState;

// What a pairing needs: the data directory of the session's store, the typed address and code.
struct PairingJob {
  std::filesystem::path data_dir;
  std::string address;
  std::string code;
};

// Opens a store connection of its own on the data directory and pairs with the server through
// it (any thread; touches no interface state).
Status pair_in_background(const std::filesystem::path& data_dir, const std::string& address, const std::string& code);
// Runs pair_in_background on the settings state's pairing lane and hands its result to
// SettingsState::paired on the interface thread, only while that state still exists. Returns at once.
void pairing_task(QPointer<SettingsState> view, PairingJob job);

}  // namespace ui::settings

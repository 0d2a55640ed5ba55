#pragma once
// The background jobs of the main view that leave the UI thread: pairing with a sync server.
#include <QPointer>

#include <filesystem>
#include <string>

#include "base/error.hpp"

namespace ui::app {
class Moravel;

// What a pairing needs: the data directory of the view's store, the typed address and code.
struct PairingJob {
  std::filesystem::path data_dir;
  std::string address;
  std::string code;
};

// Opens a store connection of its own on the data directory and pairs with the server through
// it (any thread; touches no view state).
Status pair_in_background(const std::filesystem::path& data_dir, const std::string& address,
                          const std::string& code);
// Runs pair_in_background on a worker thread and hands its result to Moravel::paired on the UI
// thread, only while the view still exists. Returns at once.
void pairing_task(QPointer<Moravel> view, PairingJob job);

}  // namespace ui::app

#pragma once
// The background jobs of the main view that leave the interface thread: the one way every such
// job hands its answer back, and pairing with a sync server.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "base/error.hpp"
#include "store/store.hpp"
#include "ui/ground/lane.hpp"

namespace ui::settings {
class SettingsState;
}

namespace ui::app {

// The store connection of a lane's jobs, on the file of `of`: the one kept in `kept`, opened at the
// first need. False when it cannot be opened (the caller then does the work itself or not at all).
inline bool own_connection(std::shared_ptr<store::Store>& kept, const store::Store& of) {
  if (kept) return true;
  auto opened = store::Store::open(of.dir());
  if (!opened) return false;
  kept = std::make_shared<store::Store>(std::move(*opened));
  return true;
}

// Runs `work()` on `lane` and hands what it returns to `apply` on the interface thread, only while
// `owner` still exists: the answer of a job whose owner is gone is dropped. `work` must touch no
// interface state; the lane must close before what `work` uses goes. Returns at once.
template <class Work, class Apply>
void run_on_worker(QObject* owner, Lane& lane, Work work, Apply apply) {
  using T = std::invoke_result_t<Work&>;
  lane.run([guard = QPointer<QObject>(owner), work = std::move(work), apply = std::move(apply)]() mutable {
    auto answer = std::make_shared<T>(work());
    // Handed to the application, which outlives every view; the guard is read on its thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard = std::move(guard), apply = std::move(apply), answer = std::move(answer)]() mutable {
          if (guard) apply(std::move(*answer));
        },
        Qt::QueuedConnection);
  });
}

// What a pairing needs: the data directory of the view's store, the typed address and code.
struct PairingJob {
  std::filesystem::path data_dir;
  std::string address;
  std::string code;
};

// Opens a store connection of its own on the data directory and pairs with the server through
// it (any thread; touches no view state).
Status pair_in_background(const std::filesystem::path& data_dir, const std::string& address, const std::string& code);
// Runs pair_in_background on the view's pairing lane and hands its result to
// SettingsState::paired on the interface thread, only while that state still exists. Returns at once.
void pairing_task(QPointer<settings::SettingsState> view, PairingJob job);

}  // namespace ui::app

#pragma once
// The background jobs of the main view that leave the UI thread: pairing with a sync server, and
// the one way every such job hands its answer back.
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>

#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "base/error.hpp"

namespace ui::settings {
class SettingsState;
}

namespace ui::app {

// Worker threads that go with their owner: `threads` at once, jobs run in the order they were
// started. When it goes, jobs not yet started are dropped when `drop_waiting`, and the running
// ones (all of them otherwise) are waited for.
class WorkerPool : public QThreadPool {
 public:
  WorkerPool(int threads, bool drop_waiting) : drop_waiting_(drop_waiting) { setMaxThreadCount(threads); }
  ~WorkerPool() override {
    if (drop_waiting_) clear();
    waitForDone();
  }

 private:
  bool drop_waiting_;
};

// Runs `work()` on `pool` and hands what it returns to `apply` on the UI thread, only while
// `owner` still exists: the answer of a job whose owner is gone is dropped. `work` must touch no
// interface state. Returns at once.
template <class Work, class Apply>
void run_on_worker(QObject* owner, QThreadPool& pool, Work work, Apply apply) {
  using T = std::invoke_result_t<Work&>;
  auto promise = std::make_shared<QPromise<T>>();
  // The watcher lives with the owner: when the owner is gone its answer is never delivered.
  auto* watcher = new QFutureWatcher<T>(owner);
  QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, apply = std::move(apply)]() mutable {
    watcher->deleteLater();
    QFuture<T> future = watcher->future();
    if (future.resultCount() > 0) apply(future.takeResult());
  });
  watcher->setFuture(promise->future());
  promise->start();
  pool.start([promise, work = std::move(work)]() mutable {
    promise->addResult(work());
    promise->finish();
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
// Runs pair_in_background on a worker thread and hands its result to SettingsState::paired on the
// UI thread, only while that state still exists. Returns at once.
void pairing_task(QPointer<settings::SettingsState> view, PairingJob job);

}  // namespace ui::app

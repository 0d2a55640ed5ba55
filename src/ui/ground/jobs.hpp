#pragma once
// The one way a job that leaves the interface thread hands its answer back, and the store
// connection of a lane's jobs.
#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <memory>
#include <type_traits>
#include <utility>

#include "base/error.hpp"
#include "store/store.hpp"
#include "ui/ground/lane.hpp"

namespace ui::inline ground {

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

}  // namespace ui::inline ground

/*
 * Keeps waiting jobs in two containers, one to find a job by its key and one sorted by urgency,
 * which must hold the same keys between calls. CopyWorkers guards its queue with one mutex: submit
 * adds a job and wakes a thread, and work takes the first one and runs it with the mutex released.
 * Threads start in submit and are joined in the destructor.
 */
#include "ui/photos/copy_queue.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace ui::photos {

bool CopyQueue::push(const std::string& key, Need need, CopyJob job) {
  if (raise(key, need)) return false;
  const int64_t turn = ++turn_;
  entries_.emplace(key, Entry{need, static_cast<uint64_t>(turn), std::move(job)});
  // The set sorts ascending, so the turn is negated: with turns 1 and 2 at one need, -2 comes
  // before -1 and the later ask goes first.
  order_.emplace(need, -turn, key);
  return true;
}

bool CopyQueue::raise(std::string_view key, Need need) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  Entry& e = it->second;
  // A lesser need (a tile now just outside the screen) leaves the job where it stands.
  if (need > e.need) return true;
  // The old place must go before need and turn change, since it is found by those values.
  order_.erase(Place{e.need, -static_cast<int64_t>(e.turn), it->first});
  e.need = need;
  e.turn = static_cast<uint64_t>(++turn_);
  order_.emplace(e.need, -static_cast<int64_t>(e.turn), it->first);
  return true;
}

std::optional<std::pair<std::string, CopyJob>> CopyQueue::pop() {
  if (order_.empty()) return std::nullopt;
  auto first = order_.begin();
  std::string key = std::get<2>(*first);
  order_.erase(first);
  auto it = entries_.find(key);
  CopyJob job = std::move(it->second.job);
  entries_.erase(it);
  return std::pair{std::move(key), std::move(job)};
}

void CopyQueue::clear() {
  entries_.clear();
  order_.clear();
}

CopyWorkers::CopyWorkers(int threads, int nicer) : threads_wanted_(std::max(1, threads)), nicer_(nicer) {}

CopyWorkers::~CopyWorkers() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  // Joined after the mutex is released, because a worker needs it to wake and return.
  for (auto& t : threads_) t.join();
}

void CopyWorkers::submit(const std::string& key, Need need, CopyJob job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push(key, need, std::move(job));
    // A thread more while the waiting jobs outnumber the idle threads, up to the number wanted.
    if (queue_.size() > static_cast<std::size_t>(idle_) && static_cast<int>(threads_.size()) < threads_wanted_)
      threads_.emplace_back([this] { work(); });
  }
  wake_.notify_one();
}

bool CopyWorkers::raise(std::string_view key, Need need) {
  std::lock_guard lock(mutex_);
  return queue_.raise(key, need);
}

std::size_t CopyWorkers::waiting() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void CopyWorkers::work() {
  // Below the interface thread: on a busy machine the window keeps answering while copies wait.
  if (nicer_ > 0)
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), std::min(19, ::getpriority(PRIO_PROCESS, 0) + nicer_));
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || queue_.size() > 0; });
    --idle_;
    if (stopping_) return;
    auto next = queue_.pop();
    if (!next) continue;
    // Released so that other threads can submit and pop while the job runs.
    lock.unlock();
    next->second();
    lock.lock();
  }
}

}  // namespace ui::photos

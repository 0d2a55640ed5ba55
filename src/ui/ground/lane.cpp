/*
 * Runs jobs on a few threads in order of rank, then of turn. LaneQueue does the ordering and has
 * no lock of its own; Lane calls it under its mutex, starts threads as jobs come in and lets them
 * sleep on a condition variable between jobs. Closing refuses new jobs, drops the waiting ones if
 * the lane is set so, and joins the threads.
 */
#include "ui/ground/lane.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace ui::inline ground {

// The smallest place runs first. Negating the count turns the order round within a rank: the third
// job gets -3 and goes before the second with -2.
LaneQueue::Place LaneQueue::place(uint8_t rank) {
  const int64_t asked = ++asked_;
  return {rank, turn_ == Turn::Oldest ? asked : -asked};
}

void LaneQueue::push(uint8_t rank, LaneJob job) { waiting_.emplace(place(rank), Waiting{{}, std::move(job)}); }

// When the key is already waiting, the job given here is dropped and the earlier one stays,
// perhaps moved forward. A job that has started no longer holds its key, so the same key can be
// queued again while it runs.
bool LaneQueue::push(const std::string& key, uint8_t rank, LaneJob job) {
  if (raise(key, rank)) return false;
  const Place at = place(rank);
  waiting_.emplace(at, Waiting{key, std::move(job)});
  keyed_.emplace(key, at);
  return true;
}

bool LaneQueue::raise(std::string_view key, uint8_t rank) {
  auto it = keyed_.find(key);
  if (it == keyed_.end()) return false;
  // A higher rank (a tile now just outside the screen) leaves the job where it stands.
  if (rank > it->second.first) return true;
  // Taken out by its old place before that is overwritten; the node is moved, so the job is not
  // copied.
  auto node = waiting_.extract(it->second);
  it->second = place(rank);
  node.key() = it->second;
  waiting_.insert(std::move(node));
  return true;
}

std::optional<std::pair<std::string, LaneJob>> LaneQueue::pop() {
  if (waiting_.empty()) return std::nullopt;
  auto node = waiting_.extract(waiting_.begin());
  Waiting& next = node.mapped();
  // The place is compared too, so that a job queued without a key cannot erase another job's
  // entry.
  if (auto it = keyed_.find(next.key); it != keyed_.end() && it->second == node.key()) keyed_.erase(it);
  return std::pair{std::move(next.key), std::move(next.job)};
}

void LaneQueue::clear() {
  waiting_.clear();
  keyed_.clear();
}

Lane::Lane(std::string name, LaneSpec spec)
    : name_(std::move(name)),
      spec_{std::max(1, spec.threads), spec.drop_waiting, spec.turn, spec.nicer},
      queue_(spec.turn) {}

Lane::~Lane() { close(); }

void Lane::run(uint8_t rank, LaneJob job) {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    queue_.push(rank, std::move(job));
    grow();
  }
  wake_.notify_one();
}

void Lane::run(const std::string& key, uint8_t rank, LaneJob job) {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    queue_.push(key, rank, std::move(job));
    grow();
  }
  wake_.notify_one();
}

// Called with the mutex held. Sleeping threads are counted first: two waiting jobs and one sleeper
// start a thread, one job and one sleeper do not.
void Lane::grow() {
  if (queue_.size() > static_cast<std::size_t>(sleeping_) && static_cast<int>(threads_.size()) < spec_.threads)
    threads_.emplace_back([this] { work(); });
}

bool Lane::raise(std::string_view key, uint8_t rank) {
  std::lock_guard lock(mutex_);
  return queue_.raise(key, rank);
}

// Must not be called from a job of this lane, which counts as running itself and would wait
// forever.
void Lane::wait() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void Lane::close() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    if (spec_.drop_waiting) queue_.clear();
    // Moved out so that the join happens without the mutex, which the threads need to finish; a
    // second close finds none to join.
    threads = std::move(threads_);
    threads_.clear();
  }
  wake_.notify_all();
  idle_.notify_all();
  for (auto& t : threads) t.join();
}

bool Lane::closed() {
  std::lock_guard lock(mutex_);
  return closing_;
}

std::size_t Lane::waiting() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

int Lane::running() {
  std::lock_guard lock(mutex_);
  return running_;
}

bool Lane::idle() {
  std::lock_guard lock(mutex_);
  return queue_.empty() && running_ == 0;
}

void Lane::work() {
  // Below the interface thread: on a busy machine the window keeps answering while these wait.
  if (spec_.nicer > 0)
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()),
                  std::min(19, ::getpriority(PRIO_PROCESS, 0) + spec_.nicer));
  std::unique_lock lock(mutex_);
  for (;;) {
    ++sleeping_;
    wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    --sleeping_;
    // A closing lane that keeps its waiting jobs runs them all before its threads end.
    auto next = queue_.pop();
    // The wait ends only for a job or for closing, so an empty queue here means the lane is
    // closing.
    if (!next) return;
    ++running_;
    lock.unlock();
    next->second();
    next.reset();  // what the job holds goes on this thread, before the lane counts it ended
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace ui::inline ground

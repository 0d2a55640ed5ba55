#pragma once
// Lanes of background work, without Qt. A lane is a name, a number of threads and an order in
// which its waiting jobs run; its owner closes it before anything the jobs use goes, and the
// lane's own destructor closes it too, so no job ever outlives its lane. How a job's answer
// reaches the interface thread is jobs.hpp's part.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ui::inline ground {

using LaneJob = std::move_only_function<void()>;

// Among waiting jobs of the same rank, which runs first: the one asked first (work done in the
// order it was asked), or the one asked last (what the screen shows now, before what scrolled
// away).
enum class Turn : uint8_t { Oldest, Latest };

// The jobs waiting in a lane, in the order they run: the lowest rank first, then by turn. A job
// may be queued under a key (the thing it makes): a key waits at most once.
class LaneQueue {
 public:
  explicit LaneQueue(Turn turn = Turn::Oldest) : turn_(turn) {}
  // Queues a job with no key.
  void push(uint8_t rank, LaneJob job);
  // Queues the job under `key`. A key already waiting keeps its job and is raised as below;
  // returns false then.
  bool push(const std::string& key, uint8_t rank, LaneJob job);
  // A waiting key asked again: at an equal or lower rank it takes that rank and a new turn (as if
  // asked now); a higher rank leaves it as it is. False when the key is not waiting.
  bool raise(std::string_view key, uint8_t rank);
  // Takes out the next job and its key (empty for none). None when nothing waits.
  std::optional<std::pair<std::string, LaneJob>> pop();
  bool contains(std::string_view key) const { return keyed_.find(key) != keyed_.end(); }
  std::size_t size() const { return waiting_.size(); }
  bool empty() const { return waiting_.empty(); }
  void clear();

 private:
  // (rank, place among that rank): the first one runs next.
  using Place = std::pair<uint8_t, int64_t>;
  struct Waiting {
    std::string key;
    LaneJob job;
  };
  Place place(uint8_t rank);
  Turn turn_;
  int64_t asked_ = 0;
  std::map<Place, Waiting> waiting_;
  std::map<std::string, Place, std::less<>> keyed_;
};

// What a lane is: how many threads run its jobs, whether jobs still waiting when it closes are
// dropped (a read whose answer nobody will take) or run (a write that must land), the order of
// its waiting jobs, and how many nice levels below the process its threads run (long work that
// must not slow the window on a busy machine).
struct LaneSpec {
  int threads = 1;
  bool drop_waiting = false;
  Turn turn = Turn::Oldest;
  int nicer = 0;
};

// Threads that take jobs from one LaneQueue. They start with the first jobs, as many as wait
// (up to the number of the lane), and stay until the lane closes. Every member is callable from
// any thread except that a job must not wait for or close its own lane.
class Lane {
 public:
  Lane(std::string name, LaneSpec spec);
  // `threads` at once, jobs run in the order they were asked; `drop_waiting` as in LaneSpec.
  Lane(std::string name, int threads, bool drop_waiting)
      : Lane(std::move(name), LaneSpec{threads, drop_waiting, Turn::Oldest, 0}) {}
  // Closes the lane.
  ~Lane();
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // Queues a job at the lowest rank, with no key.
  void run(LaneJob job) { run(0, std::move(job)); }
  void run(uint8_t rank, LaneJob job);
  // Queues a job under a key (see LaneQueue::push).
  void run(const std::string& key, uint8_t rank, LaneJob job);
  // Asks a waiting job again (see LaneQueue::raise); false when it is not waiting (it runs
  // already, ran, or was never asked).
  bool raise(std::string_view key, uint8_t rank);
  // Waits until no job of the lane waits or runs, those queued meanwhile included.
  void wait();
  // Ends the lane: the waiting jobs are dropped or run as its spec says, the running ones
  // finish, and its threads are gone when this returns. Jobs asked afterwards are dropped.
  // Closing again does nothing.
  void close();

  const std::string& name() const { return name_; }
  int threads() const { return spec_.threads; }
  bool closed();
  std::size_t waiting();
  int running();
  // No job waits or runs: the answers of those that ran are on their way.
  bool idle();

 private:
  void work();
  // Starts a thread while the waiting jobs outnumber the idle threads, up to the lane's number.
  void grow();
  const std::string name_;
  const LaneSpec spec_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a job waits, or the lane closes
  std::condition_variable idle_;  // a job ended
  LaneQueue queue_;
  bool closing_ = false;
  int sleeping_ = 0;
  int running_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace ui::inline ground

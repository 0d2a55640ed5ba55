#pragma once
// The order in which picture copies are made, and the worker threads that make them, without Qt.
// What the person looks at comes first: the viewer and the scribble editor, then what is on
// screen, then a picture the window just stored, then what lies just outside the screen; among
// equal needs the copy asked for last goes first, since what was asked last is what the screen
// shows now, and what scrolled away waits.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace ui::photos {

// How much a copy is needed, most pressing first.
enum class Need : uint8_t {
  Now = 0,     // the viewer's picture, the scribble editor's
  Shown = 1,   // drawn on screen
  Stored = 2,  // a picture the window just stored: its small copy is made ahead of any showing
  Near = 3,    // just outside the visible part of a list
};

using CopyJob = std::function<void()>;

// Jobs waiting for a worker, one per key (the copy it makes).
class CopyQueue {
 public:
  // Queues the job under `key`. A key already waiting keeps its job and is raised as below;
  // returns false then.
  bool push(const std::string& key, Need need, CopyJob job);
  // A waiting key asked again: at an equal or more pressing need it takes that need and becomes
  // the latest asked; a lesser need leaves it as it is. False when the key is not waiting.
  bool raise(std::string_view key, Need need);
  // Takes out the next job: the most pressing need, then the latest asked. None when empty.
  std::optional<std::pair<std::string, CopyJob>> pop();
  bool contains(std::string_view key) const { return entries_.find(key) != entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  void clear();

 private:
  struct Entry {
    Need need;
    uint64_t turn;
    CopyJob job;
  };
  // (need, -turn, key): the first element is the next job.
  using Place = std::tuple<Need, int64_t, std::string>;
  std::map<std::string, Entry, std::less<>> entries_;
  std::set<Place> order_;
  int64_t turn_ = 0;
};

// Worker threads that take jobs from one CopyQueue. They start on the first job; when the
// workers go, waiting jobs are dropped and the running ones finish first.
class CopyWorkers {
 public:
  // `nicer`: how many nice levels below the process the threads run, so that on a busy machine
  // the window keeps answering while long jobs wait.
  explicit CopyWorkers(int threads, int nicer = 0);
  ~CopyWorkers();
  CopyWorkers(const CopyWorkers&) = delete;
  CopyWorkers& operator=(const CopyWorkers&) = delete;

  // Queues a job (see CopyQueue::push); it runs on one of the threads. Any thread.
  void submit(const std::string& key, Need need, CopyJob job);
  // Asks a waiting job again (see CopyQueue::raise); false when it is not waiting (it runs
  // already, or was never asked). Any thread.
  bool raise(std::string_view key, Need need);
  int threads() const { return threads_wanted_; }
  // Jobs waiting (not those running).
  std::size_t waiting();

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable wake_;
  CopyQueue queue_;
  bool stopping_ = false;
  int threads_wanted_;
  int nicer_;
  int idle_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace ui::photos

// The lanes of background work: the order of their queue and their threads without Qt, the way an
// answer comes back to the interface thread only while its owner lives, and the window, whose
// work all ends before it goes.
#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <latch>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "support/window.hpp"
#include "ui/ground/jobs.hpp"
#include "ui/ground/lane.hpp"

namespace {

using namespace std::chrono_literals;
using ui::ground::Lane;
using ui::ground::LaneQueue;
using ui::ground::LaneSpec;
using ui::ground::Turn;

std::vector<std::string> drain(LaneQueue& queue) {
  std::vector<std::string> order;
  while (auto next = queue.pop()) order.push_back(next->first);
  return order;
}

TEST(LaneQueue, LowestRankFirstThenInTheOrderAskedOrItsReverse) {
  for (Turn turn : {Turn::Oldest, Turn::Latest}) {
    SCOPED_TRACE(turn == Turn::Oldest ? "oldest first" : "latest first");
    LaneQueue queue(turn);
    queue.push("a", 1, {});
    queue.push("b", 0, {});
    queue.push("c", 1, {});
    queue.push("d", 0, {});
    // Asked again at an equal rank: a new turn; at a higher rank: where it stood.
    EXPECT_FALSE(queue.push("b", 0, {}));
    EXPECT_TRUE(queue.raise("d", 3));
    EXPECT_FALSE(queue.raise("gone", 0));
    EXPECT_TRUE(queue.contains("a"));
    EXPECT_EQ(queue.size(), 4u);
    const auto expected = turn == Turn::Oldest ? std::vector<std::string>{"d", "b", "a", "c"}
                                               : std::vector<std::string>{"b", "d", "c", "a"};
    EXPECT_EQ(drain(queue), expected);
    EXPECT_FALSE(queue.contains("a"));
    EXPECT_TRUE(queue.empty());
  }
}

TEST(LaneQueue, JobsWithoutAKeyAllWaitAndRunOnceEach) {
  LaneQueue queue;
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) queue.push(0, [&ran, i] { ran.push_back(i); });
  queue.push("keyed", 0, [&ran] { ran.push_back(9); });
  EXPECT_EQ(queue.size(), 4u);
  while (auto next = queue.pop()) next->second();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 9}));
}

TEST(Lane, OneThreadRunsItsJobsOneAtATimeInTheOrderAsked) {
  std::vector<int> ran;
  std::atomic<int> inside = 0, most = 0;
  {
    Lane lane("writes", 1, false);
    for (int i = 0; i < 50; ++i)
      lane.run([&, i] {
        most = std::max(most.load(), ++inside);
        ran.push_back(i);
        --inside;
      });
    lane.wait();
    EXPECT_EQ(ran.size(), 50u);
  }
  EXPECT_EQ(most, 1);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[static_cast<std::size_t>(i)], i);
}

TEST(Lane, RunsAsManyJobsAtOnceAsItHasThreads) {
  Lane lane("requests", 3, true);
  std::latch all_in(3);
  std::counting_semaphore<3> release(0);
  for (int i = 0; i < 3; ++i)
    lane.run([&] {
      all_in.count_down();
      release.acquire();
    });
  all_in.wait();  // would never return with fewer threads
  EXPECT_EQ(lane.running(), 3);
  release.release(3);
  lane.wait();
  EXPECT_EQ(lane.running(), 0);
}

// Closing waits for the running job (released only once the lane says it closes, so a close
// that did not wait would return before the job ended), then drops or runs the waiting ones.
TEST(Lane, ClosingWaitsForTheRunningJobAndDropsOrRunsTheWaitingOnes) {
  for (bool drop : {true, false}) {
    SCOPED_TRACE(drop ? "dropping" : "keeping");
    auto lane = std::make_unique<Lane>("lane", 1, drop);
    std::binary_semaphore started(0), release(0);
    std::atomic<bool> ended = false;
    std::atomic<int> later = 0;
    lane->run([&] {
      started.release();
      release.acquire();
      ended = true;
    });
    for (int i = 0; i < 3; ++i) lane->run([&] { ++later; });
    started.acquire();
    EXPECT_EQ(lane->waiting(), 3u);
    std::thread releaser([&, raw = lane.get()] {
      while (!raw->closed()) std::this_thread::yield();
      release.release();
    });
    lane.reset();
    releaser.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(later, drop ? 0 : 3);
  }
}

TEST(Lane, AJobAskedOfAClosedLaneNeverRuns) {
  Lane lane("lane", 2, false);
  lane.close();
  EXPECT_TRUE(lane.closed());
  bool ran = false;
  lane.run([&] { ran = true; });
  lane.run("key", 0, [&] { ran = true; });
  lane.wait();
  lane.close();  // again: nothing
  EXPECT_FALSE(ran);
  EXPECT_EQ(lane.waiting(), 0u);
}

TEST(Lane, WaitCoversJobsAskedWhileItWaits) {
  Lane lane("lane", 1, false);
  std::atomic<int> ran = 0;
  lane.run([&] {
    ++ran;
    lane.run([&] { ++ran; });  // a job may queue another on its own lane
  });
  lane.wait();
  EXPECT_EQ(ran, 2);
}

TEST(RunOnWorker, AnswersComeBackInOrderOnTheInterfaceThread) {
  qt();
  QObject owner;
  Lane lane("lane", 1, false);
  std::vector<int> applied;
  bool on_interface_thread = true;
  const auto interface_thread = std::this_thread::get_id();
  for (int i = 0; i < 20; ++i)
    ui::ground::run_on_worker(
        &owner, lane, [i] { return std::make_unique<int>(i); },  // an answer that only moves
        [&](std::unique_ptr<int> answer) {
          on_interface_thread = on_interface_thread && std::this_thread::get_id() == interface_thread;
          applied.push_back(*answer);
        });
  ASSERT_TRUE(settle([&] { return applied.size() == 20; }));
  EXPECT_TRUE(on_interface_thread);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(applied[static_cast<std::size_t>(i)], i);
}

TEST(RunOnWorker, AnAnswerWhoseOwnerWentIsNotApplied) {
  qt();
  Lane lane("lane", 1, false);
  bool applied = false;
  struct Case {
    const char* name;
    bool owner_goes_while_running;  // else after the work ended, its answer still on its way
  };
  for (const Case& c : {Case{"while running", true}, Case{"answer on its way", false}}) {
    SCOPED_TRACE(c.name);
    auto owner = std::make_unique<QObject>();
    std::binary_semaphore started(0), release(0);
    ui::ground::run_on_worker(
        owner.get(), lane,
        [&] {
          started.release();
          release.acquire();
          return 1;
        },
        [&](int) { applied = true; });
    started.acquire();
    if (c.owner_goes_while_running) owner.reset();
    release.release();
    lane.wait();
    owner.reset();
    settle();
    EXPECT_FALSE(applied);
  }
}

class ViewLanes : public WindowTest {};

// Every lane of the view closes as it goes: a running job ends first (it is released only once
// its lane says it closes), a job waiting on a lane that keeps its jobs runs, and no answer of any
// of them reaches the view.
TEST_F(ViewLanes, AllWorkEndsBeforeTheViewGoesAndNoAnswerIsAppliedAfter) {
  open_window();
  std::binary_semaphore started(0), release(0);
  std::atomic<bool> ended = false, waited_ran = false;
  bool applied = false;
  ui::ground::run_on_worker(
      app.get(), app->editing().picture_writes,
      [&] {
        started.release();
        release.acquire();
        ended = true;
        return 0;
      },
      [&](int) { applied = true; });
  ui::ground::run_on_worker(
      app.get(), app->editing().picture_writes, [&] { return waited_ran = true; }, [&](bool) { applied = true; });
  ui::ground::run_on_worker(
      app.get(), app->editing().text_reads, [] { return 0; }, [&](int) { applied = true; });
  app->editing().text_reads.wait();  // its answer is on its way to the interface thread
  started.acquire();
  std::thread releaser([&, lane = &app->editing().picture_writes] {
    while (!lane->closed()) std::this_thread::yield();
    release.release();
  });
  window.reset();
  app.reset();
  releaser.join();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(waited_ran);
  settle();
  EXPECT_FALSE(applied);
}

}  // namespace

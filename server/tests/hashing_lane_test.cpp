#include "auth/hashing_lane.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <future>
#include <latch>

namespace quib::auth {
namespace {

using namespace std::chrono_literals;

TEST(HashingLane, RefusesWorkBeyondItsQueueAndRunsTheRest) {
  std::atomic<int> ran = 0;
  std::latch release(1);
  std::promise<void> started;
  {
    HashingLane lane(1, 2);
    ASSERT_TRUE(lane.submit([&] {
      started.set_value();
      release.wait();
      ++ran;
    }));
    started.get_future().wait();  // the only thread is busy now
    EXPECT_TRUE(lane.submit([&] { ++ran; }));
    EXPECT_TRUE(lane.submit([&] { ++ran; }));
    EXPECT_FALSE(lane.submit([&] { ran += 100; }));  // two wait already
    release.count_down();
  }  // the lane finishes what it accepted before it goes
  EXPECT_EQ(ran, 3);
}

TEST(HashingLane, HeldJobsWaitWithoutTakingAThreadOrASlot) {
  HashingLane lane(1, 1);
  std::promise<std::chrono::steady_clock::time_point> held;
  auto start = std::chrono::steady_clock::now();
  lane.later(200ms, [&] { held.set_value(std::chrono::steady_clock::now()); });
  std::promise<void> quick;
  ASSERT_TRUE(lane.submit([&] { quick.set_value(); }));
  EXPECT_EQ(quick.get_future().wait_for(150ms), std::future_status::ready);
  EXPECT_GE(held.get_future().get() - start, 200ms);
}

// A job reads and writes the database at normal priority; only its hash runs idle, on a thread
// that holds nothing another thread could wait for while a busy machine keeps it off the cores.
TEST(HashingLane, JobsRunAtTheCallersPriorityAndOnlyTheirHashesIdle) {
  HashingLane lane(1, 1);
  std::promise<std::pair<int, int>> seen;
  ASSERT_TRUE(lane.submit([&] {
    int in_hash = -1;
    lane.hash([&] { in_hash = sched_getscheduler(0); });
    seen.set_value({sched_getscheduler(0), in_hash});
  }));
  auto [job, hash] = seen.get_future().get();
  EXPECT_NE(job, SCHED_IDLE);
  EXPECT_EQ(job, sched_getscheduler(0));
  EXPECT_EQ(hash, SCHED_IDLE);
}

// The network layer stops the lane before its connections go: everything accepted has run by
// then, a held answer goes at once, and later work is refused or run in place.
TEST(HashingLane, StopRunsWhatItAcceptedAndTakesNothingAfter) {
  HashingLane lane(1, 4);
  std::atomic<int> ran = 0;
  ASSERT_TRUE(lane.submit([&] { ++ran; }));
  lane.later(std::chrono::hours(1), [&] { ++ran; });
  auto start = std::chrono::steady_clock::now();
  lane.stop();
  EXPECT_EQ(ran, 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(lane.submit([&] { ran += 100; }));
  lane.later(1h, [&] { ++ran; });
  EXPECT_EQ(ran, 3);
}

}  // namespace
}  // namespace quib::auth

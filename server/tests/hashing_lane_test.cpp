#include "auth/hashing_lane.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quib::auth

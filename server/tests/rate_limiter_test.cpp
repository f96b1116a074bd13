/*
 * Checks a limiter that allows a number of attempts per key within a window of seconds, each rule
 * written as count and window. An attempt yields nothing when it passes, or the whole seconds to
 * wait when it is held. Most tests drive a clock of their own; the parallel one uses real threads.
 */
#include "limits/rate_limiter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quib::limits {
namespace {

TEST(RateLimiter, HoldsAKeyForTheRestOfItsWindow) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  RateLimiter limiter({{"sign-in", {3, 60}}}, [&] { return now; });
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(limiter.attempt("sign-in", "alice"), std::nullopt);
    now += std::chrono::seconds(10);
  }
  // Attempts were made at 0, 10 and 20 s and it is now 30 s, so 30 seconds remain.
  EXPECT_EQ(limiter.attempt("sign-in", "alice"), 30);  // the first attempt frees at 60 s
  EXPECT_EQ(limiter.attempt("sign-in", "bob"), std::nullopt);
  now += std::chrono::milliseconds(29'500);
  // At 59.5 s half a second is left.
  EXPECT_EQ(limiter.blocked("sign-in", "alice"), 1);  // rounded up, never 0
  now += std::chrono::milliseconds(500);
  EXPECT_EQ(limiter.attempt("sign-in", "alice"), std::nullopt);
  // The attempt at 60 s took the freed place. The oldest is now the one made at 10 s, which frees
  // at 70 s.
  EXPECT_EQ(limiter.blocked("sign-in", "alice"), 10);
}

TEST(RateLimiter, UnknownRulesNeverHold) {
  RateLimiter limiter({});
  for (int i = 0; i < 100; ++i) EXPECT_EQ(limiter.attempt("other", "x"), std::nullopt);
}

TEST(RateLimiter, CountsSeveralKeysAllOrNone) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  RateLimiter limiter({{"address", {3, 60}}, {"account", {1, 60}}}, [&] { return now; });
  EXPECT_EQ(limiter.attempt_all({{"address", "a"}, {"account", "alice"}}), std::nullopt);
  now += std::chrono::seconds(20);
  // alice is used up: nothing is counted, not even for the address.
  EXPECT_EQ(limiter.attempt_all({{"address", "a"}, {"account", "alice"}}), 40);
  // Bob and Carol bring the address to its limit of three. Had the refused try above been counted,
  // Carol would already be held.
  EXPECT_EQ(limiter.attempt_all({{"address", "a"}, {"account", "bob"}}), std::nullopt);
  EXPECT_EQ(limiter.attempt_all({{"address", "a"}, {"account", "carol"}}), std::nullopt);
  EXPECT_EQ(limiter.attempt_all({{"address", "a"}, {"account", "dave"}}), 40);  // the address
  // Frees one place for the address. Dave's refused try wasn't counted against his account either,
  // or his limit of one would hold him now.
  limiter.take_back("address", "a");
  EXPECT_EQ(limiter.attempt_all({{"address", "a"}, {"account", "dave"}}), std::nullopt);
}

TEST(RateLimiter, ParallelAttemptsNeverPassTheCount) {
  RateLimiter limiter({{"sign-in", {10, 60}}});
  std::atomic<int> passed = 0;
  constexpr int kAttempts = 60;
  std::vector<std::thread> threads;
  threads.reserve(kAttempts);
  for (int i = 0; i < kAttempts; ++i)
    threads.emplace_back([&] {
      // An empty result means the attempt passed. Checking and counting must be one step, or two
      // threads could both take the last place.
      if (!limiter.attempt_all({{"sign-in", "alice"}})) ++passed;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(passed, 10);
}

}  // namespace
}  // namespace quib::limits

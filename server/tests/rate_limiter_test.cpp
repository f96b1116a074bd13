#include "limits/rate_limiter.hpp"

#include <gtest/gtest.h>

namespace quib::limits {
namespace {

TEST(RateLimiter, HoldsAKeyForTheRestOfItsWindow) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  RateLimiter limiter({{"sign-in", {3, 60}}}, [&] { return now; });
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(limiter.attempt("sign-in", "alice"), std::nullopt);
    now += std::chrono::seconds(10);
  }
  EXPECT_EQ(limiter.attempt("sign-in", "alice"), 30);  // the first attempt frees at 60 s
  EXPECT_EQ(limiter.attempt("sign-in", "bob"), std::nullopt);
  now += std::chrono::milliseconds(29'500);
  EXPECT_EQ(limiter.blocked("sign-in", "alice"), 1);  // rounded up, never 0
  now += std::chrono::milliseconds(500);
  EXPECT_EQ(limiter.attempt("sign-in", "alice"), std::nullopt);
  EXPECT_EQ(limiter.blocked("sign-in", "alice"), 10);
}

TEST(RateLimiter, UnknownRulesNeverHold) {
  RateLimiter limiter({});
  for (int i = 0; i < 100; ++i) EXPECT_EQ(limiter.attempt("other", "x"), std::nullopt);
}

}  // namespace
}  // namespace quib::limits

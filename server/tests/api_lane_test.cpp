// The hashing lane under the API: a full lane turns hashing requests away with 503 and leaves
// every other request alone.
#include <gtest/gtest.h>

#include <future>
#include <latch>

#include "api_harness.hpp"

namespace quib::testing {
namespace {

TEST(ApiLane, AFullLaneAnswers503AndReadsGoOn) {
  ApiHarness api;
  auto alice = api.register_account();
  // Hold every lane thread and fill its queue.
  std::latch release(1);
  std::atomic<int> started = 0;
  for (int i = 0; i < ApiHarness::kHashingThreads; ++i)
    ASSERT_TRUE(api.hashing.submit([&] {
      ++started;
      release.wait();
    }));
  while (started < ApiHarness::kHashingThreads) std::this_thread::yield();
  while (api.hashing.submit([&] { release.wait(); })) {
  }

  auto refused = api.sign_in(alice, alice.password);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.error(), "overloaded");
  EXPECT_EQ(refused.header("Retry-After"), "1");
  auto read = api.call("GET", "/api/features");
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(api.call("GET", "/api/session", nullptr, alice.token).status, 200);

  release.count_down();
  // The lane drains; the next sign-in is hashed again.
  for (int i = 0; i < 100; ++i) {
    auto answer = api.sign_in(alice, alice.password);
    if (answer.status == 200) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  FAIL() << "the lane did not drain";
}

}  // namespace
}  // namespace quib::testing

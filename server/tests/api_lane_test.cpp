// The hashing lane under the API: a full lane turns hashing requests away with 503 and leaves
// every other request alone, and a request waiting for its hash holds nothing others need.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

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

// Sign-ins whose hashes cannot run yet (a busy machine keeps idle threads waiting) hold no read
// connection, no write lock and no request worker: reads and writes go on meanwhile.
TEST(ApiLane, ASignInWaitingForItsHashHoldsNothingOthersNeed) {
  ApiHarness api;  // two read connections, fewer than the sign-ins below
  auto alice = api.register_account();
  auto bob = api.register_account();
  std::latch release(1);
  std::atomic<int> hogged = 0;
  std::vector<std::jthread> hogs;
  hogs.reserve(ApiHarness::kHashingThreads);
  for (int i = 0; i < ApiHarness::kHashingThreads; ++i)
    hogs.emplace_back([&] {
      api.hashing.hash([&] {
        ++hogged;
        release.wait();
      });
    });
  while (hogged < ApiHarness::kHashingThreads) std::this_thread::yield();

  std::vector<std::future<int>> sign_ins;
  sign_ins.reserve(ApiHarness::kHashingThreads);
  for (int i = 0; i < ApiHarness::kHashingThreads; ++i)
    sign_ins.push_back(
        std::async(std::launch::async, [&] { return api.sign_in(alice, alice.password).status; }));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (api.hashing.hashes_waiting() < static_cast<size_t>(ApiHarness::kHashingThreads)) {
    if (std::chrono::steady_clock::now() > deadline) {
      release.count_down();
      FAIL() << "the sign-ins do not wait for the idle threads";
    }
    std::this_thread::yield();
  }

  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(api.call("GET", "/api/session", nullptr, bob.token).status, 200);
    EXPECT_EQ(
        api.call("PATCH", "/api/profile", {{"nickname", "Bob " + std::to_string(i)}}, bob.token)
            .status,
        200);
  }
  for (auto& sign_in : sign_ins)
    EXPECT_EQ(sign_in.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  release.count_down();
  for (auto& sign_in : sign_ins) EXPECT_EQ(sign_in.get(), 200);
}

}  // namespace
}  // namespace quib::testing

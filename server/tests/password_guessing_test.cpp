// Guessing passwords, through the API in-process: the limits hold per account and address, the
// owner elsewhere is slowed and not refused, names without an account lock nobody out, and
// parallel guesses never pass the count.
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "api_harness.hpp"
#include "limits/password_guard.hpp"

namespace quib::testing {
namespace {

// Both come from ranges reserved for documentation, so they belong to no real host.
constexpr const char* kAttacker = "203.0.113.7";
constexpr const char* kOwner = "198.51.100.200";

TEST(PasswordGuessing, TenWrongPasswordsHoldTheGuesserButNotTheOwner) {
  ApiHarness api;
  auto alice = api.register_account();
  // These ten failures use up the count for this account and address. The next try has the right
  // password and still gets 429, so a held guesser cannot learn that a guess was right.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(api.sign_in(alice, "wrong guess", kAttacker).status, 401);
  auto held = api.sign_in(alice, alice.password, kAttacker);
  EXPECT_EQ(held.status, 429);
  EXPECT_EQ(held.error(), "rate_limited");
  EXPECT_FALSE(held.header("Retry-After").empty());

  // The owner, elsewhere, gets in, only later than usual.
  auto start = std::chrono::steady_clock::now();
  auto owner = api.sign_in(alice, alice.password, kOwner);
  EXPECT_EQ(owner.status, 200);
  // Only a lower bound is checked, so a busy machine cannot fail this line.
  EXPECT_GE(std::chrono::steady_clock::now() - start, limits::kSlowAnswer);
  EXPECT_TRUE(owner.body.contains("token"));

  // After fifteen minutes both the refusal and the delay are gone for the address that was held.
  api.pass(std::chrono::minutes(15));
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(api.sign_in(alice, alice.password, kAttacker).status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, limits::kSlowAnswer);
}

TEST(PasswordGuessing, GuessingNamesLocksNoAccountOutOfTheAddress) {
  ApiHarness api({{"sign-in-unknown", {5, 900}}, {"sign-in-address", {5, 900}}});
  auto alice = api.register_account();
  auto bob = api.register_account();
  // Neither name is registered. The loop sends the malformed one three times and the other twice,
  // and together they reach the limit of 5.
  Account nobody{"nobody", "a long password", "", ""};
  Account malformed{"no such name!", "a long password", "", ""};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(api.sign_in(i % 2 ? nobody : malformed, "wrong guess", kAttacker).status, 401);
  EXPECT_EQ(api.sign_in(nobody, "wrong guess", kAttacker).status, 429);
  // Behind one address (a proxy that is not trusted) the real accounts still get in...
  EXPECT_EQ(api.sign_in(alice, alice.password, kAttacker).status, 200);
  // ...and guesses against them still count for the address, across accounts.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(api.sign_in(i % 2 ? alice : bob, "wrong guess", kAttacker).status, 401);
  // Bob has three failures and Alice two, well under the ten an account allows, so this 429 comes
  // from the address. The five unknown names before did not use up that count, or the loop would
  // have met 429 earlier.
  EXPECT_EQ(api.sign_in(bob, bob.password, kAttacker).status, 429);
  EXPECT_EQ(api.sign_in(bob, bob.password, kOwner).status, 200);
}

TEST(PasswordGuessing, ParallelGuessesAreCountedBeforeTheyAreChecked) {
  // The address limit is raised far above 60, so the account's own limit is the one that stops the
  // guesses.
  ApiHarness api({{"sign-in-address", {1000, 900}}});
  auto alice = api.register_account();
  constexpr int kGuesses = 60;
  std::vector<std::future<int>> guesses;
  guesses.reserve(kGuesses);
  for (int i = 0; i < kGuesses; ++i)
    guesses.push_back(std::async(
        std::launch::async, [&] { return api.sign_in(alice, "wrong guess", kAttacker).status; }));
  int checked = 0, held = 0;
  for (auto& guess : guesses) {
    auto status = guess.get();
    checked += status == 401;
    held += status == 429;
  }
  // Counting only after the password check would let more than ten through while the first ones
  // are still being checked.
  EXPECT_EQ(checked, 10);
  EXPECT_EQ(held, 50);
}

TEST(PasswordGuessing, AWrongPasswordOnTheEmailChangeCountsLikeASignIn) {
  ApiHarness api({{"sign-in-account", {3, 900}}});
  auto alice = api.register_account();
  EXPECT_EQ(api.sign_in(alice, "wrong guess").status, 401);
  EXPECT_EQ(api.sign_in(alice, "wrong guess").status, 401);
  // This is the third failure, and it reaches the limit of 3 through another endpoint.
  auto change =
      api.call("PUT", "/api/account/email",
               {{"address", "new@example.org"}, {"password", "wrong guess"}}, alice.token);
  EXPECT_EQ(change.status, 403);
  EXPECT_EQ(change.error(), "wrong_password");
  EXPECT_EQ(api.sign_in(alice, alice.password).status, 429);
  // The shared count works both ways: even the right password is refused here.
  auto again =
      api.call("PUT", "/api/account/email",
               {{"address", "new@example.org"}, {"password", alice.password}}, alice.token);
  EXPECT_EQ(again.status, 429);
}

TEST(PasswordGuessing, SuccessfulSignInsOfOneAccountAreLimitedToo) {
  ApiHarness api({{"sign-in-success", {2, 900}}});
  auto alice = api.register_account();
  auto bob = api.register_account();
  EXPECT_EQ(api.sign_in(alice, "wrong guess").status, 401);  // no success, not counted
  EXPECT_EQ(api.sign_in(alice, alice.password).status, 200);
  // The second success comes from another address, and the third is still refused, so the count
  // belongs to the account.
  EXPECT_EQ(api.sign_in(alice, alice.password, kOwner).status, 200);
  EXPECT_EQ(api.sign_in(alice, alice.password).status, 429);
  EXPECT_EQ(api.sign_in(bob, bob.password).status, 200);
}

}  // namespace
}  // namespace quib::testing

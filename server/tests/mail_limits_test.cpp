// Mails with links, through the API in-process: every mail counts for its mailbox, whatever the
// letter case, and each client spends a budget of its own, so a stranger cannot spend the owner's.
#include <gtest/gtest.h>

#include "api_harness.hpp"

namespace quib::testing {

namespace {

const std::string kTarget = "target@example.org";
constexpr const char* kStranger = "203.0.113.9";
constexpr const char* kOwner = "198.51.100.77";

Answer ask_reset(ApiHarness& api, const std::string& address, const std::string& client) {
  return api.call("POST", "/api/password-resets", {{"address", address}}, "", client);
}

Answer register_with(ApiHarness& api, const std::string& username, const std::string& address,
                     const std::string& client = "192.0.2.1") {
  return api.call("POST", "/api/account",
                  {{"username", username},
                   {"password", "a long password"},
                   {"email", address},
                   {"transport", "bearer"}},
                  "", client);
}

void expect_limited(const Answer& answer, const std::string& what) {
  EXPECT_EQ(answer.status, 429) << what;
  EXPECT_EQ(answer.error(), "rate_limited") << what;
  EXPECT_FALSE(answer.header("Retry-After").empty()) << what;
}

TEST(MailLimits, EveryMailWithALinkCountsForItsMailboxWhateverItsCase) {
  ApiHarness api({{"mail-address", {4, 3600}}});
  auto mallory = api.register_account();
  ASSERT_EQ(register_with(api, "mallory2", "Target@example.org").status, 200);  // 1
  auto change = [&](const std::string& address) {
    return api.call("PUT", "/api/account/email",
                    {{"address", address}, {"password", mallory.password}}, mallory.token);
  };
  EXPECT_EQ(change("TARGET@example.org").status, 200);  // 2
  EXPECT_EQ(api.call("POST", "/api/account/email/pending/resend", nullptr, mallory.token).status,
            200);  // 3
  // A reset request counts for its client whether or not an account has the address.
  EXPECT_EQ(ask_reset(api, "tarGet@EXAMPLE.org", "192.0.2.1").status, 204);  // 4
  EXPECT_EQ(api.mails().size(), 3u);  // no account has it confirmed: no reset mail

  struct Case {
    const char* what;
    std::function<Answer()> send;
  } refused[] = {
      {"registration", [&] { return register_with(api, "mallory3", "tARGET@example.org"); }},
      {"change", [&] { return change(kTarget); }},
      {"resend",
       [&] {
         return api.call("POST", "/api/account/email/pending/resend", nullptr, mallory.token);
       }},
      {"reset", [&] { return ask_reset(api, kTarget, "192.0.2.1"); }},
  };
  for (const auto& c : refused) expect_limited(c.send(), c.what);
  EXPECT_EQ(api.mails().size(), 3u);
  // The refused registration made no account.
  EXPECT_FALSE(api.accounts.credentials("mallory3").has_value());

  // Another recipient is not held.
  EXPECT_EQ(change("other@example.org").status, 200);
  api.pass(std::chrono::hours(1));
  EXPECT_EQ(change(kTarget).status, 200);
}

TEST(MailLimits, AMailboxTakesSoManyMailsFromEveryoneTogether) {
  ApiHarness api({{"mail-mailbox", {3, 3600}}});
  for (int i = 0; i < 3; ++i) {
    auto client = "203.0.113." + std::to_string(i + 1);
    EXPECT_EQ(register_with(api, "spread" + std::to_string(i),
                            i % 2 ? kTarget : "TARGET@example.org", client)
                  .status,
              200);
  }
  expect_limited(register_with(api, "spread9", kTarget, "203.0.113.50"), "a fourth client");
  EXPECT_EQ(api.mails().size(), 3u);
}

TEST(MailLimits, AStrangersRequestsSpendNoneOfTheOwnersBudget) {
  ApiHarness api;  // the default limits: five a client
  // A stranger asks again and again for an address nobody has yet: only they are held.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ask_reset(api, kTarget, kStranger).status, 204);
  expect_limited(ask_reset(api, kTarget, kStranger), "the stranger");

  // The owner registers with it, changes it back and forth, and resets with it.
  auto registered = register_with(api, "owner", kTarget, kOwner);
  ASSERT_EQ(registered.status, 200);
  std::string token = registered.body["token"];
  ASSERT_EQ(api.call("POST", "/api/account/email/confirm",
                     {{"token", api.link_in_newest_mail(kTarget)}}, "", kOwner)
                .status,
            200);
  auto mails = api.mails().size();
  EXPECT_EQ(ask_reset(api, kTarget, kOwner).status, 204);
  EXPECT_EQ(api.mails().size(), mails + 1);
  // Another stranger's requests for it send mail, from their own budget.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ask_reset(api, kTarget, "203.0.113.10").status, 204);
  EXPECT_EQ(ask_reset(api, kTarget, kOwner).status, 204);
  EXPECT_EQ(api.mails().size(), mails + 5);
}

TEST(MailLimits, AResetRequestIsAnsweredAlikeWhetherOrNotAnAccountHasTheAddress) {
  ApiHarness api;
  api.register_account(kTarget);
  struct Case {
    const char* address;
    const char* client;
  } cases[] = {{"target@example.org", "203.0.113.21"}, {"nobody@example.org", "203.0.113.22"}};
  for (const auto& c : cases) {
    std::vector<int> statuses;
    statuses.reserve(7);
    for (int i = 0; i < 7; ++i) statuses.push_back(ask_reset(api, c.address, c.client).status);
    EXPECT_EQ(statuses, (std::vector<int>{204, 204, 204, 204, 204, 429, 429})) << c.address;
  }
}

}  // namespace
}  // namespace quib::testing

// Mails with links, through the API in-process: every mail counts for its recipient, whoever
// asks for it.
#include <gtest/gtest.h>

#include "api_harness.hpp"

namespace quib::testing {

namespace {

const std::string kTarget = "target@example.org";

TEST(MailLimits, EveryMailWithALinkCountsForItsRecipient) {
  ApiHarness api({{"mail-address", {4, 3600}}});
  auto mallory = api.register_account();
  auto registration = api.call("POST", "/api/account",
                               {{"username", "mallory2"},
                                {"password", "a long password"},
                                {"email", kTarget},
                                {"transport", "bearer"}});
  ASSERT_EQ(registration.status, 200);  // 1
  auto change = [&] {
    return api.call("PUT", "/api/account/email",
                    {{"address", kTarget}, {"password", mallory.password}}, mallory.token);
  };
  EXPECT_EQ(change().status, 200);  // 2
  EXPECT_EQ(api.call("POST", "/api/account/email/pending/resend", nullptr, mallory.token).status,
            200);  // 3
  // Reset requests count whether or not an account has the address, from any sender.
  EXPECT_EQ(
      api.call("POST", "/api/password-resets", {{"address", kTarget}}, "", "203.0.113.9").status,
      204);                           // 4
  EXPECT_EQ(api.mails().size(), 3u);  // no account has it confirmed: no reset mail

  struct Case {
    const char* what;
    std::function<Answer()> send;
  } refused[] = {
      {"registration",
       [&] {
         return api.call("POST", "/api/account",
                         {{"username", "mallory3"},
                          {"password", "a long password"},
                          {"email", kTarget},
                          {"transport", "bearer"}});
       }},
      {"change", change},
      {"resend",
       [&] {
         return api.call("POST", "/api/account/email/pending/resend", nullptr, mallory.token);
       }},
      {"reset",
       [&] {
         return api.call("POST", "/api/password-resets", {{"address", kTarget}}, "",
                         "203.0.113.10");
       }},
  };
  for (const auto& c : refused) {
    auto answer = c.send();
    EXPECT_EQ(answer.status, 429) << c.what;
    EXPECT_EQ(answer.error(), "rate_limited") << c.what;
    EXPECT_FALSE(answer.header("Retry-After").empty()) << c.what;
  }
  EXPECT_EQ(api.mails().size(), 3u);
  // The refused registration made no account.
  EXPECT_FALSE(api.accounts.credentials("mallory3").has_value());

  // Another recipient is not held.
  EXPECT_EQ(
      api.call("PUT", "/api/account/email",
               {{"address", "other@example.org"}, {"password", mallory.password}}, mallory.token)
          .status,
      200);
  api.pass(std::chrono::hours(1));
  EXPECT_EQ(change().status, 200);
}

}  // namespace
}  // namespace quib::testing

// PATCH /api/profile through the API in-process.
#include <gtest/gtest.h>

#include "api_harness.hpp"

namespace quib::testing {
namespace {

// Both null and an empty string remove the nickname, while a body without the member, or with only
// an unknown one, leaves it alone.
TEST(Profile, ALeftOutNicknameStaysAndNullRemovesIt) {
  ApiHarness api;
  auto alice = api.register_account();
  auto patch = [&](const nlohmann::json& body) {
    return api.call("PATCH", "/api/profile", body, alice.token);
  };
  ASSERT_EQ(patch({{"nickname", "Ada"}}).status, 200);
  // The cases share one account and run in order. The fourth sets the nickname again after the
  // third removed it, so that the empty string has something to remove.
  struct Case {
    nlohmann::json body;
    nlohmann::json nickname;
  } cases[] = {
      {nlohmann::json::object(), "Ada"},  {{{"other", 1}}, "Ada"},
      {{{"nickname", nullptr}}, nullptr}, {{{"nickname", "Ada"}}, "Ada"},
      {{{"nickname", ""}}, nullptr},
  };
  for (const auto& c : cases) {
    auto answer = patch(c.body);
    ASSERT_EQ(answer.status, 200) << c.body;
    EXPECT_EQ(answer.body["user"]["nickname"], c.nickname) << c.body;
    // Reading the session shows that the change was stored and not just echoed in the answer.
    EXPECT_EQ(api.call("GET", "/api/session", nullptr, alice.token).body["user"]["nickname"],
              c.nickname)
        << c.body;
  }
}

TEST(Profile, ANicknameOfOnlyInvisibleCharactersIsRefused) {
  ApiHarness api;
  auto alice = api.register_account();
  // The third name has visible letters around a zero-width joiner and is refused as well.
  for (const char* nickname : {"\u200d", "\u3164\u3164", "Ada\u200dLovelace"}) {
    auto answer = api.call("PATCH", "/api/profile", {{"nickname", nickname}}, alice.token);
    EXPECT_EQ(answer.status, 400) << nickname;
    EXPECT_EQ(answer.error(), "invalid_nickname") << nickname;
  }
}

}  // namespace
}  // namespace quib::testing

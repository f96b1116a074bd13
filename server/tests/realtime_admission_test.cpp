// A ticket asked for through the API opens a socket within its 30 s and never after: the
// upgrade goes ahead without an owner, which the network layer closes with 4401.
#include <gtest/gtest.h>

#include "api_harness.hpp"
#include "auth/crypto.hpp"

namespace quib::testing {
namespace {

using namespace std::chrono_literals;

TEST(RealtimeAdmission, ATicketOpensOneSocketWithinThirtySecondsOnly) {
  ApiHarness api;
  auto account = api.register_account();
  auto ticket = [&] {
    auto answer = api.call("POST", "/api/realtime/tickets", nullptr, account.token);
    EXPECT_EQ(answer.status, 200) << answer.response.body;
    return answer.body.value("ticket", "");
  };
  auto fresh = ticket(), late = ticket();
  api.pass(29s);
  auto admitted = api.open_socket(fresh);
  EXPECT_FALSE(admitted.refusal.has_value());
  ASSERT_TRUE(admitted.owner.has_value());
  auto session =
      api.accounts.session(crypto::token_hash(account.token), api.now_ms(), app::kSessionIdleMs);
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(admitted.owner->session_id, session->id);
  EXPECT_EQ(admitted.owner->user_id, session->user_id);
  api.pass(1s);
  for (const auto& used_or_expired : {fresh, late}) {
    auto refused = api.open_socket(used_or_expired);
    EXPECT_FALSE(refused.refusal.has_value());  // upgraded, then closed with 4401
    EXPECT_FALSE(refused.owner.has_value());
  }
}

}  // namespace
}  // namespace quib::testing

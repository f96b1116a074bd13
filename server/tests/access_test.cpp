/*
 * Checks the access rule of a route against a made-up role lookup, and the service's route table
 * as built. The access cases run through a table of access level, sign-in and channel, each with
 * the refusal expected.
 */
#include "app/access.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "features/routes.hpp"

namespace quib::app {
namespace {

// Alice is a member of "c1" and the admin of "c2"; no other roles exist.
ChannelRole fake_roles(const std::string& user_id, const std::string& channel_id) {
  if (user_id != "alice") return ChannelRole::none;
  if (channel_id == "c1") return ChannelRole::member;
  if (channel_id == "c2") return ChannelRole::admin;
  return ChannelRole::none;
}

TEST(RouteAccess, ResolvesChannelRolesFromThePath) {
  using http::Access;
  storage::Session alice{"s1", "alice", "bearer", 0};
  // A member asking for admin access gets 403, but someone with no role gets 404, as if the
  // channel did not exist. Without a session the answer is 401 before any role matters.
  struct Case {
    Access access;
    bool signed_in;
    const char* channel;
    int status;  // 0: allowed
    const char* code;
  } cases[] = {
      {Access::anyone, false, "", 0, ""},
      {Access::signed_in, false, "", 401, "unauthorized"},
      {Access::signed_in, true, "", 0, ""},
      {Access::channel_member, false, "c1", 401, "unauthorized"},
      {Access::channel_member, true, "c1", 0, ""},
      {Access::channel_member, true, "c2", 0, ""},  // an admin is a member too
      {Access::channel_member, true, "c3", 404, "not_found"},
      {Access::channel_admin, true, "c1", 403, "forbidden"},
      {Access::channel_admin, true, "c2", 0, ""},
      {Access::channel_admin, true, "c3", 404, "not_found"},
  };
  for (const auto& c : cases) {
    http::Params params{{"channelId", c.channel}};
    auto session = c.signed_in ? std::optional(alice) : std::nullopt;
    auto refusal = check_access(c.access, params, session, fake_roles);
    // Names the row in a failure, since all rows share the same checks.
    SCOPED_TRACE(std::string("channel ") + c.channel + " status " + std::to_string(c.status));
    if (c.status == 0) {
      EXPECT_FALSE(refusal.has_value());
      continue;
    }
    // Stops here when there is no refusal, as the next lines dereference it.
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->status, c.status);
    EXPECT_EQ(nlohmann::json::parse(refusal->body)["error"], c.code);
  }
}

TEST(RouteAccess, WithoutChannelStorageNoChannelExists) {
  storage::Session alice{"s1", "alice", "bearer", 0};
  // The last argument is an empty role lookup. Alice is signed in, so the 404 comes from the
  // missing roles and not from a missing session.
  auto refusal = check_access(http::Access::channel_member, {{"channelId", "c1"}}, alice, {});
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->status, 404);
}

TEST(RouteTable, TheServiceRoutesMakeOneTable) {
  auto table = features::route_table();
  // The message is only read on failure, when the variant holds the error text instead of a
  // router.
  ASSERT_TRUE(std::holds_alternative<http::Router>(table)) << std::get<std::string>(table);
  auto& router = std::get<http::Router>(table);
  // The rows that hash a password say so, so that they run on the hashing lane.
  for (auto [method, path] : {std::pair{"POST", "/api/session"},
                              {"POST", "/api/account"},
                              {"PUT", "/api/account/email"},
                              {"POST", "/api/password-resets/use"}}) {
    auto match = router.find(method, path);
    ASSERT_EQ(match.kind, http::RouteMatch::Kind::found) << path;
    EXPECT_TRUE(match.route->hashes) << method << " " << path;
  }
  // A counterexample: a table that marked every route as hashing would pass the loop above.
  EXPECT_FALSE(router.find("GET", "/api/features").route->hashes);
}

}  // namespace
}  // namespace quib::app

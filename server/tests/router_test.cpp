/*
 * Checks how the router matches paths and refuses overlapping rows; no server runs and no handler
 * is called. The lookups read the kind, the parameters or the allowed methods that find returns
 * for a path. The refusal test offers one more row to the same three-row table and looks only at
 * whether add reports a problem.
 */
#include "http/router.hpp"

#include <gtest/gtest.h>

namespace quib::http {
namespace {

Router table() {
  // add answers nullopt for a row it accepts, so a fault in the shared rows shows here and not as
  // a puzzling lookup.
  Router router;
  for (auto [method, pattern] : {std::pair{"GET", "/api/session"},
                                 {"POST", "/api/session"},
                                 {"GET", "/api/channels/{channelId}/rooms/{roomId}"}})
    EXPECT_EQ(
        router.add({method, pattern, Access::anyone, [](app::Context&) { return no_content(); }}),
        std::nullopt);
  return router;
}

TEST(Router, MatchesPatternsAndDecodesParameters) {
  auto router = table();
  // The path must be split at its slashes before decoding: %2F then stays inside channelId as
  // ab/c, where decoding first would make an extra segment and match nothing.
  auto match = router.find("GET", "/api/channels/ab%2Fc/rooms/r%20");
  ASSERT_EQ(match.kind, RouteMatch::Kind::found);
  EXPECT_EQ(match.route->pattern, "/api/channels/{channelId}/rooms/{roomId}");
  EXPECT_EQ(match.params.at("channelId"), "ab/c");
  EXPECT_EQ(match.params.at("roomId"), "r ");
}

TEST(Router, TellsUnknownPathsFromUnknownMethods) {
  auto router = table();
  EXPECT_EQ(router.find("GET", "/api/nothing").kind, RouteMatch::Kind::no_path);
  EXPECT_EQ(router.find("GET", "/api/session/extra").kind, RouteMatch::Kind::no_path);
  EXPECT_EQ(router.find("GET", "/api/channels//rooms/x").kind, RouteMatch::Kind::no_path);
  // A broken escape makes the path unknown; the raw text never becomes a parameter.
  EXPECT_EQ(router.find("GET", "/api/channels/%zz/rooms/x").kind, RouteMatch::Kind::no_path);
  auto wrong = router.find("DELETE", "/api/session");
  EXPECT_EQ(wrong.kind, RouteMatch::Kind::no_method);
  EXPECT_EQ(wrong.allowed, "GET, POST");
}

TEST(Router, RefusesRowsThatWouldShareARequest) {
  auto row = [](const char* method, const char* pattern, Access access = Access::anyone) {
    return Route{method, pattern, access, [](app::Context&) { return no_content(); }};
  };
  struct Case {
    Route route;
    bool refused;
  } cases[] = {
      {row("GET", "/api/session"), true},                       // the same row again
      {row("GET", "/api/channels/{id}/rooms/{room}"), true},    // other names, same paths
      {row("GET", "/api/channels/mine/rooms/{roomId}"), true},  // a literal inside a parameter
      {row("GET", "/api/{what}"), true},                        // matches /api/session
      {row("PUT", "/api/session"), false},                      // another method
      {row("GET", "/api/channels/{channelId}/rooms"), false},   // another length
      {row("GET", "/api/session/{id}"), false},
      {row("GET", "/api/channels", Access::channel_member), true},  // no {channelId} to resolve
      {row("GET", "/api/channels/{channelId}", Access::channel_admin), false},
  };
  for (auto& c : cases) {
    // Each case gets a fresh table, so a row accepted earlier cannot cause a later refusal.
    auto router = table();
    // Copied before the route is moved into add, because the failure message needs it afterwards.
    auto pattern = c.route.pattern;
    auto problem = router.add(std::move(c.route));
    EXPECT_EQ(problem.has_value(), c.refused) << pattern;
  }
}

}  // namespace
}  // namespace quib::http

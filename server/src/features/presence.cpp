// GET /api/presence: who of the people the caller may see is online.
#include "realtime/presence.hpp"

#include <algorithm>

#include "app/context.hpp"
#include "features/routes.hpp"

namespace quib::features {

namespace {

// Everyone but the caller is read as offline unless the caller may see them (a stranger's
// presence says nothing). The caller counts as online to themselves: their socket may open
// only after this answer.
http::Response read_presence(app::Context& context) {
  auto& services = context.services;
  const auto& caller = context.user_id();
  // Seeing someone's presence goes both ways, so the people who watch the caller are the people
  // the caller watches.
  auto watched = services.storage.people.presence_watchers(caller);
  std::vector<std::string> online;
  if (auto asked = context.request.query_value("user")) {
    bool seen =
        *asked == caller || (std::find(watched.begin(), watched.end(), *asked) != watched.end() &&
                             services.presence.online(*asked));
    if (seen) online.push_back(*asked);
  } else {
    online.push_back(caller);
    auto others = services.presence.online_among(watched);
    online.insert(online.end(), others.begin(), others.end());
  }
  return http::json_response(200, {{"online", online}});
}

}  // namespace

std::vector<http::Route> presence_routes() {
  return {
      {.method = "GET",
       .pattern = "/api/presence",
       .access = http::Access::signed_in,
       .handler = read_presence},
  };
}

}  // namespace quib::features

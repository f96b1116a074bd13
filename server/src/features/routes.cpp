/*
 * Builds the router by calling each feature's list function in turn and moving its rows in. The
 * first row the router refuses ends the work, and its reason is returned instead of a partial
 * table. A new feature's function must join the list here, or its endpoints stay unreachable.
 */
#include "features/routes.hpp"

namespace quib::features {

std::variant<http::Router, std::string> route_table() {
  http::Router router;
  for (auto feature :
       {feature_routes,     session_routes,        account_routes,      realtime_routes,
        email_routes,       password_reset_routes, profile_routes,      channel_routes,
        member_routes,      room_routes,           messages_routes,     unread_routes,
        invite_routes,      presence_routes,       friend_routes,       block_routes,
        direct_chat_routes, avatar_routes,         account_data_routes, account_deletion_routes,
        call_routes})
    for (auto& route : feature())
      if (auto problem = router.add(std::move(route))) return *problem;
  return router;
}

}  // namespace quib::features

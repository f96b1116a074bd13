/*
 * Turns a route's access level into a go-ahead or a refusal by testing the cheapest facts first:
 * the level itself, then the session, and only then the caller's role in the channel.
 */
#include "app/access.hpp"

#include "http/errors.hpp"
#include "storage/channels.hpp"

namespace quib::app {

// The returned function keeps a reference, so `channels` must outlive it.
ChannelRoles stored_roles(storage::Channels& channels) {
  return [&channels](const std::string& user_id, const std::string& channel_id) {
    auto role = channels.role(user_id, channel_id);
    if (!role) return ChannelRole::none;
    return *role == storage::Role::admin ? ChannelRole::admin : ChannelRole::member;
  };
}

std::optional<http::Response> check_access(http::Access access, const http::Params& params,
                                           const std::optional<storage::Session>& session,
                                           const ChannelRoles& roles) {
  if (access == http::Access::anyone) return std::nullopt;
  if (!session) return http::error(http::Error::unauthorized);
  if (access == http::Access::signed_in) return std::nullopt;
  auto channel = params.find("channelId");
  // An unset `roles` or a route without a channelId parameter gives none, so a channel route
  // refuses with 404 instead of letting the caller through.
  auto role = roles && channel != params.end() ? roles(session->user_id, channel->second)
                                               : ChannelRole::none;
  if (role == ChannelRole::none)
    return http::error(http::Error::not_found, "There is no such channel.");
  if (access == http::Access::channel_admin && role != ChannelRole::admin)
    return http::error(http::Error::forbidden, "Only channel admins can do that.");
  return std::nullopt;
}

}  // namespace quib::app

#include "app/access.hpp"

#include "http/errors.hpp"

namespace quib::app {

std::optional<http::Response> check_access(http::Access access, const http::Params& params,
                                           const std::optional<storage::Session>& session,
                                           const ChannelRoles& roles) {
  if (access == http::Access::anyone) return std::nullopt;
  if (!session) return http::error(http::Error::unauthorized);
  if (access == http::Access::signed_in) return std::nullopt;
  auto channel = params.find("channelId");
  auto role = roles && channel != params.end() ? roles(session->user_id, channel->second)
                                               : ChannelRole::none;
  if (role == ChannelRole::none)
    return http::error(http::Error::not_found, "There is no such channel.");
  if (access == http::Access::channel_admin && role != ChannelRole::admin)
    return http::error(http::Error::forbidden, "Only channel admins can do that.");
  return std::nullopt;
}

}  // namespace quib::app

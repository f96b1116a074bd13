#pragma once
// Who may use a route, decided from its access and the path's parameters before the handler runs.
#include <functional>
#include <optional>
#include <string>

#include "http/message.hpp"
#include "http/router.hpp"
#include "storage/records.hpp"

namespace quib::storage {
class Channels;
}

namespace quib::app {

enum class ChannelRole { none, member, admin };
// The caller's role in a channel, as the channel storage knows it.
using ChannelRoles =
    std::function<ChannelRole(const std::string& user_id, const std::string& channel_id)>;
// The roles as `channels` records them: one indexed read per call.
ChannelRoles stored_roles(storage::Channels& channels);

// Nothing when the caller may go on, else the refusal: 401 without a session, 404 for a channel
// the caller is not in (as if it did not exist), 403 for a member where an admin is needed.
// Without `roles` no channel exists yet.
std::optional<http::Response> check_access(http::Access access, const http::Params& params,
                                           const std::optional<storage::Session>& session,
                                           const ChannelRoles& roles);

}  // namespace quib::app

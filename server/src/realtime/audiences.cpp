/*
 * Turns an event's audience into user ids. users() visits the variant, and overload resolution
 * picks the users_of() for the kind it holds, so a new kind does not compile until it has one.
 */
#include "realtime/audiences.hpp"

namespace quib::realtime {

std::vector<std::string> Audiences::users(const Audience& audience) {
  return std::visit([&](const auto& kind) { return users_of(kind); }, audience);
}

std::vector<std::string> Audiences::users_of(const audience::User& audience) {
  return {audience.id};
}

std::vector<std::string> Audiences::users_of(const audience::Users& audience) {
  return audience.ids;
}

std::vector<std::string> Audiences::users_of(const audience::ProfileViewers& audience) {
  return people_.profile_viewers(audience.user_id);
}

std::vector<std::string> Audiences::users_of(const audience::ChannelMembers& audience) {
  auto users = people_.channel_members(audience.channel_id);
  // Nothing removes duplicates here: someone in `also` who is still a member is listed twice.
  users.insert(users.end(), audience.also.begin(), audience.also.end());
  return users;
}

std::vector<std::string> Audiences::users_of(const audience::PresenceWatchers& audience) {
  return people_.presence_watchers(audience.user_id);
}

}  // namespace quib::realtime

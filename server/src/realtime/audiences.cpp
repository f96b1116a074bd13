#include "realtime/audiences.hpp"

namespace quib::realtime {

std::vector<std::string> Audiences::users(const Audience& audience) {
  return std::visit([&](const auto& kind) { return users_of(kind); }, audience);
}

std::vector<std::string> Audiences::users_of(const audience::User& audience) {
  return {audience.id};
}

std::vector<std::string> Audiences::users_of(const audience::ProfileViewers& audience) {
  return accounts_.profile_viewers(audience.user_id);
}

}  // namespace quib::realtime

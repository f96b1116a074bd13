// The members of a channel: the list, an admin changing a role, removing a member or leaving.
#include "app/context.hpp"
#include "app/records.hpp"
#include "features/channel_common.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"

namespace quib::features {

namespace {

struct RoleBody {
  std::string role;
  static constexpr auto members() { return std::tuple{http::member("role", &RoleBody::role)}; }
};

// Does no membership check of its own: it relies on the channel_member access set on its route.
http::Response list_members(app::Context& context) {
  auto records = nlohmann::json::array();
  for (const auto& member :
       context.services.storage.channels.members(context.params.at("channelId")))
    records.push_back(app::member_record(member));
  return http::json_response(200, {{"members", records}});
}

http::Response set_role(app::Context& context) {
  auto read = http::read_body<RoleBody>(context.request);
  if (!read.ok()) return read.failure();
  const auto& role = read.value().role;
  // The match is exact, so “Admin” is refused too. Once this has passed, the conditional below can
  // take everything that is not “admin” as a plain member.
  if (role != "admin" && role != "member")
    return http::error(http::Error::invalid_body, "The role must be “admin” or “member”.");
  // changed() turns the storage result into an outcome that holds either the member or a finished
  // error response, which is why the failure is returned as it is.
  auto member = changed(context.services.storage.channels.set_role(
      context.params.at("channelId"), context.params.at("userId"),
      role == "admin" ? storage::Role::admin : storage::Role::member));
  if (!member.ok()) return member.failure();
  return http::json_response(200, {{"member", app::member_record(member.value())}});
}

// An admin removes anyone; a member removes only themselves (leaves).
http::Response remove_member(app::Context& context) {
  auto& services = context.services;
  // The caller's id goes along with the target's because the route admits plain members too:
  // storage needs both to tell leaving (the same id twice) from removing someone else.
  auto refused =
      services.storage.channels.remove_member(context.params.at("channelId"), context.user_id(),
                                              context.params.at("userId"), services.now_ms());
  if (refused) return refusal(*refused);
  return http::no_content();
}

}  // namespace

// PATCH and DELETE share a path but not an access level. Leaving is a DELETE by a plain member, so
// asking for channel_admin there would keep members from leaving.
std::vector<http::Route> member_routes() {
  return {
      {.method = "GET",
       .pattern = "/api/channels/{channelId}/members",
       .access = http::Access::channel_member,
       .handler = list_members},
      {.method = "PATCH",
       .pattern = "/api/channels/{channelId}/members/{userId}",
       .access = http::Access::channel_admin,
       .handler = set_role},
      {.method = "DELETE",
       .pattern = "/api/channels/{channelId}/members/{userId}",
       .access = http::Access::channel_member,
       .handler = remove_member},
  };
}

}  // namespace quib::features

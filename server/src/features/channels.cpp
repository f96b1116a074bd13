// Channels: the caller's list (or the channels shared with someone), create, rename, delete.
#include "app/context.hpp"
#include "app/records.hpp"
#include "auth/crypto.hpp"
#include "features/channel_common.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"

namespace quib::features {

namespace {

// Serves the channel list and the creating, renaming and deleting of channels. Create and rename
// read the checked name first and pass the storage result through changed(), so a bad name or a
// refused write returns early as its error, and a stored channel goes on to channel_answer. The
// handlers test no roles themselves: the access value on each route does that before they can rely
// on it.
http::Response channel_answer(const storage::Channel& channel) {
  return http::json_response(200, {{"channel", app::channel_record(channel)}});
}

// ?member={userId}: the caller's channels that user is in too (none for an unknown user).
http::Response list_channels(app::Context& context) {
  auto& channels = context.services.storage.channels;
  auto member = context.request.query_value("member");
  auto list =
      member ? channels.shared(context.user_id(), *member) : channels.of_user(context.user_id());
  auto records = nlohmann::json::array();
  for (const auto& channel : list) records.push_back(app::channel_record(channel));
  return http::json_response(200, {{"channels", records}});
}

http::Response create_channel(app::Context& context) {
  auto name = read_name(context.request);
  if (!name.ok()) return name.failure();
  auto& services = context.services;
  // The id is made here and handed over with the name, and the storage returns the channel it
  // stored. The answer is built from that returned value, not from the request.
  auto created = changed(services.storage.channels.create(
      context.user_id(), {crypto::new_id(), name.value()}, services.now_ms()));
  if (!created.ok()) return created.failure();
  return channel_answer(created.value());
}

http::Response rename_channel(app::Context& context) {
  auto name = read_name(context.request);
  if (!name.ok()) return name.failure();
  auto renamed = changed(
      context.services.storage.channels.rename(context.params.at("channelId"), name.value()));
  if (!renamed.ok()) return renamed.failure();
  return channel_answer(renamed.value());
}

// Unlike create and rename, this has no refusal to pass on: the answer is the same whatever remove
// found.
http::Response delete_channel(app::Context& context) {
  auto& services = context.services;
  services.storage.channels.remove(context.params.at("channelId"), services.now_ms());
  return http::no_content();
}

}  // namespace

std::vector<http::Route> channel_routes() {
  // The name in braces in a pattern is the key a handler gives to params.at, so the two must stay
  // the same.
  return {
      {.method = "GET",
       .pattern = "/api/channels",
       .access = http::Access::signed_in,
       .handler = list_channels},
      {.method = "POST",
       .pattern = "/api/channels",
       .access = http::Access::signed_in,
       .handler = create_channel},
      {.method = "PATCH",
       .pattern = "/api/channels/{channelId}",
       .access = http::Access::channel_admin,
       .handler = rename_channel},
      {.method = "DELETE",
       .pattern = "/api/channels/{channelId}",
       .access = http::Access::channel_admin,
       .handler = delete_channel},
  };
}

}  // namespace quib::features

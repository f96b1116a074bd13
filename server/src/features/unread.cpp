// PUT /api/channels/{channelId}/rooms/{roomId}/read and GET /api/unread: read positions in text
// rooms.
#include "app/context.hpp"
#include "app/records.hpp"
#include "features/message_rules.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"

namespace quib::features {

namespace {

// The two at() calls throw when a parameter is missing, so this handler must stay on a pattern
// that names both {channelId} and {roomId}. The channel_member access covers the channel alone; a
// room that storage doesn't find is answered with 404 here.
http::Response mark_read(app::Context& context) {
  auto seq = read_position(context.request);
  if (!seq.ok()) return seq.failure();
  auto marked = context.services.storage.reads.mark_room_read(
      context.params.at("channelId"), context.params.at("roomId"), context.user_id(), seq.value());
  if (marked == storage::Marked::not_found)
    return http::error(http::Error::not_found, "There is no such room.");
  return http::no_content();
}

http::Response unread(app::Context& context) {
  auto unread = context.services.storage.reads.unread(context.user_id());
  auto rooms = nlohmann::json::array();
  // The json type has no reserve of its own, so get_ref reaches the vector inside it. That works
  // because rooms was created as an array; on another type get_ref throws.
  rooms.get_ref<nlohmann::json::array_t&>().reserve(unread.size());
  for (const auto& room : unread) rooms.push_back(app::unread_record(room));
  // Moved, not copied: a user in many channels has thousands of rows.
  return http::json_response(200, {{"rooms", std::move(rooms)}});
}

}  // namespace

// The handler unread relies on signed_in access, since it asks for context.user_id() without
// checking for a session.
std::vector<http::Route> unread_routes() {
  return {
      {.method = "PUT",
       .pattern = "/api/channels/{channelId}/rooms/{roomId}/read",
       .access = http::Access::channel_member,
       .handler = mark_read},
      {.method = "GET",
       .pattern = "/api/unread",
       .access = http::Access::signed_in,
       .handler = unread},
  };
}

}  // namespace quib::features

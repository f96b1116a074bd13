// The rooms of a channel: the list, and an admin creating, renaming, moving and deleting them.
#include "app/context.hpp"
#include "app/records.hpp"
#include "auth/crypto.hpp"
#include "features/channel_common.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"

namespace quib::features {

namespace {

struct NewRoomBody {
  std::string kind;
  std::string name;
  static constexpr auto members() {
    return std::tuple{http::member("kind", &NewRoomBody::kind),
                      http::member("name", &NewRoomBody::name)};
  }
};

struct PositionBody {
  // Signed, so that a sent -1 stays -1 and move_room can refuse it.
  int64_t position = 0;
  static constexpr auto members() {
    return std::tuple{http::member("position", &PositionBody::position)};
  }
};

// Shared by creating and renaming, so both answer with a room record of the same shape.
http::Response room_answer(const storage::Room& room) {
  return http::json_response(200, {{"room", app::room_record(room)}});
}

http::Response list_rooms(app::Context& context) {
  auto records = nlohmann::json::array();
  for (const auto& room : context.services.storage.rooms.of_channel(context.params.at("channelId")))
    records.push_back(app::room_record(room));
  return http::json_response(200, {{"rooms", records}});
}

// Both fields are checked before an id is made or storage is called, so a refused request leaves
// nothing behind.
http::Response create_room(app::Context& context) {
  auto read = http::read_body<NewRoomBody>(context.request);
  if (!read.ok()) return read.failure();
  const auto& body = read.value();
  if (body.kind != "text" && body.kind != "voice")
    return http::error(http::Error::invalid_body, "The kind must be “text” or “voice”.");
  auto name = checked_name(body.name);
  if (!name.ok()) return name.failure();
  auto& services = context.services;
  // The channel comes from the path, the one the admin access was checked for, and not from the
  // body. The kind is “text” or “voice” by now, so whatever is not “voice” is a text room.
  storage::Room room{crypto::new_id(), context.params.at("channelId"),
                     body.kind == "voice" ? storage::RoomKind::voice : storage::RoomKind::text,
                     name.value()};
  auto created = changed(services.storage.rooms.create(room, services.now_ms()));
  if (!created.ok()) return created.failure();
  // Answers with the room that storage returned, not with the local one passed in.
  return room_answer(created.value());
}

http::Response rename_room(app::Context& context) {
  auto name = read_name(context.request);
  if (!name.ok()) return name.failure();
  // Channel and room id go together, here as in moving and deleting: access is checked for the
  // channel alone, so storage needs both to keep an admin of one channel from reaching a room of
  // another.
  auto renamed = changed(context.services.storage.rooms.rename(
      context.params.at("channelId"), context.params.at("roomId"), name.value()));
  if (!renamed.ok()) return renamed.failure();
  return room_answer(renamed.value());
}

// A position past the last place moves the room to the end: the caller may have counted rooms
// that someone has deleted since.
http::Response move_room(app::Context& context) {
  auto read = http::read_body<PositionBody>(context.request);
  if (!read.ok()) return read.failure();
  // Only the lower bound is checked here. With three rooms, position 9 is passed on as it is,
  // while -1 is refused.
  if (read.value().position < 0)
    return http::error(http::Error::invalid_body, "The position counts from 0.");
  auto moved = changed(context.services.storage.rooms.move(
      context.params.at("channelId"), context.params.at("roomId"), read.value().position));
  if (!moved.ok()) return moved.failure();
  // Moving one room shifts others, so the answer holds the kind and the list of room ids from
  // storage's result instead of a single room record.
  return http::json_response(200, {{"kind", app::room_kind_name(moved.value().kind)},
                                   {"roomIds", moved.value().room_ids}});
}

http::Response delete_room(app::Context& context) {
  // A value here is the reason for a refusal, and no value means the room is gone. That is the
  // reverse of creating and renaming, where changed() gives the room on success.
  auto refused = context.services.storage.rooms.remove(context.params.at("channelId"),
                                                       context.params.at("roomId"));
  if (refused) return refusal(*refused);
  return http::no_content();
}

}  // namespace

// Members may read the list, and the four routes that change rooms ask for channel_admin. The
// handlers check no role themselves, so a new route that changes rooms has to set that access
// here. Moving has its own path because PATCH on the room itself already means renaming.
std::vector<http::Route> room_routes() {
  return {
      {.method = "GET",
       .pattern = "/api/channels/{channelId}/rooms",
       .access = http::Access::channel_member,
       .handler = list_rooms},
      {.method = "POST",
       .pattern = "/api/channels/{channelId}/rooms",
       .access = http::Access::channel_admin,
       .handler = create_room},
      {.method = "PATCH",
       .pattern = "/api/channels/{channelId}/rooms/{roomId}",
       .access = http::Access::channel_admin,
       .handler = rename_room},
      {.method = "PUT",
       .pattern = "/api/channels/{channelId}/rooms/{roomId}/position",
       .access = http::Access::channel_admin,
       .handler = move_room},
      {.method = "DELETE",
       .pattern = "/api/channels/{channelId}/rooms/{roomId}",
       .access = http::Access::channel_admin,
       .handler = delete_room},
  };
}

}  // namespace quib::features

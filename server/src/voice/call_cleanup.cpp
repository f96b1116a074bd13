#include "voice/call_cleanup.hpp"

#include <string>

#include "log.hpp"
#include "storage/calls.hpp"
#include "voice/media_rooms.hpp"
#include "voice/media_server.hpp"

namespace quib::voice {

void CallCleanup::committed(const std::vector<realtime::Event>& events) {
  std::string last_ended;  // an end comes as one event to each party
  for (const auto& event : events) {
    try {
      if (const auto* removed = std::get_if<realtime::MemberRemoved>(&event.payload)) {
        for (const auto& room_id : calls_.drop_member(removed->channel_id, removed->user_id))
          media_.remove_participant(room_media(room_id), removed->user_id);
      } else if (const auto* room = std::get_if<realtime::RoomDeleted>(&event.payload)) {
        calls_.drop_room(room->id);
        media_.delete_room(room_media(room->id));
      } else if (const auto* channel = std::get_if<realtime::ChannelDeleted>(&event.payload)) {
        for (const auto& room_id : calls_.drop_channel(channel->id))
          media_.delete_room(room_media(room_id));
      } else if (const auto* ended = std::get_if<realtime::DirectCallEnded>(&event.payload)) {
        // Whoever is still in an ended call's media room (a caller waiting for an answer, the
        // other side of a hang-up) is let go by the server, not left to their client.
        if (ended->id != last_ended) media_.delete_room(direct_media(ended->id));
        last_ended = ended->id;
      }
    } catch (const std::exception& failure) {
      log_line(std::string("call cleanup failed: ") + failure.what());
    }
  }
}

}  // namespace quib::voice

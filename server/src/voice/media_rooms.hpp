#pragma once
// The names of the media rooms on the LiveKit server: "room-{roomId}" for a voice room's call,
// "direct-{callId}" for a direct call. Ids never hold '-', so a name reads back unambiguously.
#include <cstdint>
#include <string>
#include <string_view>

namespace quib::voice {

inline constexpr int64_t kRingMs = 30'000;

inline std::string room_media(std::string_view room_id) {
  return "room-" + std::string(room_id);
}
inline std::string direct_media(std::string_view call_id) {
  return "direct-" + std::string(call_id);
}

struct MediaRoom {
  enum class Kind { none, room, direct } kind = Kind::none;
  std::string id;
  std::string name;
};

inline MediaRoom parse_media_room(std::string_view name) {
  for (auto [prefix, kind] : {std::pair{std::string_view("room-"), MediaRoom::Kind::room},
                              std::pair{std::string_view("direct-"), MediaRoom::Kind::direct}})
    if (name.starts_with(prefix) && name.size() > prefix.size())
      return {kind, std::string(name.substr(prefix.size())), std::string(name)};
  return {};
}

}  // namespace quib::voice

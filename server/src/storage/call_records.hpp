#pragma once
// The value types of calls: who is in a voice room's call, and the one-to-one calls.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/records.hpp"

namespace quib::storage {

struct RoomCall {
  std::string room_id;
  std::string channel_id;
  std::vector<std::string> user_ids;  // in the order they joined
};

struct DirectCall {
  std::string id;
  std::string caller_id;
  std::string callee_id;
  int64_t started_at = 0;
  int64_t ring_until = 0;
  std::optional<int64_t> answered_at;
};

// A direct call as one of its two parties sees it.
struct DirectCallView {
  DirectCall call;
  User other;
  bool incoming = false;
};

// One connection the media server reported in a media room: of a voice room's call, or of a
// direct call's.
struct MediaMember {
  enum class Of { room, direct_call } of = Of::room;
  std::string id;  // the room or the direct call
  std::string user_id;
  std::string sid;
  bool operator==(const MediaMember&) const = default;
};

enum class CallEnd { declined, cancelled, unanswered, ended };

}  // namespace quib::storage

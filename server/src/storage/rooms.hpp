#pragma once
// The rooms of a channel: text rooms and voice rooms, each kind in its own order (positions
// 0 … n-1 without holes). Each method is one read or one write (transaction); a refused write
// changes nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/channels.hpp"
#include "storage/records.hpp"

namespace quib::storage {

class Database;

// The order of one kind of room in a channel.
struct RoomOrder {
  RoomKind kind = RoomKind::text;
  std::vector<std::string> room_ids;
};

class Rooms {
 public:
  explicit Rooms(Database& db) : db_(db) {}

  // Text rooms before voice rooms, each kind by position.
  std::vector<Room> of_channel(const std::string& channel_id);
  // Appends the room at the end of its kind.
  Changed<Room> create(const Room& room, int64_t now);
  Changed<Room> rename(const std::string& channel_id, const std::string& room_id,
                       const std::string& name);
  // A position past the end moves the room to the end; moving a room to where it is changes
  // nothing and publishes nothing.
  Changed<RoomOrder> move(const std::string& channel_id, const std::string& room_id,
                          int64_t position);
  // With its messages and read positions.
  std::optional<Refused> remove(const std::string& channel_id, const std::string& room_id);

 private:
  Database& db_;
};

}  // namespace quib::storage

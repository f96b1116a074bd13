#pragma once
// How far each user has read in each text room, and the rooms with messages they have not read.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/records.hpp"

namespace quib::storage {

class Database;

enum class Marked { raised, unchanged, not_found };

class Reads {
 public:
  explicit Reads(Database& db) : db_(db) {}

  // Raises the reader's position in the room to `seq`, capped at its newest message, and tells
  // the reader's sockets with room.read; a position at or below the one stored changes nothing.
  // not_found when the room is no text room of that channel or the reader is not one of its
  // members.
  Marked mark_room_read(const std::string& channel_id, const std::string& room_id,
                        const std::string& reader_id, int64_t seq);
  // The text rooms of the user's channels whose newest message is above the user's position,
  // by channel in the order the user joined them, then by room position.
  std::vector<UnreadRoom> unread(const std::string& user_id);

 private:
  Database& db_;
};

}  // namespace quib::storage

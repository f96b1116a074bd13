#pragma once
// Bulk-fills a stopped service's database for the read bench, in one transaction through the
// service's own SQLite layer: much faster than sending the messages.
#include <cstdint>
#include <string>

namespace quib::tools {

struct ReadSeed {
  std::string page_room;  // gets `page_messages` messages by `page_author`
  std::string page_author;
  int64_t page_messages = 0;
  std::string unread_user;  // each text room of their channels: `room_messages` by the author
  int room_messages = 0;
};

// Returns how many of the unread user's rooms hold messages they have not read.
int seed_reads(const std::string& database, const ReadSeed& seed);

}  // namespace quib::tools

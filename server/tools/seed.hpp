#pragma once
// Fills a stopped service's database for the benches, much faster than through the API:
// accounts through the service's own storage (one password hash for all), and messages in one
// transaction through its SQLite layer.
#include <cstdint>
#include <ostream>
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

// Creates (and migrates) the database when it is new, adds the accounts `prefix` + 0, 1, …
// with a bearer session each, and writes "id token" a line to `out`.
void seed_accounts(const std::string& database, const std::string& prefix, int count,
                   std::ostream& out);

}  // namespace quib::tools

#include "storage/people.hpp"

#include "storage/database.hpp"

namespace quib::storage {

namespace {

std::vector<std::string> ids(sqlite::Statement& row) {
  std::vector<std::string> found;
  while (row.step()) found.push_back(row.text(0));
  return found;
}

// Friends and direct chats join these as their tables arrive.
constexpr const char* kSharingChannels =
    "SELECT DISTINCT others.user_id FROM members AS mine "
    "JOIN members AS others ON others.channel_id = mine.channel_id "
    "WHERE mine.user_id = ?1 AND others.user_id <> ?1";

}  // namespace

std::vector<std::string> People::channel_members(const std::string& channel_id) {
  return db_.read([&](sqlite::Connection& db) {
    auto row = db.prepare("SELECT user_id FROM members WHERE channel_id = ?");
    row.bind(1, channel_id);
    return ids(row);
  });
}

std::vector<std::string> People::profile_viewers(const std::string& user_id) {
  auto viewers = presence_watchers(user_id);
  viewers.push_back(user_id);
  return viewers;
}

std::vector<std::string> People::presence_watchers(const std::string& user_id) {
  return db_.read([&](sqlite::Connection& db) {
    auto row = db.prepare(kSharingChannels);
    row.bind(1, user_id);
    return ids(row);
  });
}

}  // namespace quib::storage

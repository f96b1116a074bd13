#pragma once
// Who is connected to whom: the queries that turn an event's audience into users.
#include <string>
#include <vector>

#include "storage/sqlite.hpp"

namespace quib::storage {

class Database;

// Everyone but the user who sees the user's profile, read on the given connection (a write that
// ends those relations reads them first).
std::vector<std::string> profile_viewers_besides(sqlite::Connection& db,
                                                 const std::string& user_id);

class People {
 public:
  explicit People(Database& db) : db_(db) {}

  std::vector<std::string> channel_members(const std::string& channel_id);
  // The user and everyone who sees the user's profile (and so gets its user.updated).
  std::vector<std::string> profile_viewers(const std::string& user_id);
  // Everyone but the user who sees whether the user is online: friends and the people who share
  // a channel with the user.
  std::vector<std::string> presence_watchers(const std::string& user_id);

 private:
  Database& db_;
};

}  // namespace quib::storage

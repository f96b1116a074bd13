/*
 * Answers who must hear about a change by collecting user ids from memberships, friendships and
 * direct chats, each public lookup borrowing a read-only connection for one query.
 */
#include "storage/people.hpp"

#include <string>

#include "storage/database.hpp"

namespace quib::storage {

namespace {

// Steps the statement to its end, so its parameters must be bound before; no rows give an empty
// list.
std::vector<std::string> ids(sqlite::Statement& row) {
  std::vector<std::string> found;
  while (row.step()) found.push_back(row.text(0));
  return found;
}

// UNION leaves each person once.
constexpr const char* kPresenceWatchers =
    "SELECT others.user_id FROM members AS mine "
    "JOIN members AS others ON others.channel_id = mine.channel_id "
    "WHERE mine.user_id = ?1 AND others.user_id <> ?1 "
    "UNION SELECT friend_id FROM friendships WHERE user_id = ?1";
// Beside those, whoever has a direct chat with the user: its log shows the user's name.
const std::string kProfileViewers =
    std::string(kPresenceWatchers) +
    " UNION SELECT CASE WHEN low_user = ?1 THEN high_user ELSE low_user END FROM direct_chats "
    "WHERE low_user = ?1 OR high_user = ?1";

}  // namespace

// Takes the caller's connection, so it also works inside a transaction and sees that transaction's
// own changes.
std::vector<std::string> profile_viewers_besides(sqlite::Connection& db,
                                                 const std::string& user_id) {
  auto row = db.prepare(kProfileViewers);
  row.bind(1, user_id);
  return ids(row);
}

// An unknown channel gives an empty list, not an error.
std::vector<std::string> People::channel_members(const std::string& channel_id) {
  return db_.read([&](sqlite::Connection& db) {
    auto row = db.prepare("SELECT user_id FROM members WHERE channel_id = ?");
    row.bind(1, channel_id);
    return ids(row);
  });
}

std::vector<std::string> People::profile_viewers(const std::string& user_id) {
  auto viewers =
      db_.read([&](sqlite::Connection& db) { return profile_viewers_besides(db, user_id); });
  // The query leaves the user out, so they are added here: with one friend B who also shares a
  // channel, the result is B, then the user.
  viewers.push_back(user_id);
  return viewers;
}

// Someone with only a direct chat is not included, nor is the user.
std::vector<std::string> People::presence_watchers(const std::string& user_id) {
  return db_.read([&](sqlite::Connection& db) {
    auto row = db.prepare(kPresenceWatchers);
    row.bind(1, user_id);
    return ids(row);
  });
}

}  // namespace quib::storage

#pragma once
// Friends and friend requests. A friendship is one row each way; at most one request waits
// between two people. A request to someone who had blocked the sender is kept hidden: the sender
// sees it waiting, the other person never sees it.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "storage/records.hpp"
#include "storage/sqlite.hpp"

namespace quib::storage {

class Database;
class Write;

inline constexpr int64_t kFriendsPerUser = 1000;
inline constexpr int64_t kWaitingRequestsPerUser = 100;

struct FriendList {
  std::vector<Friend> friends;          // in the order the friendships began
  std::vector<FriendRequest> requests;  // newest first
};

enum class FriendRefusal {
  not_found,
  no_user,
  own_username,
  blocked,
  already_friends,
  already_asked,
  too_many_friends,
  too_many_waiting
};

// What asking made: a friendship at once (the other had asked), or a request.
using Asked = std::variant<Friend, FriendRequest, FriendRefusal>;

class Friends {
 public:
  explicit Friends(Database& db) : db_(db) {}

  FriendList list(const std::string& user_id);
  Asked ask(const std::string& user_id, const std::string& username, int64_t now);
  // Accepts the other person's request: not_found when there is none the user can see.
  std::variant<Friend, FriendRefusal> accept(const std::string& user_id,
                                             const std::string& other_id, int64_t now);
  // Declines an incoming request or cancels an outgoing one; false when there is none.
  bool drop_request(const std::string& user_id, const std::string& other_id);
  // Ends the friendship; false when there was none.
  bool remove(const std::string& user_id, const std::string& other_id);

 private:
  Database& db_;
};

// Rows the blocks and direct chats share.
namespace friendship {
bool exists(sqlite::Connection& db, const std::string& user_id, const std::string& other_id);
// Ends the friendship of the two, telling both (friend.removed), when there is one.
void end(Write& write, const std::string& user_id, const std::string& other_id);
// Drops the request between the two, whichever way it goes, telling the people who see it.
bool drop_request(Write& write, const std::string& user_id, const std::string& other_id);
}  // namespace friendship

}  // namespace quib::storage

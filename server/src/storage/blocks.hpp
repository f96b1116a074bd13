#pragma once
// People a user blocked. Blocking ends the friendship and any request between the two; the
// blocked person is never told.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "storage/records.hpp"
#include "storage/sqlite.hpp"

namespace quib::storage {

class Database;

inline constexpr int64_t kBlockedPerUser = 1000;

enum class BlockRefusal { not_found, own_user, too_many_blocked };

class Blocks {
 public:
  explicit Blocks(Database& db) : db_(db) {}

  // The blocked people, newest first.
  std::vector<User> list(const std::string& blocker_id);
  // The blocked person; blocking someone blocked already changes nothing and tells no one.
  std::variant<User, BlockRefusal> block(const std::string& blocker_id,
                                         const std::string& blocked_id, int64_t now);
  // false when that person was not blocked.
  bool unblock(const std::string& blocker_id, const std::string& blocked_id);

 private:
  Database& db_;
};

namespace blocking {
bool has_blocked(sqlite::Connection& db, const std::string& blocker_id,
                 const std::string& blocked_id);
}  // namespace blocking

}  // namespace quib::storage

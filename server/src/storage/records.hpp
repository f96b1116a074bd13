#pragma once
// The values the storage domains take and answer. Times are milliseconds since the epoch, given
// by the caller; secrets arrive hashed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quib::storage {

struct User {
  std::string id;
  std::string username;
  std::optional<std::string> nickname;
  std::optional<std::string> avatar_url;
  bool deleted = false;
};

struct NewSession {
  std::string id;
  std::string user_id;
  std::string token_hash;
  std::string transport;  // "bearer" or "cookie"
  int64_t now = 0;
};

struct Session {
  std::string id;
  std::string user_id;
  std::string transport;
  int64_t last_used_at = 0;
};

struct EmailState {
  std::optional<std::string> address;  // confirmed
  std::optional<std::string> pending;  // waits for its link
};

// A link mailed to an address (confirmation) or an account (reset).
struct NewLink {
  std::string token_hash;
  int64_t expires_at = 0;
};

struct Credentials {
  User user;
  std::string password_hash;
};

enum class Created { ok, username_taken };

struct Confirmed {
  enum class Kind { ok, expired, taken } kind = Kind::expired;
  std::string user_id;
  std::string username;
  std::string address;
};

struct ResetUsed {
  bool ok = false;
  User user;
  std::vector<std::string> ended_sessions;
};

}  // namespace quib::storage

#pragma once
// Everything the service keeps, behind one interface. Each method is one transaction; times
// are milliseconds since the epoch, given by the caller. Secrets arrive hashed.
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

class Storage {
 public:
  virtual ~Storage() = default;

  // Accounts
  virtual Created create_account(const User& user, const std::string& password_hash,
                                 const std::optional<std::string>& pending_email,
                                 const std::optional<NewLink>& email_link,
                                 const NewSession& session) = 0;
  virtual std::optional<User> user(const std::string& id) = 0;
  virtual std::optional<Credentials> credentials(const std::string& username) = 0;
  virtual std::optional<std::string> password_hash(const std::string& user_id) = 0;
  virtual std::optional<User> set_nickname(const std::string& user_id,
                                           const std::optional<std::string>& nickname) = 0;
  // The users who see this user's profile (and so get its user.updated).
  virtual std::vector<std::string> user_audience(const std::string& user_id) = 0;

  // Sessions: found by the token's hash while used within `idle_ms`.
  virtual void create_session(const NewSession& session) = 0;
  virtual std::optional<Session> session(const std::string& token_hash, int64_t now,
                                         int64_t idle_ms) = 0;
  virtual void touch_session(const std::string& session_id, int64_t now) = 0;
  virtual void delete_session(const std::string& session_id) = 0;

  // E-mail
  virtual EmailState email(const std::string& user_id) = 0;
  virtual void set_pending_email(const std::string& user_id, const std::string& address,
                                 const NewLink& link) = 0;
  virtual void replace_email_link(const std::string& user_id, const NewLink& link) = 0;
  virtual void remove_email(const std::string& user_id) = 0;  // confirmed and pending
  virtual void cancel_pending_email(const std::string& user_id) = 0;
  virtual Confirmed confirm_email(const std::string& token_hash, int64_t now) = 0;
  virtual std::optional<User> user_by_confirmed_email(const std::string& address) = 0;

  // Password resets
  virtual void create_password_reset(const std::string& user_id, const NewLink& link) = 0;
  virtual std::optional<User> password_reset_user(const std::string& token_hash, int64_t now) = 0;
  // Sets the password, spends the link and every other of the account, ends all its sessions
  // and opens `session`.
  virtual ResetUsed use_password_reset(const std::string& token_hash, int64_t now,
                                       const std::string& password_hash,
                                       const NewSession& session) = 0;

  // Removes expired sessions and links.
  virtual void sweep(int64_t now, int64_t session_idle_ms) = 0;
};

}  // namespace quib::storage

#pragma once
// Accounts and their sessions. Each method is one read or one write (transaction).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "storage/records.hpp"

namespace quib::storage {

class Database;

class Accounts {
 public:
  // `name_secret` keys the names that deleted accounts keep (rows::retired_username).
  Accounts(Database& db, std::string name_secret) : db_(db), name_secret_(std::move(name_secret)) {}

  // Keys the kept names that older versions stored unkeyed; answers how many.
  int key_retired_usernames();

  // Opens `session` for the new account; `pending_email` waits for `email_link`.
  Created create_account(const User& user, const std::string& password_hash,
                         const std::optional<std::string>& pending_email,
                         const std::optional<NewLink>& email_link, const NewSession& session);
  std::optional<User> user(const std::string& id);
  std::optional<Credentials> credentials(const std::string& username);
  std::optional<std::string> password_hash(const std::string& user_id);
  // Publishes user.updated.
  std::optional<User> set_nickname(const std::string& user_id,
                                   const std::optional<std::string>& nickname);

  // Sets or (with nothing) removes the avatar's address; publishes user.updated when it changed.
  // Answers the user and the address it had before, whose file the caller deletes.
  std::optional<AvatarChange> set_avatar(const std::string& user_id,
                                         const std::optional<std::string>& avatar_url);
  // Every avatar address an account holds.
  std::vector<std::string> avatar_urls();

  // Sessions: found by the token's hash while used within `idle_ms`.
  void create_session(const NewSession& session);
  std::optional<Session> session(const std::string& token_hash, int64_t now, int64_t idle_ms);
  void touch_session(const std::string& session_id, int64_t now);
  void delete_session(const std::string& session_id);
  // Removes the sessions unused for `idle_ms`.
  void sweep(int64_t now, int64_t idle_ms);

 private:
  Database& db_;
  std::string name_secret_;
};

}  // namespace quib::storage

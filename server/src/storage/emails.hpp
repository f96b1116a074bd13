#pragma once
// E-mail addresses and the links mailed for them: confirmation of a pending address, password
// reset by a confirmed one. Confirmed addresses are unique whatever their letter case. Each
// method is one read or one write (transaction); the writes that change an account's
// addresses publish its email.updated.
#include <cstddef>
#include <optional>
#include <string>

#include "storage/records.hpp"

namespace quib::storage {

class Database;

// Live reset links an account may have; a new one retires the oldest.
inline constexpr size_t kLiveResetLinks = 3;

class Emails {
 public:
  explicit Emails(Database& db) : db_(db) {}

  EmailState email(const std::string& user_id);
  void set_pending_email(const std::string& user_id, const std::string& address,
                         const NewLink& link);
  void replace_email_link(const std::string& user_id, const NewLink& link);
  void remove_email(const std::string& user_id);  // confirmed and pending
  void cancel_pending_email(const std::string& user_id);
  Confirmed confirm_email(const std::string& token_hash, int64_t now);
  std::optional<User> user_by_confirmed_email(const std::string& address);

  void create_password_reset(const std::string& user_id, const NewLink& link);
  std::optional<User> password_reset_user(const std::string& token_hash, int64_t now);
  // Sets the password, spends the link and every other of the account, ends all its sessions
  // and opens `session`.
  ResetUsed use_password_reset(const std::string& token_hash, int64_t now,
                               const std::string& password_hash, const NewSession& session);

  // Removes expired links.
  void sweep(int64_t now);

 private:
  Database& db_;
};

}  // namespace quib::storage

#pragma once
// Deleting an account: one write that ends everything the account has while its messages stay,
// from a user answered as deleted.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "storage/records.hpp"

namespace quib::storage {

class Database;

struct AccountDeleted {
  std::vector<std::string> ended_sessions;
  std::optional<std::string> avatar_url;  // its file goes once the write has committed
  // What named the account, for the mails that still do: its username and its e-mail addresses
  // (confirmed and pending).
  std::string username;
  std::vector<std::string> addresses;
};

struct DeletionRefused {
  enum class Kind { no_account, sole_admin } kind = Kind::no_account;
  // For sole_admin: the channels with other members where the user is the only admin.
  std::vector<Channel> channels;
};

class AccountDeletion {
 public:
  // `name_secret` keys the name the account keeps (rows::retired_username).
  AccountDeletion(Database& db, std::string name_secret)
      : db_(db), name_secret_(std::move(name_secret)) {}

  // Leaves every channel (deleting those the user is alone in), ends the sessions, friendships,
  // requests and blocks, and removes the credentials, profile, e-mail address, reset links,
  // invites and removals; a direct chat whose other person is deleted too goes; the username is
  // kept only as its keyed hash. Refused, with nothing changed, while the user is the only admin of
  // a channel with other members. The log is checkpointed after, so that no copy of the deleted
  // rows stays in it.
  std::variant<AccountDeleted, DeletionRefused> delete_account(const std::string& user_id,
                                                               int64_t now);

 private:
  std::variant<AccountDeleted, DeletionRefused> delete_rows(const std::string& user_id,
                                                            int64_t now);

  Database& db_;
  std::string name_secret_;
};

}  // namespace quib::storage

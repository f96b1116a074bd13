#pragma once
// Everything stored about one user that is theirs, read from one snapshot for the data export.
// Secrets and their hashes (password, session tokens, invite codes) are never part of it, nor
// anything another person wrote.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/records.hpp"

namespace quib::storage {

class Database;

struct SessionEntry {
  std::string id;
  std::string transport;
  int64_t created_at = 0;
  int64_t last_used_at = 0;
};

struct MembershipEntry {
  Channel channel;
  Role role = Role::member;
  int64_t joined_at = 0;
};

struct InviteEntry {
  std::string id;
  std::string channel_id;
  std::optional<std::string> invited_user;  // empty for a link
  int64_t created_at = 0;
  int64_t expires_at = 0;
  int64_t uses = 0;
  std::optional<int64_t> max_uses;
  std::optional<int64_t> withdrawn_at;
};

// A friend, a request (either way) or a block, with when it began.
struct RelationEntry {
  std::string user_id;
  int64_t since = 0;
  bool outgoing = false;  // for requests: the user asked
};

struct ReadEntry {
  std::string conversation_id;
  int64_t seq = 0;
};

struct AccountData {
  User user;
  int64_t created_at = 0;
  EmailState email;
  std::vector<SessionEntry> sessions;
  std::vector<MembershipEntry> channels;
  std::vector<RelationEntry> friends, requests, blocks;
  std::vector<InviteEntry> invites;
  std::vector<ReadEntry> reads;
};

// A message the user wrote, and where: a text room of a channel, or another conversation.
struct OwnMessage {
  std::string id;
  std::string conversation_id;
  std::optional<std::string> room_id, channel_id;  // set for a text room
  int64_t seq = 0;
  std::string text;
  int64_t sent_at = 0;
};

class AccountDataReader {
 public:
  explicit AccountDataReader(Database& db) : db_(db) {}

  // Gives `head` the account's data, then `message` each message the user wrote (oldest first),
  // all from one snapshot; false when there is no such user.
  bool read(const std::string& user_id, const std::function<void(const AccountData&)>& head,
            const std::function<void(const OwnMessage&)>& message);

 private:
  Database& db_;
};

}  // namespace quib::storage

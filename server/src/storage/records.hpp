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

struct AvatarChange {
  User user;
  std::optional<std::string> old_url;  // the address replaced or removed
};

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

// Channels, their people and rooms.
struct Channel {
  std::string id;
  std::string name;
};

enum class Role { member, admin };

struct Member {
  User user;
  Role role = Role::member;
};

enum class RoomKind { text, voice };

struct Room {
  std::string id;
  std::string channel_id;
  RoomKind kind = RoomKind::text;
  std::string name;
};

// The channel invite a direct message carries, as it stands now.
struct MessageInvite {
  enum class Status { open, accepted, expired, withdrawn };
  std::string id;
  Channel channel;
  Status status = Status::open;
  int64_t expires_at = 0;
};

// A message of a conversation (a text room or a direct chat).
struct Message {
  std::string id;
  int64_t seq = 0;
  User author;
  std::string text;
  int64_t sent_at = 0;
  std::string nonce;
  std::optional<MessageInvite> invite;  // direct chats only
};

// An invite as its channel's invite list shows it.
struct Invite {
  std::string id;
  std::string channel_id;
  User created_by;
  std::optional<User> invited_user;  // none: a link anyone with the code can use
  int64_t expires_at = 0;
  int64_t uses = 0;
  std::optional<int64_t> max_uses;  // none: no limit
};

struct InvitePreview {
  Channel channel;
  int64_t members = 0;
  User invited_by;
  int64_t expires_at = 0;
};

// A text room with messages the user has not read.
struct UnreadRoom {
  std::string channel_id;
  std::string room_id;
  int64_t read_seq = 0;
  int64_t last_seq = 0;
};

// Friends, requests and direct chats, seen by one of the two people: `user` is the other.
struct Friend {
  User user;
  int64_t since = 0;
};

struct FriendRequest {
  enum class Direction { incoming, outgoing };
  User user;
  Direction direction = Direction::outgoing;
};

struct DirectChat {
  User user;
  int64_t read_seq = 0;
  Message last;
};

}  // namespace quib::storage

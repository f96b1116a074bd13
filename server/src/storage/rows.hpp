#pragma once
// Rows that several storage domains read or write, on whichever connection they hold: a read
// connection, or a write's own.
#include <optional>
#include <string>
#include <string_view>

#include "storage/records.hpp"
#include "storage/sqlite.hpp"

namespace quib::storage {
class Write;
}

namespace quib::storage::rows {

// A deleted account keeps its row (its messages still name it as author) with this prefix and
// a keyed hash of its username in place of the name, so that the name stays taken; a name never
// holds ':'. read_user() answers such a user as deleted, without a username.
inline constexpr std::string_view kRetiredPrefix = "deleted:";
bool is_retired_username(std::string_view username);
// The prefix and HMAC-SHA256 under the server's name secret of the name's SHA-256 (hex): a list
// of names finds nothing in it without the secret. Keyed over the SHA-256 so that the kept
// names of older versions (the bare SHA-256) can be keyed without knowing the names.
std::string retired_username(std::string_view name_secret, std::string_view username);
// Keys the kept names that migration 8 marked as bare SHA-256 ("deleted:sha256:…"); one already
// keyed is left alone. Answers how many it keyed.
int key_retired_usernames(sqlite::Connection& db, std::string_view name_secret);

// The columns read_user() reads, in its order.
inline constexpr const char* kUserColumns =
    "users.id, users.username, users.nickname, users.avatar_url";
User read_user(sqlite::Statement& row, int first = 0);
std::optional<User> user(sqlite::Connection& db, const std::string& id);

void insert_session(sqlite::Connection& db, const NewSession& session);

EmailState email(sqlite::Connection& db, const std::string& user_id);
// Makes `address` the user's pending one with this link, replacing any pending before.
void set_pending_email(sqlite::Connection& db, const std::string& user_id,
                       const std::string& address, const NewLink& link);

// Channels and their members.
inline constexpr int64_t kChannelsPerUser = 100;
std::optional<Channel> channel(sqlite::Connection& db, const std::string& id);
std::optional<Role> role(sqlite::Connection& db, const std::string& channel_id,
                         const std::string& user_id);
std::optional<Member> member(sqlite::Connection& db, const std::string& channel_id,
                             const std::string& user_id);
int64_t channels_of(sqlite::Connection& db, const std::string& user_id);
// Adds the user to the channel. What its rooms hold already counts as read: joining a busy
// channel does not mark every room unread.
void add_member(sqlite::Connection& db, const std::string& channel_id, const std::string& user_id,
                Role role, int64_t now);
// Deletes the channel with its rooms' messages and read positions; publishes channel.deleted to
// the members it had, and the invite messages of its invites as they read now.
void delete_channel(Write& write, const std::string& channel_id, int64_t now);

// The newest seq of a text room of the channel, when `member_id` is one of the channel's members;
// nothing for a voice room, another channel's room or a caller outside the channel.
std::optional<int64_t> text_room_last_seq(sqlite::Connection& db, const std::string& channel_id,
                                          const std::string& room_id, const std::string& member_id);
// Raises the user's read position in the conversation to `seq`; false when it was there already
// (no row reads as 0).
bool raise_read_position(sqlite::Connection& db, const std::string& user_id,
                         const std::string& conversation_id, int64_t seq);

}  // namespace quib::storage::rows

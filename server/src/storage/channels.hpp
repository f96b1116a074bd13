#pragma once
// Channels and their members. Each method is one read or one write (transaction); every write
// names the events it causes. A refused write changes nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "storage/records.hpp"

namespace quib::storage {

class Database;

inline constexpr int64_t kRoomsPerChannel = 100;

// Why a channel, member or room write was refused.
enum class Refused {
  not_found,  // the channel, room or member is not there
  forbidden,  // the caller's role does not allow it
  last_admin,
  too_many_channels,
  too_many_rooms,
};
template <class T>
using Changed = std::variant<T, Refused>;

class Channels {
 public:
  explicit Channels(Database& db) : db_(db) {}

  // The user's channels in the order the user joined them.
  std::vector<Channel> of_user(const std::string& user_id);
  // The user's channels that `other_id` is in too, in the user's order.
  std::vector<Channel> shared(const std::string& user_id, const std::string& other_id);
  std::optional<Role> role(const std::string& user_id, const std::string& channel_id);

  // The creator becomes its admin.
  Changed<Channel> create(const std::string& creator_id, const Channel& channel, int64_t now);
  Changed<Channel> rename(const std::string& channel_id, const std::string& name);
  // With its rooms, their messages and read positions, its members and invites.
  void remove(const std::string& channel_id, int64_t now);

  // In the order they joined.
  std::vector<Member> members(const std::string& channel_id);
  Changed<Member> set_role(const std::string& channel_id, const std::string& user_id, Role role);
  // `actor_id` removes `user_id`, or leaves when they are the same. A removal is recorded, so
  // that invites made before it no longer admit the person; the only member leaving deletes the
  // channel.
  std::optional<Refused> remove_member(const std::string& channel_id, const std::string& actor_id,
                                       const std::string& user_id, int64_t now);

 private:
  Database& db_;
};

}  // namespace quib::storage

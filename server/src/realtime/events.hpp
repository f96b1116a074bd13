#pragma once
// The catalogue of events the service publishes: each type's name and payload, and the audience
// it goes to. A write names the events it causes; they are published after its commit.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "storage/call_records.hpp"
#include "storage/records.hpp"

namespace quib::realtime {

// Who receives an event. Each kind is resolved to users from storage by one function
// (realtime/audiences.cpp) when the event is published. People an event takes out of an audience
// (a removed member, the members of a deleted channel) are named explicitly, since the commit
// has taken them out of the tables already.
namespace audience {
struct User {  // the user's own sockets
  std::string id;
};
struct Users {  // exactly these people
  std::vector<std::string> ids;
};
struct ProfileViewers {  // the user and everyone who sees the user's profile
  std::string user_id;
};
struct ChannelMembers {  // the channel's members, and these people beside them
  std::string channel_id;
  std::vector<std::string> also{};
};
struct PresenceWatchers {  // the people who see whether the user is online
  std::string user_id;
};
}  // namespace audience
using Audience = std::variant<audience::User, audience::Users, audience::ProfileViewers,
                              audience::ChannelMembers, audience::PresenceWatchers>;

struct UserUpdated {
  static constexpr std::string_view type = "user.updated";
  storage::User user;
};
struct EmailUpdated {
  static constexpr std::string_view type = "email.updated";
  storage::EmailState email;
};
struct ChannelCreated {
  static constexpr std::string_view type = "channel.created";
  storage::Channel channel;
};
struct ChannelUpdated {
  static constexpr std::string_view type = "channel.updated";
  storage::Channel channel;
};
struct ChannelDeleted {
  static constexpr std::string_view type = "channel.deleted";
  std::string id;
};
struct MemberAdded {
  static constexpr std::string_view type = "member.added";
  storage::Channel channel;
  storage::Member member;
};
struct MemberUpdated {
  static constexpr std::string_view type = "member.updated";
  std::string channel_id;
  storage::Member member;
};
struct MemberRemoved {
  static constexpr std::string_view type = "member.removed";
  std::string channel_id;
  std::string user_id;
};
struct RoomCreated {
  static constexpr std::string_view type = "room.created";
  storage::Room room;
};
struct RoomUpdated {
  static constexpr std::string_view type = "room.updated";
  storage::Room room;
};
struct RoomMoved {
  static constexpr std::string_view type = "room.moved";
  std::string channel_id;
  storage::RoomKind kind = storage::RoomKind::text;
  std::vector<std::string> room_ids;  // the new order of that kind
};
struct RoomDeleted {
  static constexpr std::string_view type = "room.deleted";
  std::string channel_id;
  std::string id;
};
struct RoomRead {
  static constexpr std::string_view type = "room.read";
  std::string room_id;
  int64_t seq = 0;
};
struct MessageCreated {
  static constexpr std::string_view type = "message.created";
  std::string channel_id;
  std::string room_id;
  storage::Message message;
};
struct PresenceUpdated {
  static constexpr std::string_view type = "presence.updated";
  std::string user_id;
  bool online = false;
};
// Friends, blocks and direct chats: each event goes to one person, and `user` or `user_id` is the
// other one from that person's side.
struct FriendRequestCreated {
  static constexpr std::string_view type = "friendRequest.created";
  storage::FriendRequest request;
};
struct FriendRequestDeleted {
  static constexpr std::string_view type = "friendRequest.deleted";
  std::string user_id;
};
struct FriendAdded {
  static constexpr std::string_view type = "friend.added";
  storage::Friend friend_;
};
struct FriendRemoved {
  static constexpr std::string_view type = "friend.removed";
  std::string user_id;
};
struct BlockAdded {
  static constexpr std::string_view type = "block.added";
  storage::User user;
};
struct BlockRemoved {
  static constexpr std::string_view type = "block.removed";
  std::string user_id;
};
struct DirectMessageCreated {
  static constexpr std::string_view type = "directMessage.created";
  storage::User user;
  storage::Message message;
};
struct DirectMessageUpdated {
  static constexpr std::string_view type = "directMessage.updated";
  std::string user_id;
  storage::Message message;
};
struct DirectChatRead {
  static constexpr std::string_view type = "directChat.read";
  std::string user_id;
  int64_t seq = 0;
};
struct CallUpdated {
  static constexpr std::string_view type = "call.updated";
  storage::RoomCall call;
};
// Direct calls: each event goes to one party, seen from that party's side.
struct DirectCallCreated {
  static constexpr std::string_view type = "directCall.created";
  storage::DirectCallView call;
};
struct DirectCallAnswered {
  static constexpr std::string_view type = "directCall.answered";
  storage::DirectCallView call;
};
struct DirectCallEnded {
  static constexpr std::string_view type = "directCall.ended";
  std::string id;
  std::string user_id;  // the other party
  storage::CallEnd reason = storage::CallEnd::ended;
};
using Payload =
    std::variant<UserUpdated, EmailUpdated, ChannelCreated, ChannelUpdated, ChannelDeleted,
                 MemberAdded, MemberUpdated, MemberRemoved, RoomCreated, RoomUpdated, RoomMoved,
                 RoomDeleted, RoomRead, MessageCreated, PresenceUpdated, FriendRequestCreated,
                 FriendRequestDeleted, FriendAdded, FriendRemoved, BlockAdded, BlockRemoved,
                 DirectMessageCreated, DirectMessageUpdated, DirectChatRead, CallUpdated,
                 DirectCallCreated, DirectCallAnswered, DirectCallEnded>;

struct Event {
  Payload payload;
  Audience audience;
};

// Each event with the audience the service's rules give it.
Event user_updated(storage::User user);
// A deleted account's record, to `viewers`: who saw it before the deletion ended their relations.
Event deleted_user_updated(storage::User user, std::vector<std::string> viewers);
Event email_updated(std::string user_id, storage::EmailState email);
Event channel_created(std::string creator_id, storage::Channel channel);
Event channel_updated(storage::Channel channel);
// `members`: the people the channel had before the deletion.
Event channel_deleted(std::string channel_id, std::vector<std::string> members);
Event member_added(storage::Channel channel, storage::Member member);
Event member_updated(std::string channel_id, storage::Member member);
Event member_removed(std::string channel_id, std::string user_id);
Event room_created(storage::Room room);
Event room_updated(storage::Room room);
Event room_moved(std::string channel_id, storage::RoomKind kind, std::vector<std::string> room_ids);
Event room_deleted(std::string channel_id, std::string room_id);
Event room_read(std::string reader_id, std::string room_id, int64_t seq);
Event message_created(std::string channel_id, std::string room_id, storage::Message message);
Event presence_updated(std::string user_id, bool online);
// To `recipient` alone; the other person is named from the recipient's side.
Event friend_request_created(std::string recipient, storage::FriendRequest request);
Event friend_request_deleted(std::string recipient, std::string other_id);
Event friend_added(std::string recipient, storage::Friend friend_);
Event friend_removed(std::string recipient, std::string other_id);
Event block_added(std::string blocker_id, storage::User blocked);
Event block_removed(std::string blocker_id, std::string blocked_id);
Event direct_message_created(std::string recipient, storage::User other, storage::Message message);
Event direct_message_updated(std::string recipient, std::string other_id, storage::Message message);
Event direct_chat_read(std::string reader_id, std::string other_id, int64_t seq);

Event call_updated(storage::RoomCall call);
Event direct_call_created(std::string recipient, storage::DirectCallView call);
Event direct_call_answered(std::string recipient, storage::DirectCallView call);
Event direct_call_ended(std::string recipient, std::string call_id, std::string other_id,
                        storage::CallEnd reason);

// The frame a socket receives: {"type": …, "data": …}.
std::string frame(const Event& event);

}  // namespace quib::realtime

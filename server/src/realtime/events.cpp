/*
 * Builds realtime events and turns them into the text that sockets receive. Each builder pairs a
 * payload with the audience that should get it, moving its arguments in so that the event owns its
 * data. Storage is not touched here: an audience such as ChannelMembers is a description, which
 * Audiences later resolves to users. Sending goes through frame(), which picks the data() overload
 * for the payload's type to produce the JSON. The audience itself is never written into the frame.
 */
#include "realtime/events.hpp"

#include "app/records.hpp"
#include "realtime/hub.hpp"

namespace quib::realtime {

Event user_updated(storage::User user) {
  // Copied before the move below: a braced list is evaluated left to right, so the user has
  // already been moved from when the audience is built. The other builders that copy an id first
  // do so for the same reason.
  auto id = user.id;
  return {UserUpdated{std::move(user)}, audience::ProfileViewers{std::move(id)}};
}

// The caller names the viewers outright, so who is told does not depend on what storage holds when
// the audience is resolved.
Event deleted_user_updated(storage::User user, std::vector<std::string> viewers) {
  return {UserUpdated{std::move(user)}, audience::Users{std::move(viewers)}};
}

// Goes to the account's own user, not to the profile viewers that user_updated reaches.
Event email_updated(std::string user_id, storage::EmailState email) {
  return {EmailUpdated{std::move(email)}, audience::User{std::move(user_id)}};
}

Event channel_created(std::string creator_id, storage::Channel channel) {
  return {ChannelCreated{std::move(channel)}, audience::User{std::move(creator_id)}};
}

Event channel_updated(storage::Channel channel) {
  auto id = channel.id;
  return {ChannelUpdated{std::move(channel)}, audience::ChannelMembers{std::move(id)}};
}

// Takes the member list from the caller, because one looked up by channel id after the deletion
// could come back empty.
Event channel_deleted(std::string channel_id, std::vector<std::string> members) {
  return {ChannelDeleted{std::move(channel_id)}, audience::Users{std::move(members)}};
}

// Carries the whole channel beside the member, so a receiver that has no record of the channel yet
// can still use the event.
Event member_added(storage::Channel channel, storage::Member member) {
  auto id = channel.id;
  return {MemberAdded{std::move(channel), std::move(member)},
          audience::ChannelMembers{std::move(id)}};
}

Event member_updated(std::string channel_id, storage::Member member) {
  auto id = channel_id;
  return {MemberUpdated{std::move(channel_id), std::move(member)},
          audience::ChannelMembers{std::move(id)}};
}

Event member_removed(std::string channel_id, std::string user_id) {
  // Names the removed user beside the channel, since a member list read after the removal would
  // leave them out. It is built from copies first, as the payload then moves both ids away.
  audience::ChannelMembers members{channel_id, {user_id}};
  return {MemberRemoved{std::move(channel_id), std::move(user_id)}, std::move(members)};
}

Event room_created(storage::Room room) {
  auto id = room.channel_id;
  return {RoomCreated{std::move(room)}, audience::ChannelMembers{std::move(id)}};
}

Event room_updated(storage::Room room) {
  auto id = room.channel_id;
  return {RoomUpdated{std::move(room)}, audience::ChannelMembers{std::move(id)}};
}

Event room_moved(std::string channel_id, storage::RoomKind kind,
                 std::vector<std::string> room_ids) {
  auto id = channel_id;
  return {RoomMoved{std::move(channel_id), kind, std::move(room_ids)},
          audience::ChannelMembers{std::move(id)}};
}

Event room_deleted(std::string channel_id, std::string room_id) {
  auto id = channel_id;
  return {RoomDeleted{std::move(channel_id), std::move(room_id)},
          audience::ChannelMembers{std::move(id)}};
}

// Tells the reader alone; the other channel members do not learn from this event how far someone
// has read.
Event room_read(std::string reader_id, std::string room_id, int64_t seq) {
  return {RoomRead{std::move(room_id), seq}, audience::User{std::move(reader_id)}};
}

Event message_created(std::string channel_id, std::string room_id, storage::Message message) {
  auto id = channel_id;
  return {MessageCreated{std::move(channel_id), std::move(room_id), std::move(message)},
          audience::ChannelMembers{std::move(id)}};
}

Event presence_updated(std::string user_id, bool online) {
  auto id = user_id;
  return {PresenceUpdated{std::move(user_id), online}, audience::PresenceWatchers{std::move(id)}};
}

Event friend_request_created(std::string recipient, storage::FriendRequest request) {
  return {FriendRequestCreated{std::move(request)}, audience::User{std::move(recipient)}};
}

// The payload names the other person as the recipient sees it. When a request between "a" and "b"
// goes away, the event for "a" carries "b" and the one for "b" carries "a", so telling both takes
// two calls.
Event friend_request_deleted(std::string recipient, std::string other_id) {
  return {FriendRequestDeleted{std::move(other_id)}, audience::User{std::move(recipient)}};
}

Event friend_added(std::string recipient, storage::Friend friend_) {
  return {FriendAdded{std::move(friend_)}, audience::User{std::move(recipient)}};
}

Event friend_removed(std::string recipient, std::string other_id) {
  return {FriendRemoved{std::move(other_id)}, audience::User{std::move(recipient)}};
}

// Addressed to the blocker; the blocked user is not in the audience.
Event block_added(std::string blocker_id, storage::User blocked) {
  return {BlockAdded{std::move(blocked)}, audience::User{std::move(blocker_id)}};
}

Event block_removed(std::string blocker_id, std::string blocked_id) {
  return {BlockRemoved{std::move(blocked_id)}, audience::User{std::move(blocker_id)}};
}

// `other` is the far end of the chat from the recipient's side, so the two participants need
// separate events with different users in them.
Event direct_message_created(std::string recipient, storage::User other, storage::Message message) {
  return {DirectMessageCreated{std::move(other), std::move(message)},
          audience::User{std::move(recipient)}};
}

Event direct_message_updated(std::string recipient, std::string other_id,
                             storage::Message message) {
  return {DirectMessageUpdated{std::move(other_id), std::move(message)},
          audience::User{std::move(recipient)}};
}

Event direct_chat_read(std::string reader_id, std::string other_id, int64_t seq) {
  return {DirectChatRead{std::move(other_id), seq}, audience::User{std::move(reader_id)}};
}

Event call_updated(storage::RoomCall call) {
  auto id = call.channel_id;
  return {CallUpdated{std::move(call)}, audience::ChannelMembers{std::move(id)}};
}

Event direct_call_created(std::string recipient, storage::DirectCallView call) {
  return {DirectCallCreated{std::move(call)}, audience::User{std::move(recipient)}};
}

Event direct_call_answered(std::string recipient, storage::DirectCallView call) {
  return {DirectCallAnswered{std::move(call)}, audience::User{std::move(recipient)}};
}

Event direct_call_ended(std::string recipient, std::string call_id, std::string other_id,
                        storage::CallEnd reason) {
  return {DirectCallEnded{std::move(call_id), std::move(other_id), reason},
          audience::User{std::move(recipient)}};
}

namespace {

// One overload per payload type. A type added to the event's variant without an overload here
// fails to compile at the visit in frame().
nlohmann::json data(const UserUpdated& event) {
  return app::user_record(event.user);
}

nlohmann::json data(const EmailUpdated& event) {
  return app::email_record(event.email);
}

nlohmann::json data(const ChannelCreated& event) {
  return app::channel_record(event.channel);
}

nlohmann::json data(const ChannelUpdated& event) {
  return app::channel_record(event.channel);
}

nlohmann::json data(const ChannelDeleted& event) {
  // The double braces matter: a list of string-led pairs becomes a JSON object, while single
  // braces would give the array ["id", "..."].
  return {{"id", event.id}};
}

nlohmann::json data(const MemberAdded& event) {
  return {{"channel", app::channel_record(event.channel)},
          {"member", app::member_record(event.member)}};
}

nlohmann::json data(const MemberUpdated& event) {
  return {{"channelId", event.channel_id}, {"member", app::member_record(event.member)}};
}

nlohmann::json data(const MemberRemoved& event) {
  return {{"channelId", event.channel_id}, {"userId", event.user_id}};
}

nlohmann::json data(const RoomCreated& event) {
  return app::room_record(event.room);
}

nlohmann::json data(const RoomUpdated& event) {
  return app::room_record(event.room);
}

nlohmann::json data(const RoomMoved& event) {
  // The room ids become a JSON array in the order the caller gave them.
  return {{"channelId", event.channel_id},
          {"kind", app::room_kind_name(event.kind)},
          {"roomIds", event.room_ids}};
}

nlohmann::json data(const RoomDeleted& event) {
  return {{"channelId", event.channel_id}, {"id", event.id}};
}

nlohmann::json data(const RoomRead& event) {
  return {{"roomId", event.room_id}, {"seq", event.seq}};
}

nlohmann::json data(const MessageCreated& event) {
  // Asks for the nonce explicitly, as DirectMessageCreated does; DirectMessageUpdated leaves that
  // argument at its default.
  return {{"channelId", event.channel_id},
          {"roomId", event.room_id},
          {"message", app::message_record(event.message, app::WithNonce::yes)}};
}

nlohmann::json data(const PresenceUpdated& event) {
  return {{"userId", event.user_id}, {"online", event.online}};
}

nlohmann::json data(const FriendRequestCreated& event) {
  return app::friend_request_record(event.request);
}

nlohmann::json data(const FriendRequestDeleted& event) {
  return {{"userId", event.user_id}};
}

nlohmann::json data(const FriendAdded& event) {
  return app::friend_record(event.friend_);
}

nlohmann::json data(const FriendRemoved& event) {
  return {{"userId", event.user_id}};
}

nlohmann::json data(const BlockAdded& event) {
  return app::block_record(event.user);
}

nlohmann::json data(const BlockRemoved& event) {
  return {{"userId", event.user_id}};
}

nlohmann::json data(const DirectMessageCreated& event) {
  return {{"user", app::user_record(event.user)},
          {"message", app::message_record(event.message, app::WithNonce::yes)}};
}

nlohmann::json data(const DirectMessageUpdated& event) {
  return {{"userId", event.user_id}, {"message", app::message_record(event.message)}};
}

nlohmann::json data(const DirectChatRead& event) {
  return {{"userId", event.user_id}, {"seq", event.seq}};
}

nlohmann::json data(const CallUpdated& event) {
  return app::room_call_record(event.call);
}

nlohmann::json data(const DirectCallCreated& event) {
  return app::direct_call_record(event.call);
}

nlohmann::json data(const DirectCallAnswered& event) {
  return app::direct_call_record(event.call);
}

nlohmann::json data(const DirectCallEnded& event) {
  return {
      {"id", event.id}, {"userId", event.user_id}, {"reason", app::call_end_name(event.reason)}};
}

}  // namespace

// Calls the two-argument frame() overload, so this is not recursion. For example, room_read("u1",
// "r1", 7) yields the data {"roomId":"r1","seq":7}, and "u1" appears only in the audience.
std::string frame(const Event& event) {
  return std::visit([](const auto& payload) { return frame(payload.type, data(payload)); },
                    event.payload);
}

}  // namespace quib::realtime

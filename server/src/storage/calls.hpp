#pragma once
// Calls: who is in each voice room's call (kept from the media server's webhooks) and the
// direct calls between friends with their lifecycle. Each method is one read or one write; the
// writes publish call.updated and the directCall events.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "storage/call_records.hpp"

namespace quib::storage {

class Database;

enum class CallRefusal { not_found, not_friends, in_call, busy };

// A started call, and whether this start made it (a new call rings; calling back someone who
// is ringing you answers their call).
struct StartedCall {
  DirectCallView view;
  enum class How { rings, rings_already, answered } how = How::rings;
};

class Calls {
 public:
  explicit Calls(Database& db) : db_(db) {}

  // The voice room `room_id` of the channel; nothing for a text room or another channel's room.
  bool is_voice_room(const std::string& channel_id, const std::string& room_id);
  // The calls of every voice room whose channel the user is in: by channel in the order the
  // user joined, then by room position.
  std::vector<RoomCall> room_calls_for(const std::string& user_id);

  // True the first time the media server's webhook event `id` comes; false for a repeat. The
  // id is kept until `valid_until_s`, when the token it came with runs out; older ids go.
  bool first_webhook(const std::string& id, int64_t valid_until_s, int64_t now_s);

  // The media server saw the user join or leave the room's media room. A join by someone who
  // is no member of the room's channel (or of a room that is gone) is refused: false, and the
  // caller takes them out of the media room.
  bool joined_room(const std::string& room_id, const std::string& user_id, const std::string& sid);
  void left_room(const std::string& room_id, const std::string& user_id, const std::string& sid);
  void room_finished(const std::string& room_id);
  // The rooms of the channel whose call the user was in, now left (a member removed or gone).
  std::vector<std::string> drop_member(const std::string& channel_id, const std::string& user_id);
  // The rooms of the channel that had people in their call; their rows go.
  std::vector<std::string> drop_channel(const std::string& channel_id);
  void drop_room(const std::string& room_id);

  std::vector<DirectCallView> direct_calls_of(const std::string& user_id);
  std::variant<StartedCall, CallRefusal> start(const std::string& caller_id,
                                               const std::string& callee_id,
                                               const std::string& new_id, int64_t now,
                                               int64_t ring_ms);
  std::variant<DirectCallView, CallRefusal> answer(const std::string& callee_id,
                                                   const std::string& caller_id, int64_t now);
  // Declines, cancels or hangs up the call between the two, as the user's side and its state
  // say; false when there is none.
  bool end(const std::string& user_id, const std::string& other_id);
  // The ring time of the call is over: it ends unanswered when nobody answered it.
  void ring_over(const std::string& call_id);
  // A party of the call joined or left its media room; an answered call ends once both are gone.
  // A join by someone else is refused (false).
  bool joined_direct(const std::string& call_id, const std::string& user_id,
                     const std::string& sid);
  void left_direct(const std::string& call_id, const std::string& user_id, const std::string& sid);
  void direct_finished(const std::string& call_id);
  // The calls still ringing, for their ring ends to be scheduled again after a start.
  std::vector<DirectCall> ringing();
  // Every connection the media server's webhooks put in a media room and did not take out.
  std::vector<MediaMember> media_members();
  // The media server no longer holds that connection: as its "left" webhook would.
  void media_member_gone(const MediaMember& member);

 private:
  Database& db_;
};

}  // namespace quib::storage

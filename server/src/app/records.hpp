#pragma once
// The JSON records the client reads, and answers shared by several endpoints.
#include <nlohmann/json.hpp>
#include <string>

#include "app/context.hpp"
#include "http/message.hpp"
#include "storage/call_records.hpp"
#include "storage/records.hpp"

namespace quib::app {

nlohmann::json user_record(const storage::User& user);
nlohmann::json email_record(const storage::EmailState& state);
nlohmann::json channel_record(const storage::Channel& channel);
nlohmann::json member_record(const storage::Member& member);
nlohmann::json room_record(const storage::Room& room);
nlohmann::json invite_record(const storage::Invite& invite);
nlohmann::json invite_preview_record(const storage::InvitePreview& preview);
nlohmann::json unread_record(const storage::UnreadRoom& room);
// `nonce` in the answer to the send and in its event, so that the sender's pending send settles on
// whichever comes first; pages leave it out.
enum class WithNonce { no, yes };
nlohmann::json message_record(const storage::Message& message, WithNonce nonce = WithNonce::no);
nlohmann::json friend_record(const storage::Friend& friend_);
nlohmann::json friend_request_record(const storage::FriendRequest& request);
nlohmann::json block_record(const storage::User& blocked);
nlohmann::json direct_chat_record(const storage::DirectChat& chat);
nlohmann::json room_call_record(const storage::RoomCall& call);
nlohmann::json direct_call_record(const storage::DirectCallView& view);
std::string_view call_end_name(storage::CallEnd reason);

std::string_view role_name(storage::Role role);
std::string_view room_kind_name(storage::RoomKind kind);
// ISO 8601 in UTC with milliseconds: 2026-12-19T08:53:49.123Z.
std::string iso_time(int64_t ms_since_epoch);

// "bearer" or "cookie"; a cookie session may only be opened by a page of the public origin.
http::Outcome<std::string> read_transport(Context& context, const std::string& transport);
// Opens a session for the user and answers {user, token} (the token only for bearer; the cookie
// for cookie).
http::Response open_session(Context& context, const storage::User& user,
                            const std::string& transport);
// A new session's row and the token that names it.
struct SessionGrant {
  storage::NewSession row;
  std::string token;
};
SessionGrant new_session(Services& services, const std::string& user_id,
                         const std::string& transport);
http::Response signed_in_answer(Context& context, const storage::User& user,
                                const SessionGrant& grant);
std::string session_cookie(const Config& config, const std::string& token, int64_t max_age_s);

}  // namespace quib::app

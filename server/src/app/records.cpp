/*
 * Builds the JSON the client sees from storage rows, and opens sessions. Larger records are put
 * together from smaller ones, above all user_record, so a change to a small one shows in every
 * record that embeds it. Times pass through iso_time and enums through the name functions. Signing
 * in runs from read_transport to open_session, which makes a token, stores only its hash and hands
 * the token out in the body or the cookie according to the transport.
 */
#include "app/records.hpp"

#include <cstdio>
#include <ctime>

#include "auth/crypto.hpp"
#include "http/errors.hpp"

namespace quib::app {

// An unset nickname or avatar is written as null, so all the keys are present in every user
// record.
nlohmann::json user_record(const storage::User& user) {
  return {
      {"id", user.id},
      {"username", user.username},
      {"nickname", user.nickname ? nlohmann::json(*user.nickname) : nlohmann::json(nullptr)},
      {"avatarUrl", user.avatar_url ? nlohmann::json(*user.avatar_url) : nlohmann::json(nullptr)},
      {"deleted", user.deleted},
  };
}

nlohmann::json email_record(const storage::EmailState& state) {
  return {
      {"address", state.address ? nlohmann::json(*state.address) : nlohmann::json(nullptr)},
      {"pendingAddress", state.pending ? nlohmann::json(*state.pending) : nlohmann::json(nullptr)},
  };
}

nlohmann::json channel_record(const storage::Channel& channel) {
  return {{"id", channel.id}, {"name", channel.name}};
}

nlohmann::json member_record(const storage::Member& member) {
  return {{"user", user_record(member.user)}, {"role", role_name(member.role)}};
}

nlohmann::json room_record(const storage::Room& room) {
  return {{"id", room.id},
          {"channelId", room.channel_id},
          {"kind", room_kind_name(room.kind)},
          {"name", room.name}};
}

nlohmann::json invite_record(const storage::Invite& invite) {
  nlohmann::json record = {{"id", invite.id},
                           {"createdBy", user_record(invite.created_by)},
                           {"expiresAt", iso_time(invite.expires_at)},
                           {"uses", invite.uses}};
  // Unlike the nullable fields of a user, these two keys are left out when unset: an invite
  // without a limit has no maxUses at all.
  if (invite.invited_user) record["invitedUser"] = user_record(*invite.invited_user);
  if (invite.max_uses) record["maxUses"] = *invite.max_uses;
  return record;
}

nlohmann::json invite_preview_record(const storage::InvitePreview& preview) {
  return {{"channel", channel_record(preview.channel)},
          {"members", preview.members},
          {"invitedBy", user_record(preview.invited_by)},
          {"expiresAt", iso_time(preview.expires_at)}};
}

nlohmann::json unread_record(const storage::UnreadRoom& room) {
  return {{"channelId", room.channel_id},
          {"roomId", room.room_id},
          {"readSeq", room.read_seq},
          {"lastSeq", room.last_seq}};
}

namespace {

// There is no default case, so compilers that check switches over enums can warn when a status is
// added. Open, and any value outside the list, falls through to the last return.
std::string_view invite_status_name(storage::MessageInvite::Status status) {
  switch (status) {
    case storage::MessageInvite::Status::accepted:
      return "accepted";
    case storage::MessageInvite::Status::expired:
      return "expired";
    case storage::MessageInvite::Status::withdrawn:
      return "withdrawn";
    case storage::MessageInvite::Status::open:
      break;
  }
  return "open";
}

nlohmann::json message_invite_record(const storage::MessageInvite& invite) {
  return {{"id", invite.id},
          {"channel", channel_record(invite.channel)},
          {"status", invite_status_name(invite.status)},
          {"expiresAt", iso_time(invite.expires_at)}};
}

}  // namespace

// The nonce is left out unless the caller asks for it, and the invite appears only on a message
// that carries one.
nlohmann::json message_record(const storage::Message& message, WithNonce nonce) {
  nlohmann::json record = {{"id", message.id},
                           {"seq", message.seq},
                           {"author", user_record(message.author)},
                           {"text", message.text},
                           {"sentAt", iso_time(message.sent_at)}};
  if (nonce == WithNonce::yes) record["nonce"] = message.nonce;
  if (message.invite) record["invite"] = message_invite_record(*message.invite);
  return record;
}

nlohmann::json friend_record(const storage::Friend& friend_) {
  return {{"user", user_record(friend_.user)}, {"since", iso_time(friend_.since)}};
}

nlohmann::json friend_request_record(const storage::FriendRequest& request) {
  bool incoming = request.direction == storage::FriendRequest::Direction::incoming;
  return {{"user", user_record(request.user)}, {"direction", incoming ? "incoming" : "outgoing"}};
}

nlohmann::json block_record(const storage::User& blocked) {
  return {{"user", user_record(blocked)}};
}

// The last message is a shortened form with the author's id alone, not the full message_record, so
// the client has to find the name elsewhere.
nlohmann::json direct_chat_record(const storage::DirectChat& chat) {
  return {{"user", user_record(chat.user)},
          {"readSeq", chat.read_seq},
          {"last",
           {{"seq", chat.last.seq},
            {"authorId", chat.last.author.id},
            {"text", chat.last.text},
            {"sentAt", iso_time(chat.last.sent_at)}}}};
}

nlohmann::json room_call_record(const storage::RoomCall& call) {
  return {{"roomId", call.room_id}, {"channelId", call.channel_id}, {"userIds", call.user_ids}};
}

// The other person and the direction are relative to the viewer, so the two sides of one call need
// separate records. answeredAt stays null until somebody answers.
nlohmann::json direct_call_record(const storage::DirectCallView& view) {
  const auto& call = view.call;
  return {{"id", call.id},
          {"user", user_record(view.other)},
          {"direction", view.incoming ? "incoming" : "outgoing"},
          {"startedAt", iso_time(call.started_at)},
          {"ringUntil", iso_time(call.ring_until)},
          {"answeredAt", call.answered_at ? nlohmann::json(iso_time(*call.answered_at))
                                          : nlohmann::json(nullptr)}};
}

// Follows the same pattern as invite_status_name, with "ended" as the answer for whatever is not
// listed.
std::string_view call_end_name(storage::CallEnd reason) {
  switch (reason) {
    case storage::CallEnd::declined:
      return "declined";
    case storage::CallEnd::cancelled:
      return "cancelled";
    case storage::CallEnd::unanswered:
      return "unanswered";
    case storage::CallEnd::ended:
      break;
  }
  return "ended";
}

// Everything but admin reads as "member".
std::string_view role_name(storage::Role role) {
  return role == storage::Role::admin ? "admin" : "member";
}

std::string_view room_kind_name(storage::RoomKind kind) {
  return kind == storage::RoomKind::voice ? "voice" : "text";
}

std::string iso_time(int64_t ms_since_epoch) {
  auto seconds = static_cast<time_t>(ms_since_epoch / 1000);
  // Division rounds towards zero in C++, so a time before 1970 leaves a negative remainder.
  auto millis = static_cast<int>(ms_since_epoch % 1000);
  // Borrows one second: -1 ms gives seconds 0 and millis -1, which become -1 and 999, printed as
  // 1969-12-31T23:59:59.999Z.
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  tm utc{};
  // The _r form fills our own struct; plain gmtime shares a static one, which other threads could
  // overwrite.
  gmtime_r(&seconds, &utc);
  char text[32];
  size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  // For a four-digit year the date takes 19 characters and this adds 5, which fits in the 32 with
  // the closing zero.
  std::snprintf(text + length, sizeof text - length, ".%03dZ", millis);
  return text;
}

// Gives the transport back unchanged when it is allowed, else the error to answer with. Call it
// before open_session, which does not check the transport again.
http::Outcome<std::string> read_transport(Context& context, const std::string& transport) {
  if (transport != "bearer" && transport != "cookie")
    return http::error(http::Error::invalid_transport);
  if (transport == "cookie" && !context.from_public_origin())
    return http::error(http::Error::forbidden,
                       "A cookie session can only be opened from this service’s own page.");
  return transport;
}

// Builds the grant without storing it; the caller must write the row before the token is of any
// use.
SessionGrant new_session(Services& services, const std::string& user_id,
                         const std::string& transport) {
  SessionGrant grant;
  grant.token = crypto::random_token();
  // The row holds only the hash, so the token cannot be read back from storage later and must go
  // out in this answer.
  grant.row = {crypto::new_id(), user_id, crypto::token_hash(grant.token), transport,
               services.now_ms()};
  return grant;
}

// The path limits the cookie to API requests, so UI files are fetched without it. HttpOnly hides
// it from page scripts, and SameSite=Strict keeps browsers from sending it on requests started by
// other sites.
std::string session_cookie(const Config& config, const std::string& token, int64_t max_age_s) {
  std::string cookie =
      std::string(kSessionCookie) + "=" + token +
      "; Path=/api; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(max_age_s);
  // Browsers would not send a Secure cookie over plain HTTP to an ordinary host, so the attribute
  // depends on the configuration.
  if (config.secure_cookies()) cookie += "; Secure";
  return cookie;
}

http::Response signed_in_answer(Context& context, const storage::User& user,
                                const SessionGrant& grant) {
  nlohmann::json body = {{"user", user_record(user)}};
  // The token goes into the body for bearer only; a cookie session's page never gets to see it.
  if (grant.row.transport == "bearer") body["token"] = grant.token;
  auto response = http::json_response(200, body);
  if (grant.row.transport == "cookie")
    response.set_header(
        "Set-Cookie", session_cookie(context.services.config, grant.token, kSessionIdleMs / 1000));
  return response;
}

http::Response open_session(Context& context, const storage::User& user,
                            const std::string& transport) {
  auto grant = new_session(context.services, user.id, transport);
  // Stored before the answer is built, so if storage throws, no token without a session goes out.
  context.services.storage.accounts.create_session(grant.row);
  return signed_in_answer(context, user, grant);
}

}  // namespace quib::app

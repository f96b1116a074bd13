// GET /api/account/export: one JSON document of everything stored that is the caller's, written
// to a temporary file and streamed from it, so that a long history never sits in memory whole.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/context.hpp"
#include "app/records.hpp"
#include "auth/crypto.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"

namespace quib::features {

namespace {

namespace fs = std::filesystem;

// Builds the download of an account's data by writing JSON text to a file piece by piece. The
// storage's read drives it through two callbacks: the first writes the account's head as an object
// left open, the second adds one message at a time to the array inside it. This needs the head
// callback to run once and before the messages. The file is closed and its stream tested before
// the response is given its path. Absent optional values are written as null, so their keys stay
// in the document.
nlohmann::json optional_time(const std::optional<int64_t>& ms) {
  return ms ? nlohmann::json(app::iso_time(*ms)) : nlohmann::json(nullptr);
}

nlohmann::json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// Holds everything except the messages, built whole in memory. It must return an object with at
// least one member, because export_account cuts off its closing brace and goes on with a comma.
nlohmann::json head_record(const storage::AccountData& data, int64_t now) {
  // This and the lists below start as json::array() because a default json value is null: an
  // account without entries would otherwise export null in place of an empty list.
  nlohmann::json sessions = nlohmann::json::array();
  // endsAt is not a stored time: it is the last use plus the idle limit, so it moves on when the
  // session is used.
  for (const auto& session : data.sessions)
    sessions.push_back({{"transport", session.transport},
                        {"startedAt", app::iso_time(session.created_at)},
                        {"lastUsedAt", app::iso_time(session.last_used_at)},
                        {"endsAt", app::iso_time(session.last_used_at + app::kSessionIdleMs)}});
  nlohmann::json channels = nlohmann::json::array();
  for (const auto& entry : data.channels)
    channels.push_back({{"id", entry.channel.id},
                        {"name", entry.channel.name},
                        {"role", app::role_name(entry.role)},
                        {"joinedAt", app::iso_time(entry.joined_at)}});
  nlohmann::json invites = nlohmann::json::array();
  // An invite with an invited user counts as sent to a friend, one without as a link. A null
  // maxUses means no limit, and a null withdrawnAt means it was not withdrawn.
  for (const auto& invite : data.invites)
    invites.push_back({{"id", invite.id},
                       {"channelId", invite.channel_id},
                       {"kind", invite.invited_user ? "friend" : "link"},
                       {"invitedUserId", optional_text(invite.invited_user)},
                       {"createdAt", app::iso_time(invite.created_at)},
                       {"expiresAt", app::iso_time(invite.expires_at)},
                       {"uses", invite.uses},
                       {"maxUses", invite.max_uses ? nlohmann::json(*invite.max_uses) : nullptr},
                       {"withdrawnAt", optional_time(invite.withdrawn_at)}});
  // Friends, requests and blocks share one entry type. since_name is the JSON key for the time,
  // and the direction is written for requests alone, the one list where it matters who began.
  auto people = [](const std::vector<storage::RelationEntry>& entries, const char* since_name,
                   bool with_direction) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : entries) {
      nlohmann::json item = {{"userId", entry.user_id}, {since_name, app::iso_time(entry.since)}};
      if (with_direction) item["direction"] = entry.outgoing ? "outgoing" : "incoming";
      list.push_back(std::move(item));
    }
    return list;
  };
  nlohmann::json reads = nlohmann::json::array();
  for (const auto& read : data.reads)
    reads.push_back({{"conversationId", read.conversation_id}, {"seq", read.seq}});
  // nlohmann reads a braced list as an object only if each element is a pair that starts with a
  // string; an entry of another shape would turn the whole value into an array.
  return {
      {"exportedAt", app::iso_time(now)},
      {"account",
       {{"id", data.user.id},
        {"username", data.user.username},
        {"registeredAt", app::iso_time(data.created_at)}}},
      {"profile",
       {{"nickname", optional_text(data.user.nickname)},
        {"avatarUrl", optional_text(data.user.avatar_url)}}},
      {"email", app::email_record(data.email)},
      {"sessions", sessions},
      {"friends", people(data.friends, "since", false)},
      {"friendRequests", people(data.requests, "createdAt", true)},
      {"blocks", people(data.blocks, "createdAt", false)},
      {"channels", channels},
      {"invites", invites},
      {"readPositions", reads},
  };
}

// The room id decides the kind: with one the message is from a room, without one it is direct.
nlohmann::json message_record(const storage::OwnMessage& message) {
  return {{"id", message.id},
          {"conversationId", message.conversation_id},
          {"kind", message.room_id ? "room" : "direct"},
          {"channelId", optional_text(message.channel_id)},
          {"roomId", optional_text(message.room_id)},
          {"seq", message.seq},
          {"text", message.text},
          {"sentAt", app::iso_time(message.sent_at)}};
}

// Files of answers a dropped connection never took; none is needed for longer than this.
void remove_stale_exports(const fs::path& folder) {
  std::error_code error;
  // The limit is taken from the file clock because last_write_time uses it, and times of different
  // clocks do not compare. A file written 61 minutes ago is before the limit, one written 59
  // minutes ago is not.
  auto stale = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // With the error code, a folder that cannot be opened gives an empty range instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder, error))
    if (entry.last_write_time(error) < stale) fs::remove(entry.path(), error);
}

http::Response export_account(app::Context& context) {
  auto& services = context.services;
  auto folder = fs::path(services.config.data_dir) / "exports";
  std::error_code error;
  // The error is not looked at here: without the folder the file below cannot be opened, and the
  // stream test at the end answers unavailable.
  fs::create_directories(folder, error);
  remove_stale_exports(folder);
  // A new id for each export keeps two running at the same time from writing to one file.
  auto path = folder / (crypto::new_id() + ".json");

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string username;
  bool first = true;
  bool found = services.storage.account_data.read(
      context.user_id(),
      [&](const storage::AccountData& data) {
        username = data.user.username;
        // A head of {"a":1} loses its last character and becomes {"a":1,"messages":[ here; with no
        // messages the ending then makes it {"a":1,"messages":[]}. This relies on dump() ending in
        // the brace, with nothing after it.
        auto head = head_record(data, services.now_ms()).dump();
        head.pop_back();  // the closing brace: the messages follow
        out << head << ",\"messages\":[";
      },
      [&](const storage::OwnMessage& message) {
        // The comma goes before each message but the first, so three messages get two commas and
        // none trails, which JSON forbids. `first` lives outside the callback to last from one
        // call to the next.
        if (!first) out << ',';
        first = false;
        out << message_record(message).dump();
      });
  if (found) out << "]}";
  // Closing flushes what is still buffered, which can fail on a full disk, so the stream is tested
  // after it. Stream errors stick, so that one test also covers a failed open and earlier failed
  // writes.
  out.close();
  if (!found || !out) {
    fs::remove(path, error);
    return found ? http::error(http::Error::unavailable) : http::error(http::Error::unauthorized);
  }

  // From here on the response holds the path, and the file has to outlive this function because it
  // is streamed later.
  http::Response response;
  response.file = path.string();
  response.file_is_temporary = true;
  response.set_header("Content-Type", "application/json; charset=utf-8");
  // A username is a to z, digits, "_" and ".": nothing that needs quoting.
  response.set_header("Content-Disposition",
                      "attachment; filename=\"quib-data-" + username + ".json\"");
  return response;
}

}  // namespace

std::vector<http::Route> account_data_routes() {
  return {
      {.method = "GET",
       .pattern = "/api/account/export",
       .access = http::Access::signed_in,
       .handler = export_account},
  };
}

}  // namespace quib::features

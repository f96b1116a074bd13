// Who may call each endpoint of channels, members, rooms, messages, invites, unread and presence,
// through the API in-process: one table of endpoints × callers. A channel the caller is not in
// answers exactly as a channel that does not exist, and every refused call leaves the channel
// tables as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "api_harness.hpp"

namespace quib::testing {
namespace {

enum class Caller { signed_out, outsider, removed, member, admin };
constexpr std::array kCallers = {Caller::signed_out, Caller::outsider, Caller::removed,
                                 Caller::member, Caller::admin};
constexpr std::array kCallerNames = {"signed out", "outsider", "removed member", "member", "admin"};

struct Expect {
  int status;
  const char* code = "";  // for a refusal
};
constexpr Expect kUnauthorized{401, "unauthorized"};
constexpr Expect kNotFound{404, "not_found"};
constexpr Expect kForbidden{403, "forbidden"};
constexpr Expect kNoInvite{404, "invite_not_found"};
constexpr Expect kOk{200};
constexpr Expect kDone{204};

// Every row of the channel tables, so that a refused call can be shown to have changed nothing.
std::string channel_tables(storage::Database& database) {
  return database.read([](sqlite::Connection& db) {
    std::string dump;
    for (const char* table :
         {"channels", "members", "removals", "rooms", "messages", "invites", "read_positions"}) {
      std::string columns;
      auto info = db.prepare("SELECT name FROM pragma_table_info(?)");
      info.bind(1, table);
      while (info.step()) columns += (columns.empty() ? "" : ", ") + info.text(0);
      // Rows come in key order: a table's scan order does not change unless the table does.
      std::string sql = "SELECT json_group_array(json_array(";
      sql.append(columns).append(")) FROM ").append(table);
      auto rows = db.prepare(sql);
      rows.step();
      dump += std::string(table) + ": " + rows.text(0) + "\n";
    }
    return dump;
  });
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// The people every row meets: an admin and a member of the channel, a bystander member, a
// member the admin removed, and an outsider who has a channel of their own elsewhere.
struct People {
  ApiHarness api;
  Account admin = api.register_account();
  Account member = api.register_account();
  Account bystander = api.register_account();
  Account removed = api.register_account();
  Account outsider = api.register_account();
  std::map<std::string, std::string> elsewhere = outsiders_channel();

  const Account& as(Caller caller) const {
    switch (caller) {
      case Caller::outsider:
        return outsider;
      case Caller::removed:
        return removed;
      case Caller::admin:
        return admin;
      default:
        return member;
    }
  }
  std::string token(Caller caller) const {
    return caller == Caller::signed_out ? "" : as(caller).token;
  }

  nlohmann::json ok(const std::string& method, const std::string& path, const Account& by,
                    const nlohmann::json& body = nullptr) {
    auto answer = api.call(method, path, body, by.token);
    if (answer.status >= 300)
      throw std::runtime_error(method + " " + path + " answered " + std::to_string(answer.status) +
                               " " + answer.error());
    return answer.body;
  }

  std::map<std::string, std::string> outsiders_channel() {
    auto channel = ok("POST", "/api/channels", outsider, {{"name", "Elsewhere"}})["channel"]["id"];
    auto base = "/api/channels/" + channel.get<std::string>();
    auto room = ok("POST", base + "/rooms", outsider, {{"kind", "text"}, {"name", "far"}});
    auto invite = ok("POST", base + "/invites", outsider, {{"expiresIn", 3600}, {"maxUses", 0}});
    return {{"{foreign_channel}", channel},
            {"{foreign_room}", room["room"]["id"]},
            {"{foreign_invite}", invite["invite"]["id"]}};
  }

  // A fresh channel with every role in place, named by the placeholders the rows use.
  std::map<std::string, std::string> channel() {
    auto id = ok("POST", "/api/channels", admin, {{"name", "Guild"}})["channel"]["id"];
    auto base = "/api/channels/" + id.get<std::string>();
    auto room = ok("POST", base + "/rooms", admin, {{"kind", "text"}, {"name", "general"}});
    auto before = ok("POST", base + "/invites", admin, {{"expiresIn", 3600}, {"maxUses", 0}});
    for (const auto* joiner : {&member, &bystander, &removed})
      ok("POST", "/api/invites/accept", *joiner, {{"code", before["code"]}});
    ok("DELETE", base + "/members/" + removed.id, admin);
    // Milliseconds order a removal and later invites; this one must come after.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    auto after = ok("POST", base + "/invites", admin, {{"expiresIn", 3600}, {"maxUses", 0}});
    auto own = ok("POST", base + "/invites", member, {{"expiresIn", 3600}, {"maxUses", 0}});
    auto room_id = room["room"]["id"].get<std::string>();
    auto voice = ok("POST", base + "/rooms", admin, {{"kind", "voice"}, {"name", "lounge"}});
    ok("POST", base + "/rooms/" + room_id + "/messages", member,
       {{"text", "hello"}, {"nonce", "n1"}});
    // An invite sent to the outsider in a direct chat: direct chats make these, not an endpoint
    // of channels, so it is laid in the table as they would.
    std::string friend_invite = "invite-for-" + id.get<std::string>();
    database().write([&](storage::Write& write) {
      write.db
          .prepare(
              "INSERT INTO invites (id, channel_id, created_by, invited_user, created_at, "
              "expires_at) VALUES (?, ?, ?, ?, ?, ?)")
          .bind(1, friend_invite)
          .bind(2, id.get<std::string>())
          .bind(3, admin.id)
          .bind(4, outsider.id)
          .bind(5, ApiHarness::now_ms())
          .bind(6, ApiHarness::now_ms() + 3'600'000)
          .run();
    });
    return {{"{channel}", id},
            {"{room}", room_id},
            {"{voice}", voice["room"]["id"]},
            {"{admin_invite}", before["invite"]["id"]},
            {"{member_invite}", own["invite"]["id"]},
            {"{old_code}", before["code"]},
            {"{new_code}", after["code"]},
            {"{friend_invite}", friend_invite}};
  }

  void drop(const std::map<std::string, std::string>& place) {
    api.call("DELETE", "/api/channels/" + place.at("{channel}"), nullptr, admin.token);
  }

  storage::Database& database() { return api.database; }
};

struct Row {
  const char* method;
  std::string path;
  nlohmann::json body;
  std::array<Expect, kCallers.size()> expect;  // in the order of kCallers
};

TEST(Rights, EveryEndpointAnswersEachCallerByRole) {
  const std::string C = "/api/channels/{channel}";
  const std::string R = C + "/rooms/{room}";
  const nlohmann::json no_body = nullptr;
  const nlohmann::json link = {{"expiresIn", 3600}, {"maxUses", 0}};
  const std::vector<Row> rows = {
      {"GET", "/api/channels", no_body, {kUnauthorized, kOk, kOk, kOk, kOk}},
      {"GET", "/api/channels?member={admin}", no_body, {kUnauthorized, kOk, kOk, kOk, kOk}},
      {"POST", "/api/channels", {{"name", "Mine"}}, {kUnauthorized, kOk, kOk, kOk, kOk}},
      {"PATCH", C, {{"name", "Renamed"}}, {kUnauthorized, kNotFound, kNotFound, kForbidden, kOk}},
      {"DELETE", C, no_body, {kUnauthorized, kNotFound, kNotFound, kForbidden, kDone}},
      {"GET", C + "/members", no_body, {kUnauthorized, kNotFound, kNotFound, kOk, kOk}},
      {"PATCH",
       C + "/members/{bystander}",
       {{"role", "admin"}},
       {kUnauthorized, kNotFound, kNotFound, kForbidden, kOk}},
      {"DELETE",
       C + "/members/{bystander}",
       no_body,
       {kUnauthorized, kNotFound, kNotFound, kForbidden, kDone}},
      // Leaving: the only admin of a channel with other members may not.
      {"DELETE",
       C + "/members/{me}",
       no_body,
       {kUnauthorized, kNotFound, kNotFound, kDone, {409, "last_admin"}}},
      {"PATCH",
       C + "/members/{me}",
       {{"role", "member"}},
       {kUnauthorized, kNotFound, kNotFound, kForbidden, {409, "last_admin"}}},
      // Somebody who is not a member cannot be changed or removed.
      {"PATCH",
       C + "/members/{outsider}",
       {{"role", "admin"}},
       {kUnauthorized, kNotFound, kNotFound, kForbidden, kNotFound}},
      {"GET", C + "/rooms", no_body, {kUnauthorized, kNotFound, kNotFound, kOk, kOk}},
      {"POST",
       C + "/rooms",
       {{"kind", "voice"}, {"name", "lounge"}},
       {kUnauthorized, kNotFound, kNotFound, kForbidden, kOk}},
      {"PATCH", R, {{"name", "renamed"}}, {kUnauthorized, kNotFound, kNotFound, kForbidden, kOk}},
      {"PUT",
       R + "/position",
       {{"position", 0}},
       {kUnauthorized, kNotFound, kNotFound, kForbidden, kOk}},
      {"DELETE", R, no_body, {kUnauthorized, kNotFound, kNotFound, kForbidden, kDone}},
      {"GET", R + "/messages?limit=50", no_body, {kUnauthorized, kNotFound, kNotFound, kOk, kOk}},
      {"POST",
       R + "/messages",
       {{"text", "hi"}, {"nonce", "n2"}},
       {kUnauthorized, kNotFound, kNotFound, kOk, kOk}},
      {"PUT", R + "/read", {{"seq", 1}}, {kUnauthorized, kNotFound, kNotFound, kDone, kDone}},
      {"GET", "/api/unread", no_body, {kUnauthorized, kOk, kOk, kOk, kOk}},
      // A voice room holds no messages.
      {"GET",
       C + "/rooms/{voice}/messages?limit=50",
       no_body,
       {kUnauthorized, kNotFound, kNotFound, kNotFound, kNotFound}},
      {"POST",
       C + "/rooms/{voice}/messages",
       {{"text", "hi"}, {"nonce", "n4"}},
       {kUnauthorized, kNotFound, kNotFound, kNotFound, kNotFound}},
      {"PUT",
       C + "/rooms/{voice}/read",
       {{"seq", 0}},
       {kUnauthorized, kNotFound, kNotFound, kNotFound, kNotFound}},
      {"POST", C + "/invites", link, {kUnauthorized, kNotFound, kNotFound, kOk, kOk}},
      {"GET", C + "/invites", no_body, {kUnauthorized, kNotFound, kNotFound, kOk, kOk}},
      // A member withdraws only their own invites; an admin any of the channel's.
      {"DELETE",
       C + "/invites/{admin_invite}",
       no_body,
       {kUnauthorized, kNotFound, kNotFound, kNoInvite, kDone}},
      {"DELETE",
       C + "/invites/{member_invite}",
       no_body,
       {kUnauthorized, kNotFound, kNotFound, kDone, kDone}},
      // The invite banner of the sign-in screen previews a code before anyone signs in.
      // The removed member learns at once that this invite will not let them back.
      {"POST",
       "/api/invites/preview",
       {{"code", "{old_code}"}},
       {kOk, kOk, {403, "removed"}, kOk, kOk}},
      {"POST",
       "/api/invites/accept",
       {{"code", "{old_code}"}},
       {kUnauthorized, kOk, {403, "removed"}, {409, "already_member"}, {409, "already_member"}}},
      // An invite made after the removal lets the removed member back in.
      {"POST",
       "/api/invites/accept",
       {{"code", "{new_code}"}},
       {kUnauthorized, kOk, kOk, {409, "already_member"}, {409, "already_member"}}},
      // By id only the invited friend gets in; a link's id is no code.
      {"POST",
       "/api/invites/{friend_invite}/accept",
       no_body,
       {kUnauthorized, kOk, kNoInvite, kNoInvite, kNoInvite}},
      {"POST",
       "/api/invites/{admin_invite}/accept",
       no_body,
       {kUnauthorized, kNoInvite, kNoInvite, kNoInvite, kNoInvite}},
      {"GET", "/api/presence", no_body, {kUnauthorized, kOk, kOk, kOk, kOk}},
      {"GET", "/api/presence?user={admin}", no_body, {kUnauthorized, kOk, kOk, kOk, kOk}},
      // The outsider's room, invite and channel, reached through a channel the caller is in.
      {"GET",
       "/api/channels/{channel}/rooms/{foreign_room}/messages?limit=50",
       no_body,
       {kUnauthorized, kNotFound, kNotFound, kNotFound, kNotFound}},
      {"POST",
       "/api/channels/{channel}/rooms/{foreign_room}/messages",
       {{"text", "hi"}, {"nonce", "n3"}},
       {kUnauthorized, kNotFound, kNotFound, kNotFound, kNotFound}},
      {"PUT",
       "/api/channels/{channel}/rooms/{foreign_room}/read",
       {{"seq", 1}},
       {kUnauthorized, kNotFound, kNotFound, kNotFound, kNotFound}},
      {"DELETE",
       "/api/channels/{channel}/rooms/{foreign_room}",
       no_body,
       {kUnauthorized, kNotFound, kNotFound, kForbidden, kNotFound}},
      {"DELETE",
       "/api/channels/{channel}/invites/{foreign_invite}",
       no_body,
       {kUnauthorized, kNotFound, kNotFound, kNoInvite, kNoInvite}},
      {"GET",
       "/api/channels/{foreign_channel}/members",
       no_body,
       {kUnauthorized, kOk, kNotFound, kNotFound, kNotFound}},
  };

  People people;
  for (const auto& row : rows) {
    auto place = people.channel();
    bool used = false;  // a call changed the channel: the next caller gets a fresh one
    for (auto caller : kCallers) {
      if (used) {
        people.drop(place);
        place = people.channel();
      }
      used = false;
      auto names = place;
      names.insert(people.elsewhere.begin(), people.elsewhere.end());
      names["{me}"] = people.as(caller).id;
      names["{admin}"] = people.admin.id;
      names["{bystander}"] = people.bystander.id;
      names["{outsider}"] = people.outsider.id;
      auto fill = [&](std::string text) {
        for (const auto& [from, to] : names) replace_all(text, from, to);
        return text;
      };
      auto path = fill(row.path);
      auto body = row.body.is_null() ? row.body : nlohmann::json::parse(fill(row.body.dump()));
      auto index = static_cast<size_t>(caller);
      const auto& expect = row.expect[index];
      SCOPED_TRACE(std::string(row.method) + " " + row.path + " by " + kCallerNames[index]);

      auto before = channel_tables(people.database());
      auto answer = people.api.call(row.method, path, body, people.token(caller));
      EXPECT_EQ(answer.status, expect.status) << answer.body;
      if (expect.status >= 400) {
        EXPECT_EQ(answer.error(), expect.code) << answer.body;
        EXPECT_TRUE(answer.body["message"].is_string()) << answer.body;
        EXPECT_EQ(channel_tables(people.database()), before);
      } else if (row.method != std::string("GET")) {
        used = true;
      }
      // Nothing tells a channel the caller is not in from one that never existed.
      bool kept_out = caller == Caller::outsider || caller == Caller::removed;
      if (kept_out && expect.code == kNotFound.code &&
          row.path.find("{channel}") != std::string::npos) {
        auto unknown = row.path;
        replace_all(unknown, "{channel}", "no-such-channel");
        auto elsewhere = people.api.call(row.method, fill(unknown), body, people.token(caller));
        EXPECT_EQ(elsewhere.status, answer.status);
        EXPECT_EQ(elsewhere.body, answer.body);
      }
    }
    people.drop(place);
  }
}

TEST(Rights, AChannelIsListedToItsMembersOnly) {
  People people;
  auto place = people.channel();
  const auto& channel = place["{channel}"];
  auto lists = [&](const Account& who) {
    auto get = [&](const std::string& path) {
      return people.api.call("GET", path, nullptr, who.token).body;
    };
    auto channels = get("/api/channels")["channels"];
    auto shared = get("/api/channels?member=" + people.admin.id)["channels"];
    auto unread = get("/api/unread")["rooms"];
    auto lists_channel = [&](const nlohmann::json& list, const char* member) {
      return std::any_of(list.begin(), list.end(),
                         [&](const nlohmann::json& item) { return item[member] == channel; });
    };
    return std::array{lists_channel(channels, "id"), lists_channel(shared, "id"),
                      lists_channel(unread, "channelId")};
  };
  // The bystander has the member's message unread; the others never see the channel.
  EXPECT_EQ(lists(people.bystander), (std::array{true, true, true}));
  EXPECT_EQ(lists(people.removed), (std::array{false, false, false}));
  EXPECT_EQ(lists(people.outsider), (std::array{false, false, false}));
}

}  // namespace
}  // namespace quib::testing

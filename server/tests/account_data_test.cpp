// The account's own data through the API in-process: the export holds what is the caller's and
// nothing of anyone else's, and no secret; deletion follows its steps in one transaction.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api_harness.hpp"
#include "app/context.hpp"
#include "auth/crypto.hpp"
#include "media/avatar_image.hpp"

namespace quib::testing {
namespace {

// A file that cannot be opened reads as an empty string. So an absent database log adds nothing to
// a search over bytes, while an absent export fails at the JSON parse.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Channel "lounge" with text room "general": alice made it (admin), bob came in by alice's link.
// Both wrote there.
class AccountData : public ::testing::Test {
 protected:
  // The members below are initialised before this body runs, so both accounts exist by now.
  // GoogleTest's ASSERT macros cannot stand in a constructor, hence the EXPECT on bob's accept and
  // the sends going through a void method.
  AccountData() {
    channel =
        api.call("POST", "/api/channels", {{"name", "lounge"}}, alice.token).body["channel"]["id"];
    room = api.call("POST", "/api/channels/" + channel + "/rooms",
                    {{"kind", "text"}, {"name", "general"}}, alice.token)
               .body["room"]["id"];
    auto invite = api.call("POST", "/api/channels/" + channel + "/invites",
                           {{"expiresIn", 3600}, {"maxUses", 0}}, alice.token);
    code = invite.body["code"];
    EXPECT_EQ(api.call("POST", "/api/invites/accept", {{"code", code}}, bob.token).status, 200);
    // Later tests rely on this order: alice's messages are at indices 0 and 2 of the room's page,
    // bob's at 1. Her last send also accounts for the read position of 3 expected in the export,
    // as no call here marks the room read.
    send(alice, "alice says hello");
    send(bob, "bob answers privately-worded things");
    send(alice, "alice again");
  }

  // Each call takes a new nonce: "n1", "n2" and "n3" in the constructor. A failed ASSERT returns
  // from this method only, so the test is marked failed but its caller carries on.
  void send(const Account& who, const std::string& text) {
    auto answer = api.call("POST", "/api/channels/" + channel + "/rooms/" + room + "/messages",
                           {{"text", text}, {"nonce", "n" + std::to_string(++nonces)}}, who.token);
    ASSERT_EQ(answer.status, 200) << answer.body;
  }

  // The harness must be declared first: the accounts are registered through it, in declaration
  // order, and it is destroyed after them. Only alice is given an email address.
  ApiHarness api;
  Account alice = api.register_account("alice@example.com");
  Account bob = api.register_account();
  std::string channel, room, code;
  int nonces = 0;
};

TEST_F(AccountData, ExportHoldsTheCallersDataAndNoSecret) {
  auto answer = api.call("GET", "/api/account/export", nullptr, alice.token);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.header("Content-Disposition"),
            "attachment; filename=\"quib-data-" + alice.username + ".json\"");
  EXPECT_EQ(answer.header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_TRUE(answer.response.file_is_temporary);
  auto text = file_text(answer.response.file);
  auto data = nlohmann::json::parse(text);

  EXPECT_EQ(data["account"]["id"], alice.id);
  EXPECT_EQ(data["account"]["username"], alice.username);
  EXPECT_EQ(data["email"]["address"], "alice@example.com");
  EXPECT_EQ(data["sessions"].size(), 1u);
  ASSERT_EQ(data["channels"].size(), 1u);
  EXPECT_EQ(data["channels"][0]["name"], "lounge");
  EXPECT_EQ(data["channels"][0]["role"], "admin");
  ASSERT_EQ(data["invites"].size(), 1u);
  EXPECT_EQ(data["invites"][0]["kind"], "link");
  // Bob's accept in the fixture is the one use; alice made the channel and needed no link.
  EXPECT_EQ(data["invites"][0]["uses"], 1);
  // The whole array is compared, so a position for another conversation would fail the test as
  // well as a wrong seq.
  EXPECT_EQ(data["readPositions"],
            (nlohmann::json::array({{{"conversationId", room}, {"seq", 3}}})));

  std::vector<std::string> texts;
  for (const auto& message : data["messages"]) {
    texts.push_back(message["text"]);
    EXPECT_EQ(message["roomId"], room);
    EXPECT_EQ(message["channelId"], channel);
  }
  // Comparing the full list checks the order and also that bob's message, sent between these two,
  // was left out.
  EXPECT_EQ(texts, (std::vector<std::string>{"alice says hello", "alice again"}));

  // Nothing of bob's, and no secret in any form.
  for (const std::string& secret :
       {std::string("privately-worded"), bob.id, alice.password, alice.token,
        crypto::token_hash(alice.token), *api.accounts.password_hash(alice.id), code,
        crypto::token_hash(code)}) {
    SCOPED_TRACE(secret);
    // The search runs over the raw text rather than parsed fields, so a secret under an unexpected
    // key is found too. The token and the invite code are looked for both as they are and hashed,
    // as either form would be a leak.
    EXPECT_EQ(text.find(secret), std::string::npos);
  }
}

TEST_F(AccountData, ExportListsFriendsRequestsAndBlocks) {
  auto carol = api.register_account(), dave = api.register_account();
  auto ask = [&](const Account& from, const Account& to) {
    return api.call("POST", "/api/friends/requests", {{"username", to.username}}, from.token);
  };
  // Two requests that cross make a friendship, so bob becomes alice's one friend. Carol's request
  // gets no answer and stays as the single incoming one.
  ASSERT_EQ(ask(alice, bob).status, 200);
  ASSERT_EQ(ask(bob, alice).status, 200);
  ASSERT_EQ(ask(carol, alice).status, 200);
  ASSERT_EQ(api.call("PUT", "/api/blocks/" + dave.id, nullptr, alice.token).status, 200);
  ASSERT_EQ(api.call("POST", "/api/direct-chats/" + bob.id + "/messages",
                     {{"text", "a word to bob"}, {"nonce", "d1"}}, alice.token)
                .status,
            200);
  // Bob replies in the very chat alice wrote in, so the export has to pick messages by their
  // author; picking whole conversations would carry this text along.
  ASSERT_EQ(api.call("POST", "/api/direct-chats/" + alice.id + "/messages",
                     {{"text", "bob's own reply"}, {"nonce", "d2"}}, bob.token)
                .status,
            200);

  auto answer = api.call("GET", "/api/account/export", nullptr, alice.token);
  auto text = file_text(answer.response.file);
  auto data = nlohmann::json::parse(text);
  ASSERT_EQ(data["friends"].size(), 1u);
  EXPECT_EQ(data["friends"][0]["userId"], bob.id);
  ASSERT_EQ(data["friendRequests"].size(), 1u);
  EXPECT_EQ(data["friendRequests"][0]["userId"], carol.id);
  EXPECT_EQ(data["friendRequests"][0]["direction"], "incoming");
  ASSERT_EQ(data["blocks"].size(), 1u);
  EXPECT_EQ(data["blocks"][0]["userId"], dave.id);
  // The direct message is expected after the two room messages, so the last element is the one
  // sent to bob.
  const auto& last = data["messages"].back();
  EXPECT_EQ(last["text"], "a word to bob");
  EXPECT_EQ(last["kind"], "direct");
  EXPECT_EQ(text.find("bob's own reply"), std::string::npos);
}

TEST_F(AccountData, ExportOfAnAccountWithNothingYet) {
  auto carol = api.register_account();
  auto answer = api.call("GET", "/api/account/export", nullptr, carol.token);
  ASSERT_EQ(answer.status, 200);
  auto data = nlohmann::json::parse(file_text(answer.response.file));
  // In nlohmann's JSON a missing key read with [] becomes null, and empty() is true for null. The
  // array check is what tells an empty list from an absent one.
  EXPECT_TRUE(data["messages"].is_array());
  EXPECT_TRUE(data["messages"].empty());
  EXPECT_TRUE(data["channels"].empty());
  EXPECT_TRUE(data["email"]["address"].is_null());
  EXPECT_EQ(api.call("GET", "/api/account/export").status, 401);
}

// A socket of one session, as the hub sees it.
struct SessionSocket final : realtime::Client {
  // Close codes in the order they came, so a test can check both the code and that there was
  // exactly one close.
  std::vector<uint16_t> closes;
  void send(std::shared_ptr<const std::string> /*frame*/) override {}
  void close(uint16_t code) override { closes.push_back(code); }
};

// Adds the deletion helpers to the lounge fixture. Alice starts as the lounge's only admin with
// bob in it, which blocks her deletion with a 409, so tests that delete her first make bob an
// admin. Bob is a plain member and can be deleted straight away.
class AccountDeletion : public AccountData {
 protected:
  // Returns the answer unchecked, since tests use it for refusals (403, 409) as well as for the
  // 204.
  Answer delete_account(const Account& who, const std::string& password) {
    return api.call("DELETE", "/api/account", {{"password", password}}, who.token);
  }
  std::string new_channel(const std::string& name, const Account& admin) {
    return api.call("POST", "/api/channels", {{"name", name}}, admin.token).body["channel"]["id"];
  }
  // By a link of the inviter's.
  void join(const std::string& channel_id, const Account& who, const Account& inviter) {
    auto invite = api.call("POST", "/api/channels/" + channel_id + "/invites",
                           {{"expiresIn", 3600}, {"maxUses", 0}}, inviter.token);
    ASSERT_EQ(
        api.call("POST", "/api/invites/accept", {{"code", invite.body["code"]}}, who.token).status,
        200);
  }
  // Reads the database directly, for rows the API does not show. The value is bound once as
  // parameter 1; SQL that needs it against two columns writes ?1 with IN. A bare count(*) yields
  // exactly one row, so a single step is enough.
  int64_t count(const std::string& sql, const std::string& parameter) {
    return api.database.read([&](sqlite::Connection& db) {
      auto row = db.prepare(sql);
      row.bind(1, parameter);
      row.step();
      return row.integer(0);
    });
  }
  // Uploads a 16 by 16 black PNG as the account's avatar and returns its URL. The status is
  // checked with EXPECT because ASSERT needs a function returning void.
  std::string avatar_of(const Account& who) {
    media::make_avatar("");  // starts libvips
    VipsImage* black = nullptr;
    vips_black(&black, 16, 16, nullptr);
    void* buffer = nullptr;
    size_t length = 0;
    vips_image_write_to_buffer(black, ".png", &buffer, &length, nullptr);
    g_object_unref(black);
    // The length is passed because PNG data contains zero bytes. The string takes a copy, so the
    // buffer libvips allocated can be released with g_free right after.
    std::string png(static_cast<const char*>(buffer), length);
    g_free(buffer);
    auto answer = api.call_raw("PUT", "/api/profile/avatar", png, who.token);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.body["user"]["avatarUrl"];
  }
};

TEST_F(AccountDeletion, NeedsThePassword) {
  // A missing password and one of the wrong type must both be refused as a malformed body, apart
  // from the 403 for a wrong password.
  for (const nlohmann::json& body : {nlohmann::json::object(), nlohmann::json{{"password", 7}}}) {
    SCOPED_TRACE(body.dump());
    EXPECT_EQ(api.call("DELETE", "/api/account", body, alice.token).error(), "invalid_body");
  }
  auto wrong = delete_account(alice, alice.password + "x");
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(wrong.error(), "wrong_password");
  // Signing in still works, so neither the malformed requests nor the wrong password ended the
  // account.
  EXPECT_EQ(api.sign_in(alice, alice.password).status, 200);
  // The right password without a session is not enough.
  EXPECT_EQ(api.call("DELETE", "/api/account", {{"password", alice.password}}).status, 401);
}

// Alice ends up in five channels, and two of them stand in the way: the lounge and annex, where
// she is the only admin and bob is a member. In "shared" bob is an admin too, in "owned by bob"
// she is no admin, and in "alone" there is nobody else.
TEST_F(AccountDeletion, RefusedWhileTheOnlyAdminOfChannelsWithOthers) {
  auto annex = new_channel("annex", alice);
  join(annex, bob, alice);
  new_channel("alone", alice);  // no one else: deleted with the account, no obstacle
  auto shared = new_channel("shared", alice);
  join(shared, bob, alice);
  EXPECT_EQ(api.call("PATCH", "/api/channels/" + shared + "/members/" + bob.id, {{"role", "admin"}},
                     alice.token)
                .status,
            200);
  auto owned = new_channel("owned by bob", bob);  // alice a member only
  join(owned, alice, bob);

  auto refused = delete_account(alice, alice.password);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.error(), "sole_admin");
  // JSON arrays compare in order, so the lounge must come before annex, as they were created.
  EXPECT_EQ(refused.body["channels"],
            (nlohmann::json::array(
                {{{"id", channel}, {"name", "lounge"}}, {{"id", annex}, {"name", "annex"}}})));
  // All five memberships are still there (lounge, annex, alone, shared, owned by bob): a refusal
  // must change nothing, not even delete "alone". Her session keeps working too.
  EXPECT_EQ(count("SELECT count(*) FROM members WHERE user_id = ?", alice.id), 5);
  EXPECT_EQ(api.call("GET", "/api/account/email", nullptr, alice.token).status, 200);
}

TEST_F(AccountDeletion, EndsTheAccountWhileItsMessagesStay) {
  // Bob takes over the lounge; alice keeps a channel of her own and an avatar.
  ASSERT_EQ(api.call("PATCH", "/api/channels/" + channel + "/members/" + bob.id,
                     {{"role", "admin"}}, alice.token)
                .status,
            200);
  auto alone = new_channel("alone", alice);
  auto avatar = avatar_of(alice);
  // The harness gives only the token, while the hub attaches a socket under a session id; the
  // session is looked up by the token's hash to get it.
  auto session = api.accounts.session(crypto::token_hash(alice.token), ApiHarness::now_ms(),
                                      app::kSessionIdleMs);
  ASSERT_TRUE(session);
  auto socket = std::make_shared<SessionSocket>();
  api.hub.attach(alice.id, session->id, socket);
  // Listening starts after the promotion and the avatar upload, so the events compared below come
  // from the deletion alone.
  auto bobs_events = api.listen(bob.id);

  auto deleted = delete_account(alice, alice.password);
  ASSERT_EQ(deleted.status, 204) << deleted.body;
  // Comparing the whole vector demands exactly one close, with code 4401.
  EXPECT_EQ(socket->closes, std::vector<uint16_t>{4401});
  EXPECT_EQ(bobs_events->types(), (std::vector<std::string>{"user.updated", "member.removed"}));
  // The last part of the avatar's URL is its file name in the data directory's avatars folder.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(api.config.data_dir) / "avatars" /
                                       std::filesystem::path(avatar).filename()));

  // The session and the name are gone; the name stays taken.
  EXPECT_EQ(api.call("GET", "/api/account/email", nullptr, alice.token).status, 401);
  EXPECT_EQ(api.sign_in(alice, alice.password).error(), "wrong_credentials");
  auto again = api.call("POST", "/api/account",
                        {{"username", alice.username},
                         {"password", "another long passphrase"},
                         {"transport", "bearer"}});
  EXPECT_EQ(again.error(), "username_taken");

  // What was hers is gone; only the row her messages name is left, without the name itself.
  for (const char* sql : {
           "SELECT count(*) FROM sessions WHERE user_id = ?",
           "SELECT count(*) FROM members WHERE user_id = ?",
           "SELECT count(*) FROM read_positions WHERE user_id = ?",
           "SELECT count(*) FROM invites WHERE created_by = ?",
       }) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(count(sql, alice.id), 0);
  }
  const std::string kept_profile =
      "SELECT count(*) FROM users WHERE id = ? AND (email IS NOT NULL OR nickname IS NOT NULL "
      "OR avatar_url IS NOT NULL OR password_hash <> '')";
  // The row is counted only if some profile field survives. A cleared password hash is the empty
  // string, not NULL, so it is tested with <> and the others with IS NOT NULL.
  EXPECT_EQ(count(kept_profile, alice.id), 0);
  EXPECT_EQ(count("SELECT count(*) FROM channels WHERE id = ?", alone), 0);
  EXPECT_EQ(count("SELECT count(*) FROM users WHERE username = ?", alice.username), 0);
  // Equality above would miss the name inside a longer value, such as one with a prefix; instr
  // finds it anywhere in the column, in any row.
  EXPECT_EQ(count("SELECT count(*) FROM users WHERE instr(username, ?) > 0", alice.username), 0);
  // The link she made no longer lets anyone in.
  auto carol = api.register_account();
  // This is the code bob joined with, so it did work before the deletion.
  EXPECT_EQ(api.call("POST", "/api/invites/accept", {{"code", code}}, carol.token).status, 404);

  // Bob still reads the whole conversation, hers from a deleted user.
  auto page = api.call("GET", "/api/channels/" + channel + "/rooms/" + room + "/messages", nullptr,
                       bob.token);
  ASSERT_EQ(page.status, 200) << page.body;
  const auto& messages = page.body["messages"];
  ASSERT_EQ(messages.size(), 3u);
  for (int i : {0, 2}) {
    const auto& author = messages[i]["author"];
    EXPECT_EQ(author["id"], alice.id);
    EXPECT_EQ(author["deleted"], true);
    EXPECT_EQ(author["username"], "");
    EXPECT_TRUE(author["avatarUrl"].is_null());
  }
  EXPECT_EQ(messages[1]["author"]["deleted"], false);
  EXPECT_EQ(messages[0]["text"], "alice says hello");
}

// The name stays refused in every spelling the service takes for it, and what is kept of it is
// keyed with the name secret: hashing a list of names finds nothing.
TEST_F(AccountDeletion, KeepsTheNameOnlyUnderTheNameSecret) {
  ASSERT_EQ(delete_account(bob, bob.password).status, 204);
  const std::string name = bob.username;  // "user2"
  // The spellings differ in letter case or in surrounding spaces, tabs and newlines; each must be
  // taken for the same name.
  for (const std::string& typed :
       {name, std::string("USER2"), std::string("User2"), " " + name + " ", "\t" + name + "\n"}) {
    auto again = api.call(
        "POST", "/api/account",
        {{"username", typed}, {"password", "another long passphrase"}, {"transport", "bearer"}});
    EXPECT_EQ(again.error(), "username_taken") << "'" << typed << "'";
  }
  auto kept = api.database.read([&](sqlite::Connection& db) {
    auto row = db.prepare("SELECT username FROM users WHERE id = ?");
    row.bind(1, bob.id);
    row.step();
    return row.text(0);
  });
  const auto name_hash = crypto::token_hash(name);
  EXPECT_EQ(kept.find(name_hash), std::string::npos) << kept;
  // The unkeyed hash must not be in any user's row, not just bob's.
  EXPECT_EQ(count("SELECT count(*) FROM users WHERE instr(username, ?) > 0", name_hash), 0);
  // Two steps make the kept value: the name is hashed, then that hash is keyed with the name
  // secret. The exact text is compared, so changing the prefix or either step fails here.
  EXPECT_EQ(kept, "deleted:" + crypto::keyed_hash(api.config.name_secret, name_hash));
}

// Right after the answer, neither the database file, nor its log, nor the outbox holds
// anything that named her: no copy in the log, no freed page with her rows, no mail.
TEST_F(AccountDeletion, LeavesNoTraceOfTheAccountOnDisk) {
  ASSERT_EQ(api.call("PATCH", "/api/channels/" + channel + "/members/" + bob.id,
                     {{"role", "admin"}}, alice.token)
                .status,
            200);
  ASSERT_EQ(api.call("PATCH", "/api/profile", {{"nickname", "Wanderquist"}}, alice.token).status,
            200);
  auto avatar = std::filesystem::path(avatar_of(alice)).filename().string();
  // The reset request and the address change below put mail in the outbox, so there is something
  // there for the deletion to clear.
  ASSERT_EQ(api.call("POST", "/api/password-resets", {{"address", "alice@example.com"}}).status,
            204);
  ASSERT_EQ(
      api.call("PUT", "/api/account/email",
               {{"address", "alice.new@example.com"}, {"password", alice.password}}, alice.token)
          .status,
      200);
  ASSERT_GE(api.mails().size(), 3U);
  const auto data = std::filesystem::path(api.config.data_dir);
  // Each call reads the files afresh as raw bytes. A query would show only live rows, while this
  // also sees freed pages and entries still in the log.
  auto on_disk = [&] {
    std::string bytes;
    for (const auto& file : {data / "quib.db", data / "quib.db-wal"}) bytes += file_text(file);
    for (const auto& mail : api.mails()) bytes += mail;
    return bytes;
  };
  const std::string traces[] = {alice.username, "Wanderquist", "alice@example.com",
                                "alice.new@example.com", avatar};
  // Every trace must be found before the deletion, or its absence afterwards would prove nothing.
  for (const auto& trace : traces) ASSERT_NE(on_disk().find(trace), std::string::npos) << trace;

  ASSERT_EQ(delete_account(alice, alice.password).status, 204);
  // Read straight after the 204 with no waiting, so the clearing has to be finished before the
  // answer is sent.
  auto bytes = on_disk();
  for (const auto& trace : traces) EXPECT_EQ(bytes.find(trace), std::string::npos) << trace;
  EXPECT_EQ(api.mails().size(), 0U);
  // Finding bob's message also shows that the files were really read; empty bytes would pass the
  // checks above.
  EXPECT_NE(bytes.find("bob answers privately-worded things"), std::string::npos)
      << "the rest stays";
}

TEST_F(AccountDeletion, EndsFriendshipsRequestsAndBlocksAndTheChatOnceBothAreGone) {
  ASSERT_EQ(api.call("PATCH", "/api/channels/" + channel + "/members/" + bob.id,
                     {{"role", "admin"}}, alice.token)
                .status,
            200);
  auto carol = api.register_account(), dave = api.register_account(), erin = api.register_account();
  auto frank = api.register_account(), grace = api.register_account();
  auto ask = [&](const Account& from, const Account& to) {
    return api.call("POST", "/api/friends/requests", {{"username", to.username}}, from.token);
  };
  auto say = [&](const Account& from, const Account& to, const std::string& text) {
    return api.call("POST", "/api/direct-chats/" + to.id + "/messages",
                    {{"text", text}, {"nonce", "d" + std::to_string(++nonces)}}, from.token);
  };
  ASSERT_EQ(ask(alice, bob).status, 200);
  ASSERT_EQ(ask(bob, alice).status, 200);  // asked back: friends
  ASSERT_EQ(ask(carol, alice).status, 200);
  ASSERT_EQ(ask(alice, frank).status, 200);
  ASSERT_EQ(api.call("PUT", "/api/blocks/" + dave.id, nullptr, alice.token).status, 200);
  ASSERT_EQ(api.call("PUT", "/api/blocks/" + alice.id, nullptr, erin.token).status, 200);
  // The request is accepted with a 200 although erin has blocked alice. Erin must not learn of it,
  // so the table below expects her to get no friendRequest.deleted.
  ASSERT_EQ(ask(alice, erin).status, 200);  // hidden from erin, who blocked her
  // Grace was a friend once: only their chat is left.
  ASSERT_EQ(ask(alice, grace).status, 200);
  ASSERT_EQ(ask(grace, alice).status, 200);
  ASSERT_EQ(say(grace, alice, "hi alice").status, 200);
  // Ending the friendship leaves the chat, so grace tests that having a chat alone is enough to
  // hear of the deletion.
  ASSERT_EQ(api.call("DELETE", "/api/friends/" + alice.id, nullptr, grace.token).status, 204);
  auto chat = "/api/direct-chats/" + alice.id + "/messages";
  ASSERT_EQ(say(alice, bob, "just between us").status, 200);
  // An invite into a channel she is alone in: it goes with her account.
  auto annex = new_channel("annex", alice);
  // The card is itself a message in the chat with bob, which therefore holds two: "just between
  // us" and this one.
  auto card = api.call("POST", "/api/direct-chats/" + bob.id + "/invites",
                       {{"channelId", annex}, {"expiresIn", 3600}, {"nonce", "card"}}, alice.token);
  ASSERT_EQ(card.status, 200) << card.body;
  // The listeners start once everything is set up, so what they hear comes from the deletion only.
  auto bobs = api.listen(bob.id), carols = api.listen(carol.id), daves = api.listen(dave.id),
       erins = api.listen(erin.id), franks = api.listen(frank.id), graces = api.listen(grace.id);

  ASSERT_EQ(delete_account(alice, alice.password).status, 204);
  // Whoever saw her hears her record once, before what ended with her.
  using Types = std::vector<std::string>;
  struct Case {
    const char* who;
    std::shared_ptr<FrameLog> heard;
    Types types;
  };
  // Each row expects the exact events in order. Bob has every tie and hears user.updated just
  // once, first. Dave, whom alice blocked, hears nothing; erin hears only that her own block is
  // gone, with no record of alice.
  for (const auto& c : std::vector<Case>{
           {"bob: member, friend, chat, invited",
            bobs,
            {"user.updated", "member.removed", "directMessage.updated", "friend.removed"}},
           {"carol: asked her", carols, {"user.updated", "friendRequest.deleted"}},
           {"dave: blocked by her", daves, {}},
           {"erin: blocked her, asked in secret", erins, {"block.removed"}},
           {"frank: asked by her", franks, {"user.updated", "friendRequest.deleted"}},
           {"grace: a chat only", graces, {"user.updated"}},
       }) {
    SCOPED_TRACE(c.who);
    EXPECT_EQ(c.heard->types(), c.types);
    // Dave's and erin's rows stop here, as they get no user record to compare.
    if (c.types.empty() || c.types.front() != "user.updated") continue;
    // The whole object is compared, so an extra field about her would fail as well as a wrong one.
    EXPECT_EQ(c.heard->frames().front()["data"], (nlohmann::json{{"id", alice.id},
                                                                 {"username", ""},
                                                                 {"nickname", nullptr},
                                                                 {"avatarUrl", nullptr},
                                                                 {"deleted", true}}));
  }
  // The card in bob's chat reads as withdrawn, from the deleted user.
  auto withdrawn = bobs->frames().at(2)["data"]["message"];
  EXPECT_EQ(withdrawn["invite"]["status"], "withdrawn");
  EXPECT_EQ(withdrawn["author"]["deleted"], true);
  for (const char* sql : {"SELECT count(*) FROM friendships WHERE ?1 IN (user_id, friend_id)",
                          "SELECT count(*) FROM friend_requests WHERE ?1 IN (from_id, to_id)",
                          "SELECT count(*) FROM blocks WHERE ?1 IN (blocker_id, blocked_id)"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(count(sql, alice.id), 0);
  }

  // Bob still reads the chat, from a deleted user; it goes once he deletes his account too.
  auto page = api.call("GET", chat, nullptr, bob.token);
  ASSERT_EQ(page.status, 200) << page.body;
  ASSERT_EQ(page.body["messages"].size(), 2u);
  for (const auto& message : page.body["messages"]) EXPECT_EQ(message["author"]["deleted"], true);
  const std::string chats_of_alice =
      "SELECT count(*) FROM direct_chats WHERE ?1 IN (low_user, high_user)";
  // Her two chats are with bob and grace. She may be in either column, so both are searched.
  EXPECT_EQ(count(chats_of_alice, alice.id), 2);
  // Bob is now the lounge's only admin, but alice's membership went with her account. He is alone
  // there, so nothing blocks his deletion.
  ASSERT_EQ(delete_account(bob, bob.password).status, 204);
  EXPECT_EQ(count(chats_of_alice, alice.id), 1);  // grace's stays
  // The messages go with the chat once both its people are gone, whereas room messages outlive
  // their author.
  EXPECT_EQ(count("SELECT count(*) FROM messages WHERE text = ?", "just between us"), 0);
}

}  // namespace
}  // namespace quib::testing

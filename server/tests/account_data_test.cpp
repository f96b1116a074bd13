// The account's own data through the API in-process: the export holds what is the caller's and
// nothing of anyone else's, and no secret; deletion follows its steps in one transaction.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "api_harness.hpp"
#include "auth/crypto.hpp"

namespace quib::testing {
namespace {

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
  AccountData() {
    channel = api.call("POST", "/api/channels", {{"name", "lounge"}}, alice.token)
                  .body["channel"]["id"];
    room = api.call("POST", "/api/channels/" + channel + "/rooms",
                    {{"kind", "text"}, {"name", "general"}}, alice.token)
               .body["room"]["id"];
    auto invite = api.call("POST", "/api/channels/" + channel + "/invites",
                           {{"expiresIn", 3600}, {"maxUses", 0}}, alice.token);
    code = invite.body["code"];
    EXPECT_EQ(api.call("POST", "/api/invites/accept", {{"code", code}}, bob.token).status, 200);
    send(alice, "alice says hello");
    send(bob, "bob answers privately-worded things");
    send(alice, "alice again");
  }

  void send(const Account& who, const std::string& text) {
    auto answer = api.call("POST", "/api/channels/" + channel + "/rooms/" + room + "/messages",
                           {{"text", text}, {"nonce", "n" + std::to_string(++nonces)}},
                           who.token);
    ASSERT_EQ(answer.status, 200) << answer.body;
  }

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
  EXPECT_EQ(data["invites"][0]["uses"], 1);
  EXPECT_EQ(data["readPositions"],
            (nlohmann::json::array({{{"conversationId", room}, {"seq", 3}}})));

  std::vector<std::string> texts;
  for (const auto& message : data["messages"]) {
    texts.push_back(message["text"]);
    EXPECT_EQ(message["roomId"], room);
    EXPECT_EQ(message["channelId"], channel);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"alice says hello", "alice again"}));

  // Nothing of bob's, and no secret in any form.
  for (const std::string& secret :
       {std::string("privately-worded"), bob.id, alice.password, alice.token,
        crypto::token_hash(alice.token), *api.accounts.password_hash(alice.id), code,
        crypto::token_hash(code)}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(text.find(secret), std::string::npos);
  }
}

TEST_F(AccountData, ExportOfAnAccountWithNothingYet) {
  auto carol = api.register_account();
  auto answer = api.call("GET", "/api/account/export", nullptr, carol.token);
  ASSERT_EQ(answer.status, 200);
  auto data = nlohmann::json::parse(file_text(answer.response.file));
  EXPECT_TRUE(data["messages"].is_array());
  EXPECT_TRUE(data["messages"].empty());
  EXPECT_TRUE(data["channels"].empty());
  EXPECT_TRUE(data["email"]["address"].is_null());
  EXPECT_EQ(api.call("GET", "/api/account/export").status, 401);
}

}  // namespace
}  // namespace quib::testing

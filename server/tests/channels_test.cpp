// Channels, members and rooms through the API in-process.
#include <gtest/gtest.h>

#include "api_harness.hpp"
#include "storage/rows.hpp"

namespace quib::testing {
namespace {

std::string channel_path(const std::string& channel_id, const std::string& rest = "") {
  return "/api/channels/" + channel_id + rest;
}

std::vector<std::string> ids_of(const nlohmann::json& list) {
  std::vector<std::string> ids;
  for (const auto& item : list) ids.push_back(item["id"]);
  return ids;
}

std::vector<std::string> names_of(const nlohmann::json& list) {
  std::vector<std::string> names;
  for (const auto& item : list) names.push_back(item["name"]);
  return names;
}

// A harness with signed-in people and helpers that assert each step succeeded.
struct ChannelsTest : ::testing::Test {
  ApiHarness api;
  Account alice = api.register_account();
  Account bob = api.register_account();
  Account carol = api.register_account();

  std::string create_channel(const Account& owner, const std::string& name = "Crew") {
    auto answer = api.call("POST", "/api/channels", {{"name", name}}, owner.token);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.body["channel"]["id"];
  }
  // Joins as a member directly: invites are not these endpoints' business.
  void join(const std::string& channel_id, const Account& who) {
    api.database.write([&](storage::Write& write) {
      storage::rows::add_member(write.db, channel_id, who.id, storage::Role::member, 1);
    });
  }
  std::string create_room(const std::string& channel_id, const std::string& kind,
                          const std::string& name) {
    auto answer = api.call("POST", channel_path(channel_id, "/rooms"),
                           {{"kind", kind}, {"name", name}}, alice.token);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.body["room"]["id"];
  }
  nlohmann::json rooms(const std::string& channel_id) {
    return api.call("GET", channel_path(channel_id, "/rooms"), nullptr, alice.token).body["rooms"];
  }
  nlohmann::json channels(const Account& who, const std::string& query = "") {
    return api.call("GET", "/api/channels" + query, nullptr, who.token).body["channels"];
  }
};

TEST_F(ChannelsTest, CreateRenameAndDeleteAnswerTheChannelRecord) {
  auto created = api.call("POST", "/api/channels", {{"name", "  Night   owls "}}, alice.token);
  ASSERT_EQ(created.status, 200);
  auto id = created.body["channel"]["id"].get<std::string>();
  EXPECT_EQ(created.body["channel"], (nlohmann::json{{"id", id}, {"name", "Night owls"}}));

  auto renamed = api.call("PATCH", channel_path(id), {{"name", "Early birds"}}, alice.token);
  ASSERT_EQ(renamed.status, 200);
  EXPECT_EQ(renamed.body["channel"]["name"], "Early birds");
  EXPECT_EQ(names_of(channels(alice)), std::vector<std::string>{"Early birds"});

  EXPECT_EQ(api.call("DELETE", channel_path(id), nullptr, alice.token).status, 204);
  EXPECT_TRUE(channels(alice).empty());
  EXPECT_EQ(api.call("GET", channel_path(id, "/rooms"), nullptr, alice.token).status, 404);
}

TEST_F(ChannelsTest, RoomsListTextBeforeVoiceEachKindInItsOrder) {
  auto channel = create_channel(alice);
  create_room(channel, "voice", "Lounge");
  create_room(channel, "text", "general");
  create_room(channel, "voice", "Games");
  create_room(channel, "text", "links");
  EXPECT_EQ(names_of(rooms(channel)),
            (std::vector<std::string>{"general", "links", "Lounge", "Games"}));
}

}  // namespace
}  // namespace quib::testing

/*
 * Checks message delivery and session closing with clients that record what they are given instead
 * of using a network. Clients are attached under a user and a session: delivery goes by user,
 * ending goes by session, and detaching uses the id that attaching returned. The replies to
 * incoming text are tested apart from the hub.
 */
#include "realtime/hub.hpp"

#include <gtest/gtest.h>

namespace quib::realtime {
namespace {

struct FakeClient final : Client {
  std::vector<std::string> frames;
  std::vector<uint16_t> closes;
  void send(std::shared_ptr<const std::string> frame) override { frames.push_back(*frame); }
  void close(uint16_t code) override { closes.push_back(code); }
};

TEST(Hub, DeliversToEverySocketOfTheRecipientsOnce) {
  Hub hub;
  auto alice_laptop = std::make_shared<FakeClient>(), alice_phone = std::make_shared<FakeClient>(),
       bob = std::make_shared<FakeClient>();
  hub.attach("alice", "s1", alice_laptop);
  hub.attach("alice", "s2", alice_phone);
  auto bob_id = hub.attach("bob", "s3", bob);
  // Alice is named twice, yet each of her two sockets gets the frame once. Carol has no socket and
  // is passed over.
  hub.deliver(std::make_shared<const std::string>(frame("user.updated", {{"id", "alice"}})),
              {"alice", "alice", "carol"});
  EXPECT_EQ(alice_laptop->frames,
            std::vector<std::string>{R"({"data":{"id":"alice"},"type":"user.updated"})"});
  EXPECT_EQ(alice_phone->frames.size(), 1u);
  EXPECT_TRUE(bob->frames.empty());
  hub.detach(bob_id);
  hub.deliver(std::make_shared<const std::string>(frame("x.y", nlohmann::json::object())), {"bob"});
  EXPECT_TRUE(bob->frames.empty());
}

TEST(Hub, ClosesTheSocketsOfEndedSessionsOnly) {
  Hub hub;
  auto ended = std::make_shared<FakeClient>(), kept = std::make_shared<FakeClient>();
  hub.attach("alice", "s1", ended);
  hub.attach("alice", "s2", kept);
  // Both sockets belong to Alice, so only the session can tell them apart.
  hub.end_sessions({"s1"}, kSessionEnded);
  EXPECT_EQ(ended->closes, std::vector<uint16_t>{4401});
  EXPECT_TRUE(kept->closes.empty());
}

TEST(Frames, PingGetsPongAndAnythingElseNothing) {
  EXPECT_EQ(reply_to(R"({"type":"ping"})"), R"({"type":"pong"})");
  // Broken JSON, an array and a type that is no string must be ignored without throwing.
  for (const char* text : {"", "ping", "[]", R"({"type":"pong"})", R"({"type":1})"})
    EXPECT_EQ(reply_to(text), std::nullopt) << text;
}

}  // namespace
}  // namespace quib::realtime

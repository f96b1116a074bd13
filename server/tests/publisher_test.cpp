/*
 * Checks that events reach clients in the order of their commit numbers, and only those clients
 * their audience resolves to. Commits are handed to a Publisher, which asks a resolver for the
 * user ids behind each audience and sends through a Hub to fake clients that record their frames.
 * Commit numbers start at 1, and a gap holds back everything after it.
 */
#include "realtime/publisher.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quib::realtime {
namespace {

// Copies the text of each frame, so the tests can read it whatever becomes of the shared pointer.
struct FakeClient final : Client {
  std::vector<std::string> frames;
  void send(std::shared_ptr<const std::string> frame) override { frames.push_back(*frame); }
  void close(uint16_t) override {}
};

Event nickname(const std::string& user_id, const std::string& nickname) {
  return user_updated({user_id, user_id, nickname, std::nullopt, false});
}

std::string nickname_in(const std::string& frame) {
  return nlohmann::json::parse(frame)["data"]["nickname"];
}

struct PublisherTest : ::testing::Test {
  // Declared before publisher, which is built with it.
  Hub hub;
  std::shared_ptr<FakeClient> alice = std::make_shared<FakeClient>();
  std::shared_ptr<FakeClient> bob = std::make_shared<FakeClient>();
  // Alice's profile is seen by bob too; a user audience is that user alone.
  Publisher publisher{hub, [](const Audience& audience) -> std::vector<std::string> {
                        if (auto* viewers = std::get_if<audience::ProfileViewers>(&audience)) {
                          // Stands in for an audience lookup that fails, used by the last test.
                          if (viewers->user_id == "nobody") throw std::runtime_error("no such");
                          return {viewers->user_id, "bob"};
                        }
                        return {std::get<audience::User>(audience).id};
                      }};
  PublisherTest() {
    hub.attach("alice", "s1", alice);
    hub.attach("bob", "s2", bob);
  }
  std::vector<std::string> nicknames(const FakeClient& client) {
    std::vector<std::string> found;
    for (const auto& frame : client.frames) found.push_back(nickname_in(frame));
    return found;
  }
};

TEST_F(PublisherTest, DeliversInCommitOrderWhateverOrderCommitsArriveIn) {
  publisher.committed(3, {nickname("alice", "third")});
  // One commit can carry several events, and they keep their order within it.
  publisher.committed(2, {nickname("alice", "second a"), nickname("alice", "second b")});
  EXPECT_TRUE(alice->frames.empty());  // the first commit is still on its way
  publisher.committed(1, {nickname("alice", "first")});
  auto order = std::vector<std::string>{"first", "second a", "second b", "third"};
  EXPECT_EQ(nicknames(*alice), order);
  EXPECT_EQ(nicknames(*bob), order);
  publisher.committed(4, {email_updated("alice", {"a@example.org", std::nullopt})});
  // Alice has the four nicknames and the email change; Bob has only the four.
  EXPECT_EQ(alice->frames.size(), 5u);
  EXPECT_EQ(bob->frames.size(), 4u);  // the address is alice's alone
}

TEST_F(PublisherTest, AnAudienceThatCannotBeResolvedLosesOnlyItsEvent) {
  publisher.committed(2, {nickname("alice", "after")});
  // The failed lookup drops "lost" only: the next event of the same commit is sent, and commit 2,
  // which was waiting, still follows.
  publisher.committed(1, {nickname("nobody", "lost"), nickname("alice", "kept")});
  EXPECT_EQ(nicknames(*alice), (std::vector<std::string>{"kept", "after"}));
}

}  // namespace
}  // namespace quib::realtime

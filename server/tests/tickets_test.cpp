/*
 * Checks the tickets that open realtime sockets: a ticket names its user and session, can be
 * redeemed once, and expires 30 s after issue. The fixture gives `tickets` a clock that returns
 * `now`, so a test moves time by adding to `now` and reaches a limit to the millisecond without
 * waiting. The tests then look at what redeem() gives back and how many tickets live() still
 * counts, after expiry, at a session's limit and after a revocation.
 */
#include "realtime/tickets.hpp"

#include <gtest/gtest.h>

#include "auth/crypto.hpp"

namespace quib::realtime {
namespace {

using namespace std::chrono_literals;

struct TicketsTest : ::testing::Test {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;
  Tickets tickets{[this] { return now; }};
  TicketsTest() { crypto::init(); }
};

TEST_F(TicketsTest, OpensOneSocketWithinThirtySeconds) {
  auto ticket = tickets.issue({"alice", "s1"});
  auto late = tickets.issue({"alice", "s1"});
  now += 29'999ms;
  auto owner = tickets.redeem(ticket);
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->user_id, "alice");
  EXPECT_EQ(owner->session_id, "s1");
  EXPECT_EQ(tickets.redeem(ticket), std::nullopt);  // used
  now += 1ms;
  EXPECT_EQ(tickets.redeem(late), std::nullopt);  // expired at exactly 30 s
  EXPECT_EQ(tickets.redeem("not a ticket"), std::nullopt);
}

TEST_F(TicketsTest, ExpiredTicketsArePurgedInTheOrderTheyExpire) {
  tickets.issue({"alice", "s1"});
  now += 10s;
  tickets.issue({"bob", "s2"});
  auto newest = tickets.issue({"alice", "s1"});
  EXPECT_EQ(tickets.live(), 3u);
  now += 20s;  // the first is 30 s old
  EXPECT_EQ(tickets.live(), 2u);
  // The two later tickets were issued at 10 s, so here, at 39.999 s, they are 1 ms short of their
  // 30 s.
  now += 9'999ms;
  EXPECT_EQ(tickets.live(), 2u);
  now += 1ms;
  EXPECT_EQ(tickets.live(), 0u);
  EXPECT_EQ(tickets.redeem(newest), std::nullopt);
}

TEST_F(TicketsTest, ASessionHoldsAFewLiveTicketsAndANewOneRetiresTheOldest) {
  std::vector<std::string> issued;
  for (size_t i = 0; i < Tickets::kLivePerSession + 2; ++i) {
    issued.push_back(tickets.issue({"alice", "s1"}));
    now += 1ms;
  }
  auto other = tickets.issue({"alice", "s2"});
  // Of the kLivePerSession + 2 tickets of s1 the first two were retired, which is why only i >= 2
  // redeems below; the one more is that of s2.
  EXPECT_EQ(tickets.live(), Tickets::kLivePerSession + 1);
  for (size_t i = 0; i < issued.size(); ++i)
    EXPECT_EQ(tickets.redeem(issued[i]).has_value(), i >= 2) << i;
  EXPECT_TRUE(tickets.redeem(other).has_value());
  // Retired and redeemed ones leave no trace behind the expiry queue.
  now += 30s;
  EXPECT_EQ(tickets.live(), 0u);
  EXPECT_TRUE(tickets.redeem(tickets.issue({"alice", "s1"})).has_value());
}

TEST_F(TicketsTest, EndingASessionForgetsItsTicketsOnly) {
  auto ended = tickets.issue({"alice", "s1"});
  auto kept = tickets.issue({"alice", "s2"});
  // An id with no tickets must not disturb the others in the list.
  tickets.revoke_sessions({"s1", "unknown"});
  EXPECT_EQ(tickets.redeem(ended), std::nullopt);
  EXPECT_TRUE(tickets.redeem(kept).has_value());
  // The session may ask again; its new ticket works.
  EXPECT_TRUE(tickets.redeem(tickets.issue({"alice", "s1"})).has_value());
}

}  // namespace
}  // namespace quib::realtime

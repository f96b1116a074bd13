// Friends, friend requests and blocks through the API in-process: who sees which request, which
// events reach whom, and that a blocked person learns nothing of the block.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "api_harness.hpp"

namespace quib::testing {
namespace {

using Types = std::vector<std::string>;

// Every row of the friend tables, so that a refused call can be shown to have changed nothing.
std::string friend_tables(storage::Database& database) {
  // The three tables are read in one callback and joined into one text, a line for each table, so
  // two dumps can be compared with a plain string comparison. A request's `hidden` mark is part of
  // it, so a hidden request that became visible would show as a change too.
  return database.read([](sqlite::Connection& db) {
    std::string dump;
    for (const char* sql :
         {"SELECT json_group_array(json_array(user_id, friend_id, since)) FROM friendships",
          "SELECT json_group_array(json_array(from_id, to_id, hidden)) FROM friend_requests",
          "SELECT json_group_array(json_array(blocker_id, blocked_id)) FROM blocks"}) {
      // An aggregate without GROUP BY gives exactly one row, "[]" for an empty table, so one step
      // is enough and there is always a text to read.
      auto row = db.prepare(sql);
      row.step();
      dump += row.text(0) + "\n";
    }
    return dump;
  });
}

// `count` accounts that exist only as rows (no password to hash), named prefix0, prefix1, …
std::vector<std::string> seed_users(ApiHarness& api, const std::string& prefix, int count) {
  // Id and username are the same text, for example "seeded0_7", which lets the caller use the
  // returned names directly as ids. They come back in the order they were inserted. The accounts
  // have no token, so they can be counted or pointed at but cannot make calls.
  std::vector<std::string> ids;
  api.database.write([&](storage::Write& write) {
    for (int i = 0; i < count; ++i) {
      ids.push_back(prefix + std::to_string(i));
      write.db
          .prepare(
              "INSERT INTO users (id, username, password_hash, created_at) VALUES (?, ?, 'x', 0)")
          .bind(1, ids.back())
          .bind(2, ids.back())
          .run();
    }
  });
  return ids;
}

// Rows `sql` with ?1 = `user` and ?2 = each of `others`.
void seed_rows(ApiHarness& api, const char* sql, const std::string& user,
               const std::vector<std::string>& others) {
  // Rows are written in one direction only, with `user` in the first place and no mirrored row for
  // the other person. Nothing goes through the API, so no limit is applied and no event is sent.
  api.database.write([&](storage::Write& write) {
    for (const auto& other : others) write.db.prepare(sql).bind(1, user).bind(2, other).run();
  });
}

// Three signed-in accounts that start as strangers to each other. The helpers below each make one
// API call as `who` and return the answer unchecked, so that a test can expect a refusal as easily
// as a success.
class Friends : public ::testing::Test {
 protected:
  // The limit is raised to 100000 requests in 60 seconds so that the rate limiter never decides
  // one of these tests. `api` has to stay above the accounts: members are initialised in order,
  // and the accounts are registered through it.
  ApiHarness api{{{"friend-request", {100000, 60}}}};
  Account ana = api.register_account();
  Account ben = api.register_account();
  Account cy = api.register_account();

  // Asking is the one call that names the other person by username; the other helpers put an id in
  // the path.
  Answer ask(const Account& who, const std::string& username) {
    return api.call("POST", "/api/friends/requests", {{"username", username}}, who.token);
  }
  // A request is addressed by the id of the person who asked, not by an id of its own. With the
  // two accounts swapped the call looks for a request in the other direction.
  Answer accept(const Account& who, const Account& asker) {
    return api.call("POST", "/api/friends/requests/" + asker.id + "/accept", nullptr, who.token);
  }
  // One route serves both sides: the asker cancels with it and the person asked declines with it.
  // The path names the other person in either case.
  Answer drop(const Account& who, const Account& other) {
    return api.call("DELETE", "/api/friends/requests/" + other.id, nullptr, who.token);
  }
  Answer unfriend(const Account& who, const Account& other) {
    return api.call("DELETE", "/api/friends/" + other.id, nullptr, who.token);
  }
  // Takes a bare id rather than an account, so that an id belonging to nobody can be passed as
  // well.
  Answer block(const Account& who, const std::string& other_id) {
    return api.call("PUT", "/api/blocks/" + other_id, nullptr, who.token);
  }
  Answer unblock(const Account& who, const Account& other) {
    return api.call("DELETE", "/api/blocks/" + other.id, nullptr, who.token);
  }
  // The body holds two arrays, "friends" and "requests". The status is not looked at here, so a
  // failed call shows up as a mismatch in the caller's comparison.
  nlohmann::json lists(const Account& who) {
    return api.call("GET", "/api/friends", nullptr, who.token).body;
  }
  nlohmann::json blocks(const Account& who) {
    return api.call("GET", "/api/blocks", nullptr, who.token).body["blocks"];
  }
  // The ids of the people in a friends or requests list, with each request's direction.
  static std::vector<std::string> ids(const nlohmann::json& records) {
    // A request becomes "<id> outgoing" or "<id> incoming", a friend just "<id>", as friend
    // records carry no direction. One comparison of the result then checks the people, their order
    // and the directions together.
    std::vector<std::string> found;
    for (const auto& record : records)
      found.push_back(
          record["user"]["id"].get<std::string>() +
          (record.contains("direction") ? " " + record["direction"].get<std::string>() : ""));
    return found;
  }
  // Goes the whole way through the API, so both sides of the friendship are stored as in real use.
  // A failed ASSERT leaves only this helper, not the test that called it. Listeners opened
  // afterwards hear none of its events.
  void befriend(const Account& one, const Account& other) {
    ASSERT_EQ(ask(one, other.username).status, 200);
    ASSERT_EQ(accept(other, one).status, 200);
  }
};

// Follows one friendship from the request to its end, checking at each step the answer, the events
// on both sides and the lists. Cy listens from the start and is never cleared, so the last check
// covers every step.
TEST_F(Friends, ARequestReachesBothAndIsAcceptedIntoAFriendship) {
  auto to_ana = api.listen(ana.id);
  auto to_ben = api.listen(ben.id);
  auto to_cy = api.listen(cy.id);
  // Typed in another case, as a person might: the name is normalised first.
  std::string typed = ben.username;
  // The cast to unsigned char matters because toupper is undefined for negative values, which a
  // plain char may hold. The spaces added in the call below test trimming along with the case.
  for (auto& c : typed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto asked = ask(ana, "  " + typed + " ");
  ASSERT_EQ(asked.status, 200) << asked.body;
  EXPECT_EQ(asked.body["request"]["user"]["id"], ben.id);
  EXPECT_EQ(asked.body["request"]["direction"], "outgoing");
  // ASSERT rather than EXPECT: the next line indexes the first frame, which must not happen when
  // nothing arrived.
  ASSERT_EQ(to_ana->types(), Types{"friendRequest.created"});
  // The asker's other devices get by event just what the calling one got in its answer. Ben's
  // event describes the same request from his side, with Ana as the user and the direction turned
  // round.
  EXPECT_EQ(to_ana->frames()[0]["data"], asked.body["request"]);
  ASSERT_EQ(to_ben->types(), Types{"friendRequest.created"});
  EXPECT_EQ(to_ben->frames()[0]["data"]["user"]["id"], ana.id);
  EXPECT_EQ(to_ben->frames()[0]["data"]["direction"], "incoming");
  EXPECT_EQ(ids(lists(ana)["requests"]), Types{ben.id + " outgoing"});
  EXPECT_EQ(ids(lists(ben)["requests"]), Types{ana.id + " incoming"});

  // Emptied so that each following comparison can name the complete list of events for its step
  // alone.
  to_ana->clear();
  to_ben->clear();
  // This looks for a request from Ben to Ana. Only the one from Ana to Ben exists, so there is
  // nothing to accept, and the request survives for Ben's acceptance below.
  EXPECT_EQ(accept(ana, ben).error(), "not_found") << "the asker cannot accept their own";
  auto accepted = accept(ben, ana);
  ASSERT_EQ(accepted.status, 200);
  EXPECT_EQ(accepted.body["friend"]["user"]["id"], ana.id);
  // The time is sent as text in UTC, hence the closing "Z".
  EXPECT_TRUE(accepted.body["friend"]["since"].get<std::string>().ends_with("Z"));
  ASSERT_EQ(to_ana->types(), Types{"friend.added"});
  EXPECT_EQ(to_ana->frames()[0]["data"]["user"]["id"], ben.id);
  ASSERT_EQ(to_ben->types(), Types{"friend.added"});
  EXPECT_EQ(to_ben->frames()[0]["data"], accepted.body["friend"]);
  // Acceptance uses up the request on both sides; it must not linger next to the friendship.
  for (const auto* who : {&ana, &ben}) EXPECT_TRUE(lists(*who)["requests"].empty());
  EXPECT_EQ(ids(lists(ana)["friends"]), Types{ben.id});
  EXPECT_EQ(ids(lists(ben)["friends"]), Types{ana.id});

  to_ana->clear();
  to_ben->clear();
  ASSERT_EQ(unfriend(ben, ana).status, 204);
  // Each side is told the id of the other one, never its own. `at` throws on an empty log, so a
  // missing event fails the test instead of reading past the end.
  EXPECT_EQ(to_ana->frames().at(0)["data"], (nlohmann::json{{"userId", ben.id}}));
  EXPECT_EQ(to_ben->frames().at(0)["data"], (nlohmann::json{{"userId", ana.id}}));
  EXPECT_EQ(to_ana->types(), Types{"friend.removed"});
  EXPECT_EQ(to_ben->types(), Types{"friend.removed"});
  EXPECT_TRUE(lists(ana)["friends"].empty());
  // Ben ended it, and now Ana finds nothing to end: one call removes the friendship for both
  // sides.
  EXPECT_EQ(unfriend(ana, ben).error(), "not_found");
  EXPECT_TRUE(to_cy->frames().empty());
}

TEST_F(Friends, EitherSideEndsARequestAndBothAreTold) {
  struct Case {
    const char* name;
    const Account* dropper;
  } cases[] = {{"cancelled by the asker", &ana}, {"declined by the asked", &ben}};
  // Both rounds use the same pair. The second can ask again only because dropping a request leaves
  // nothing behind that would answer "already_asked".
  for (const auto& c : cases) {
    // Asked before the listeners are opened, so the logs hold only what the drop sends.
    ASSERT_EQ(ask(ana, ben.username).status, 200);
    auto to_ana = api.listen(ana.id);
    auto to_ben = api.listen(ben.id);
    // The path must name the person who is not dropping: Ben when Ana cancels, Ana when Ben
    // declines.
    const auto& other = c.dropper == &ana ? ben : ana;
    EXPECT_EQ(drop(*c.dropper, other).status, 204) << c.name;
    EXPECT_EQ(to_ana->frames().at(0)["data"], (nlohmann::json{{"userId", ben.id}})) << c.name;
    EXPECT_EQ(to_ben->frames().at(0)["data"], (nlohmann::json{{"userId", ana.id}})) << c.name;
    EXPECT_EQ(to_ana->types(), Types{"friendRequest.deleted"}) << c.name;
    EXPECT_EQ(to_ben->types(), Types{"friendRequest.deleted"}) << c.name;
    EXPECT_TRUE(lists(ana)["requests"].empty()) << c.name;
    EXPECT_TRUE(lists(ben)["requests"].empty()) << c.name;
    EXPECT_EQ(drop(*c.dropper, other).error(), "not_found") << c.name << ": gone already";
    // A request that was cancelled or declined can no longer be turned into a friendship by a late
    // acceptance.
    EXPECT_EQ(accept(ben, ana).error(), "not_found") << c.name;
  }
}

// When two people ask each other, the second request counts as accepting the first, so no pair is
// left with two requests waiting.
TEST_F(Friends, AskingSomeoneWhoAskedFirstMakesTheFriendshipAtOnce) {
  ASSERT_EQ(ask(ben, ana.username).status, 200);
  // Cy's request is there as a control: Ana's answer to Ben must not touch it.
  ASSERT_EQ(ask(cy, ana.username).status, 200);
  auto to_ana = api.listen(ana.id);
  auto to_ben = api.listen(ben.id);
  auto asked = ask(ana, ben.username);
  ASSERT_EQ(asked.status, 200);
  // The answer carries "friend" in place of "request", which is how a client tells the two
  // outcomes of the same call apart.
  EXPECT_FALSE(asked.body.contains("request"));
  EXPECT_EQ(asked.body["friend"]["user"]["id"], ben.id);
  // One event is all that is sent: no "friendRequest.created" for Ana's side, and no
  // "friendRequest.deleted" for the request that was used up.
  EXPECT_EQ(to_ana->types(), Types{"friend.added"});
  EXPECT_EQ(to_ben->types(), Types{"friend.added"});
  EXPECT_EQ(ids(lists(ana)["friends"]), Types{ben.id});
  EXPECT_EQ(ids(lists(ana)["requests"]), Types{cy.id + " incoming"}) << "the other request stays";
  EXPECT_TRUE(lists(ben)["requests"].empty());
}

TEST_F(Friends, ListsKeepTheirOrders) {
  // Friends in the order the friendships began; requests newest first.
  befriend(ben, ana);
  // Ana accepts Ben first and Cy second, so Ben has to come first in her list.
  befriend(cy, ana);
  auto dee = api.register_account();
  auto eve = api.register_account();
  ASSERT_EQ(ask(dee, ana.username).status, 200);
  ASSERT_EQ(ask(ana, eve.username).status, 200);
  auto both = lists(ana);
  EXPECT_EQ(ids(both["friends"]), (Types{ben.id, cy.id}));
  // Eve's request is the newer one. The directions differ on purpose: incoming and outgoing
  // requests share one order instead of being grouped.
  EXPECT_EQ(ids(both["requests"]), (Types{eve.id + " outgoing", dee.id + " incoming"}));
  ASSERT_EQ(block(ana, dee.id).status, 200);
  ASSERT_EQ(block(ana, eve.id).status, 200);
  // Dee was blocked before Eve, and the list is expected newest first. The size is asserted before
  // the entries are indexed.
  ASSERT_EQ(blocks(ana).size(), 2u);
  EXPECT_EQ(blocks(ana)[0]["user"]["id"], eve.id);
  EXPECT_EQ(blocks(ana)[1]["user"]["id"], dee.id);
}

// Sets up one person for each relation Ana can have: Cy is a friend, Dee has been asked, Eve is
// blocked and Ben is a stranger. Each refusal below relies on one of these.
TEST_F(Friends, RefusalsNameTheirReasonAndChangeNothing) {
  befriend(ana, cy);
  auto dee = api.register_account();
  ASSERT_EQ(ask(ana, dee.username).status, 200);
  auto eve = api.register_account();
  ASSERT_EQ(block(ana, eve.id).status, 200);
  // Taken once the setup is complete. As every refusal must leave the tables equal to it, the
  // cases do not influence each other and their order is free.
  auto before = friend_tables(api.database);
  auto to_ana = api.listen(ana.id);
  // The calls are stored as functions and run only in the loop, so each one is checked right after
  // it was made. They capture the locals by reference, which are alive until the test ends.
  struct Case {
    const char* name;
    std::function<Answer()> call;
    int status;
    const char* code;
  } cases[] = {
      {"an unknown name", [&] { return ask(ana, "nobody_here"); }, 404, "no_user"},
      {"no username at all", [&] { return ask(ana, "no such!"); }, 404, "no_user"},
      {"the asker's own", [&] { return ask(ana, ana.username); }, 400, "own_username"},
      {"a friend", [&] { return ask(ana, cy.username); }, 409, "already_friends"},
      {"asked already", [&] { return ask(ana, dee.username); }, 409, "already_asked"},
      {"someone the asker blocked", [&] { return ask(ana, eve.username); }, 409, "blocked"},
      {"a number for the name",
       [&] {
         // A username of the wrong JSON type is an error of the body, unlike a text that cannot be
         // a username, which is answered as an unknown name.
         return api.call("POST", "/api/friends/requests", {{"username", 7}}, ana.token);
       },
       400, "invalid_body"},
      {"accepting no request", [&] { return accept(ana, ben); }, 404, "not_found"},
      {"accepting an unknown id",
       [&] { return api.call("POST", "/api/friends/requests/nobody/accept", nullptr, ana.token); },
       404, "not_found"},
      {"dropping no request", [&] { return drop(ana, ben); }, 404, "not_found"},
      {"ending no friendship", [&] { return unfriend(ana, ben); }, 404, "not_found"},
      {"blocking oneself", [&] { return block(ana, ana.id); }, 400, "own_user"},
      {"blocking an unknown id", [&] { return block(ana, "nobody"); }, 404, "not_found"},
      {"unblocking someone not blocked", [&] { return unblock(ana, ben); }, 404, "not_found"},
  };
  for (const auto& c : cases) {
    auto answer = c.call();
    EXPECT_EQ(answer.status, c.status) << c.name;
    EXPECT_EQ(answer.error(), c.code) << c.name;
    // Compared after each call rather than once at the end, so that a failure names the case that
    // changed something.
    EXPECT_EQ(friend_tables(api.database), before) << c.name;
  }
  EXPECT_TRUE(to_ana->frames().empty());
  // Blocking someone blocked already is no change either.
  EXPECT_EQ(block(ana, eve.id).status, 200);
  // Blocking twice succeeds both times, but the second call adds no row and sends no event.
  EXPECT_EQ(friend_tables(api.database), before);
  EXPECT_TRUE(to_ana->frames().empty());
  // These calls pass no token, so both lists must be refused before anything is read for them.
  for (const auto& path : {"/api/friends", "/api/blocks"})
    EXPECT_EQ(api.call("GET", path).status, 401) << path;
}

// Ben blocks Ana. Ana is told only what a removal, a decline or a cancel would tell her.
TEST_F(Friends, BlockingEndsTheFriendshipOrRequestAndTellsTheBlockedPersonNothingOfIt) {
  // `before` creates the relation that the block has to end. `to_ana` is the full list of events
  // Ana may get, so a stray event that gave the block away would fail the comparison.
  struct Case {
    const char* name;
    std::function<void()> before;
    Types to_ana;  // what Ana hears of the block
  } cases[] = {
      {"friends", [&] { befriend(ana, ben); }, {"friend.removed"}},
      {"Ana had asked",
       [&] { ASSERT_EQ(ask(ana, ben.username).status, 200); },
       {"friendRequest.deleted"}},
      {"Ben had asked",
       [&] { ASSERT_EQ(ask(ben, ana.username).status, 200); },
       {"friendRequest.deleted"}},
      {"strangers", [] {}, {}},
  };
  // All four rounds use the same two accounts. That works because each round ends with the request
  // cancelled and the block lifted, which leaves them strangers again.
  for (const auto& c : cases) {
    // Runs before the listeners are opened, so the events of asking and befriending stay out of
    // the logs.
    c.before();
    auto to_ana = api.listen(ana.id);
    auto to_ben = api.listen(ben.id);
    auto blocked = block(ben, ana.id);
    ASSERT_EQ(blocked.status, 200) << c.name;
    EXPECT_EQ(blocked.body["block"]["user"]["id"], ana.id) << c.name;
    EXPECT_EQ(to_ana->types(), c.to_ana) << c.name;
    // Only the last event is checked here: Ben may first hear that the friendship or request
    // ended, and the block itself must come after that.
    EXPECT_EQ(to_ben->types().back(), "block.added") << c.name;
    EXPECT_EQ(to_ben->frames().back()["data"], blocked.body["block"]) << c.name;
    for (const auto* who : {&ana, &ben}) {
      EXPECT_TRUE(lists(*who)["friends"].empty()) << c.name;
      EXPECT_TRUE(lists(*who)["requests"].empty()) << c.name;
    }
    // A block belongs to the person who made it, and the blocked person's own list shows no trace
    // of it.
    EXPECT_TRUE(blocks(ana).empty()) << c.name;

    // Ana's request to Ben looks sent to her and never reaches him.
    to_ana->clear();
    to_ben->clear();
    auto asked = ask(ana, ben.username);
    // The answer has to match that of an ordinary request in status and direction; a refusal here
    // would tell Ana that she is blocked.
    ASSERT_EQ(asked.status, 200) << c.name;
    EXPECT_EQ(asked.body["request"]["direction"], "outgoing") << c.name;
    EXPECT_EQ(to_ana->types(), Types{"friendRequest.created"}) << c.name;
    EXPECT_TRUE(to_ben->frames().empty()) << c.name;
    EXPECT_EQ(ids(lists(ana)["requests"]), Types{ben.id + " outgoing"}) << c.name;
    EXPECT_TRUE(lists(ben)["requests"].empty()) << c.name;
    EXPECT_EQ(ask(ana, ben.username).error(), "already_asked") << c.name << ": as for any request";
    // For Ben the hidden request does not exist: he can neither accept nor decline it, and both
    // calls answer as if nobody had asked.
    EXPECT_EQ(accept(ben, ana).error(), "not_found") << c.name;
    EXPECT_EQ(drop(ben, ana).error(), "not_found") << c.name;
    // While the block stands, Ben's own request is refused and is not matched with Ana's hidden
    // one. Only after the block is lifted can the two meet.
    EXPECT_EQ(ask(ben, ana.username).error(), "blocked") << c.name;

    // Ana cancels it as she would any other: only she hears of it.
    ASSERT_EQ(drop(ana, ben).status, 204) << c.name;
    EXPECT_EQ(to_ana->types().back(), "friendRequest.deleted") << c.name;
    EXPECT_TRUE(to_ben->frames().empty()) << c.name;

    // Cleared so that the check below is about the unblocking alone. Ben's log was just found
    // empty and needs no clearing.
    to_ana->clear();
    ASSERT_EQ(unblock(ben, ana).status, 204) << c.name;
    EXPECT_EQ(to_ben->types(), Types{"block.removed"}) << c.name;
    EXPECT_EQ(to_ben->frames()[0]["data"], (nlohmann::json{{"userId", ana.id}})) << c.name;
    // Lifting a block is as silent as making it: telling Ana would reveal that there had been one.
    EXPECT_TRUE(to_ana->frames().empty()) << c.name;
    EXPECT_TRUE(lists(ben)["friends"].empty()) << c.name << ": the friendship does not come back";
    EXPECT_EQ(unblock(ben, ana).error(), "not_found") << c.name;
  }
}

// The hidden mark belongs to the request and outlives the block. The request still counts in Ana's
// favour once Ben asks her himself.
TEST_F(Friends, AHiddenRequestStaysHiddenAfterTheBlockAndCountsWhenTheBlockerAsks) {
  ASSERT_EQ(block(ben, ana.id).status, 200);
  ASSERT_EQ(ask(ana, ben.username).status, 200);
  // The request is left in place this time, so it is still stored as hidden when the block goes.
  ASSERT_EQ(unblock(ben, ana).status, 204);
  EXPECT_TRUE(lists(ben)["requests"].empty()) << "never delivered, also after the block";
  auto to_ana = api.listen(ana.id);
  // Ben's request finds Ana's hidden one and makes the friendship at once, just as with two
  // visible requests. He learns of her request only when he wants the friendship himself.
  auto asked = ask(ben, ana.username);
  ASSERT_EQ(asked.status, 200);
  EXPECT_EQ(asked.body["friend"]["user"]["id"], ana.id) << "both asked";
  EXPECT_EQ(to_ana->types(), Types{"friend.added"});
  // The hidden request was used up by the friendship, so Ana no longer sees it as waiting.
  EXPECT_TRUE(lists(ana)["requests"].empty());
}

// Fills a table up to or just below its limit, then makes one more call. The limits are 100
// waiting requests, 1000 friends and 1000 blocks: with 99 waiting the hundredth goes through, with
// 100 the next is refused.
TEST_F(Friends, LimitsCountFriendsWaitingRequestsAndBlocks) {
  struct Case {
    const char* name;
    // The rows always count for Ana, so in cases where Ben makes the last call, it is the other
    // person who is full.
    const char* seed;  // ?1 = Ana, ?2 = each seeded user
    int seeded;
    std::function<Answer()> call;
    const char* code;  // "" when it goes through
  } cases[] = {
      {"99 waiting", "INSERT INTO friend_requests (from_id, to_id, created_at) VALUES (?1, ?2, 0)",
       99, [&] { return ask(ana, ben.username); }, ""},
      {"100 waiting", "INSERT INTO friend_requests (from_id, to_id, created_at) VALUES (?1, ?2, 0)",
       100, [&] { return ask(ana, ben.username); }, "too_many_waiting"},
      {"100 waiting, but asked by the other",
       "INSERT INTO friend_requests (from_id, to_id, created_at) VALUES (?1, ?2, 0)", 100,
       [&] {
         // Ben's request has to come first. Ana's then becomes a friendship and not another
         // waiting request, so her 100 waiting ones do not stand in the way.
         ask(ben, ana.username);
         return ask(ana, ben.username);
       },
       ""},
      {"1000 friends accepting",
       "INSERT INTO friendships (user_id, friend_id, since) VALUES (?1, ?2, 0)", 1000,
       [&] {
         // Ben can still ask someone who is full. The limit is met at the acceptance, where the
         // answer is "too_many_friends" and not "not_found", which also shows that the request was
         // stored.
         ask(ben, ana.username);
         return accept(ana, ben);
       },
       "too_many_friends"},
      {"1000 friends, asked by the other",
       "INSERT INTO friendships (user_id, friend_id, since) VALUES (?1, ?2, 0)", 1000,
       [&] {
         // Asking back makes a friendship without an explicit acceptance, so the limit has to hold
         // on this path as well.
         ask(ben, ana.username);
         return ask(ana, ben.username);
       },
       "too_many_friends"},
      {"the other has 1000 friends",
       "INSERT INTO friendships (user_id, friend_id, since) VALUES (?1, ?2, 0)", 1000,
       [&] {
         ask(ana, ben.username);  // Ana is the one with 1000 here; Ben accepts
         return accept(ben, ana);
       },
       "too_many_friends"},
      {"999 friends", "INSERT INTO friendships (user_id, friend_id, since) VALUES (?1, ?2, 0)", 999,
       [&] {
         // Ana goes from 999 to exactly 1000 friends, the largest number allowed.
         ask(ben, ana.username);
         return accept(ana, ben);
       },
       ""},
      {"999 blocked", "INSERT INTO blocks (blocker_id, blocked_id, created_at) VALUES (?1, ?2, 0)",
       999, [&] { return block(ana, ben.id); }, ""},
      {"1000 blocked", "INSERT INTO blocks (blocker_id, blocked_id, created_at) VALUES (?1, ?2, 0)",
       1000, [&] { return block(ana, ben.id); }, "too_many_blocked"},
  };
  // Seeded accounts are not deleted between rounds. The round number keeps their names apart, as
  // in "seeded0_0" and "seeded1_0".
  int round = 0;
  for (const auto& c : cases) {
    auto others = seed_users(api, "seeded" + std::to_string(round++) + "_", c.seeded);
    seed_rows(api, c.seed, ana.id, others);
    auto answer = c.call();
    // An empty code starts with the terminating zero, which reads as false, so those cases take
    // the success branch.
    if (*c.code) {
      EXPECT_EQ(answer.error(), c.code) << c.name;
      EXPECT_EQ(answer.status, 409) << c.name;
    } else {
      EXPECT_EQ(answer.status, 200) << c.name << ": " << answer.body;
    }
    // Puts Ana and Ben back to being strangers with empty counts; otherwise the next case would
    // start with the rows of this one.
    api.database.write([](storage::Write& write) {
      write.db.exec("DELETE FROM friendships; DELETE FROM friend_requests; DELETE FROM blocks;");
    });
  }
}

TEST(FriendRequests, AreRateLimitedPerUser) {
  // A harness of its own with two requests in 60 seconds, since the fixture above raises that
  // limit out of reach.
  ApiHarness api({{"friend-request", {2, 60}}});
  auto ana = api.register_account();
  auto ben = api.register_account();
  auto ask = [&](const std::string& name) {
    return api.call("POST", "/api/friends/requests", {{"username", name}}, ana.token);
  };
  // Requests that find nobody count too. These two use up the allowance, so names cannot be tried
  // out without limit.
  EXPECT_EQ(ask("nobody_one").error(), "no_user");
  EXPECT_EQ(ask("nobody_two").error(), "no_user");
  // The name is right this time and the call is refused all the same: the count is checked before
  // the outcome matters.
  auto limited = ask(ben.username);
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.error(), "rate_limited");
  EXPECT_FALSE(limited.header("Retry-After").empty());
  // The limited call stored nothing, so Ben has no request waiting.
  EXPECT_EQ(api.call("GET", "/api/friends", nullptr, ben.token).body["requests"].size(), 0u);
  EXPECT_EQ(
      api.call("POST", "/api/friends/requests", {{"username", ana.username}}, ben.token).status,
      200)
      << "another user's own count";
  // Moves the harness on by the full window of 60 seconds, after which Ana may ask again. Ben has
  // asked her in the meantime, so her call now makes a friendship, which is answered with 200 like
  // a new request.
  api.pass(std::chrono::seconds(60));
  EXPECT_EQ(ask(ben.username).status, 200);
}

}  // namespace
}  // namespace quib::testing

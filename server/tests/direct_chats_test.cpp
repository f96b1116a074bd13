// Direct chats through the API in-process: sends both ways, pages, read positions, invites sent
// into a chat, and who hears of each.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "api_harness.hpp"

namespace quib::testing {
namespace {

using Types = std::vector<std::string>;

// Ana and Ben are friends; Cy is a stranger to both.
class DirectChats : public ::testing::Test {
 protected:
  // The limit is set far above what these tests send, so that none of them meets it; DirectSends
  // tests it with a small one. The harness must stay declared before the accounts, since members
  // are initialised in order and each account is registered through it.
  ApiHarness api{{{"direct-send", {100000, 10}}}};
  Account ana = api.register_account();
  Account ben = api.register_account();
  Account cy = api.register_account();

  void SetUp() override { befriend(ana, ben); }

  // The first person asks by username and the other accepts by the asker's id. A failed assertion
  // here returns from this helper only, not from the test that called it.
  void befriend(const Account& one, const Account& other) {
    ASSERT_EQ(
        api.call("POST", "/api/friends/requests", {{"username", other.username}}, one.token).status,
        200);
    ASSERT_EQ(api.call("POST", "/api/friends/requests/" + one.id + "/accept", nullptr, other.token)
                  .status,
              200);
  }
  static std::string chat(const Account& other) { return "/api/direct-chats/" + other.id; }
  // The text is JSON rather than a string, so that a test can also send a value of the wrong type,
  // such as the number 5.
  Answer send(const Account& from, const Account& to, const nlohmann::json& text,
              const std::string& nonce) {
    return api.call("POST", chat(to) + "/messages", {{"text", text}, {"nonce", nonce}}, from.token);
  }
  Answer page(const Account& reader, const Account& other, const std::string& query = "") {
    return api.call("GET", chat(other) + "/messages" + query, nullptr, reader.token);
  }
  // Lists the sequence numbers in the order the page gives them. An answer without messages also
  // yields an empty list, so tests that expect a refusal look at page() instead.
  std::vector<int64_t> seqs(const Account& reader, const Account& other,
                            const std::string& query = "") {
    std::vector<int64_t> found;
    auto answer = page(reader, other, query);
    for (const auto& message : answer.body["messages"]) found.push_back(message["seq"]);
    return found;
  }
  Answer mark_read(const Account& reader, const Account& other, const nlohmann::json& seq) {
    return api.call("PUT", chat(other) + "/read", {{"seq", seq}}, reader.token);
  }
  nlohmann::json chats(const Account& who) {
    return api.call("GET", "/api/direct-chats", nullptr, who.token).body["chats"];
  }
};

TEST_F(DirectChats, MessagesGoBothWaysWithTheOtherPersonNamedForEachSide) {
  // The logs are attached before the first send, so they hold both messages in order: frame 0 for
  // Ana's, frame 1 for Ben's reply.
  auto to_ana = api.listen(ana.id);
  auto to_ben = api.listen(ben.id);
  auto to_cy = api.listen(cy.id);
  auto first = send(ana, ben, "hello ben", "n1");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body["message"]["seq"], 1);
  EXPECT_EQ(first.body["message"]["nonce"], "n1");
  EXPECT_EQ(first.body["message"]["author"]["id"], ana.id);
  EXPECT_FALSE(first.body["message"].contains("invite"));
  auto reply = send(ben, ana, "hi ana", "n1");  // nonces are each author's own
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body["message"]["seq"], 2);

  ASSERT_EQ(to_ana->types(), (Types{"directMessage.created", "directMessage.created"}));
  ASSERT_EQ(to_ben->types(), (Types{"directMessage.created", "directMessage.created"}));
  // The user in a frame is the other person in the chat as seen by the one who hears it, whoever
  // wrote the message. Ana therefore reads Ben's id in both frames.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(to_ana->frames()[i]["data"]["user"]["id"], ben.id);
    EXPECT_EQ(to_ben->frames()[i]["data"]["user"]["id"], ana.id);
  }
  // Each author's own frame is compared whole with the answer to the send, nonce included, so a
  // client can match the two.
  EXPECT_EQ(to_ana->frames()[0]["data"]["message"], first.body["message"]);
  EXPECT_EQ(to_ben->frames()[1]["data"]["message"], reply.body["message"]);
  EXPECT_TRUE(to_cy->frames().empty());

  // Both read the one conversation; each chat record names the other and the newest message.
  EXPECT_EQ(seqs(ana, ben), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(seqs(ben, ana), (std::vector<int64_t>{1, 2}));
  // The nonce is part of the send's answer but not of the history, even when the author reads her
  // own message back.
  EXPECT_FALSE(page(ana, ben).body["messages"][0].contains("nonce"));
  auto ana_chats = chats(ana);
  ASSERT_EQ(ana_chats.size(), 1u);
  EXPECT_EQ(ana_chats[0]["user"]["id"], ben.id);
  // Sending message 1 put Ana at 1, and Ben's reply, number 2, leaves her there. Ben never marked
  // anything read, yet stands at 2 because he wrote that one.
  EXPECT_EQ(ana_chats[0]["readSeq"], 1) << "her own message counts as read";
  EXPECT_EQ(ana_chats[0]["last"], (nlohmann::json{{"seq", 2},
                                                  {"authorId", ben.id},
                                                  {"text", "hi ana"},
                                                  {"sentAt", reply.body["message"]["sentAt"]}}));
  EXPECT_EQ(chats(ben)[0]["user"]["id"], ana.id);
  EXPECT_EQ(chats(ben)[0]["readSeq"], 2);
  EXPECT_TRUE(chats(cy).empty());
}

TEST_F(DirectChats, TheChatWithTheNewestMessageComesFirst) {
  befriend(ana, cy);
  ASSERT_EQ(send(ana, ben, "one", "a").status, 200);
  // Both messages are number 1 in their own chats, so only their times can order the chats. The
  // pause keeps those times apart.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(send(cy, ana, "two", "b").status, 200);
  // Fetches the list anew on each call, so the same lambda shows the order before and after the
  // third message.
  auto order = [&] {
    std::vector<std::string> ids;
    for (const auto& chat : chats(ana)) ids.push_back(chat["user"]["id"]);
    return ids;
  };
  EXPECT_EQ(order(), (Types{cy.id, ben.id}));
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(send(ben, ana, "three", "c").status, 200);
  EXPECT_EQ(order(), (Types{ben.id, cy.id}));
}

TEST_F(DirectChats, SendingNeedsAFriendshipAndTheHistoryOutlivesIt) {
  ASSERT_EQ(send(ana, ben, "before", "n1").status, 200);
  auto dee = api.register_account();
  befriend(ana, dee);
  ASSERT_EQ(send(dee, ana, "before", "n1").status, 200);
  struct Case {
    const char* name;
    // Ends the friendship. It is run inside the loop, so that each chat is tested right after its
    // own friendship ends.
    std::function<void()> end;
    const Account* other;
  } cases[] = {
      {"removed as a friend",
       [&] { api.call("DELETE", "/api/friends/" + ben.id, nullptr, ana.token); }, &ben},
      {"blocked by Ana", [&] { api.call("PUT", "/api/blocks/" + dee.id, nullptr, ana.token); },
       &dee},
  };
  for (const auto& c : cases) {
    c.end();
    // Listening starts after the friendship has ended, so frames about the ending itself cannot
    // upset the check that the refused sends publish nothing.
    auto to_ana = api.listen(ana.id);
    // A pointer to const, like c.other, so that both pairs below have the same type; the braced
    // list could not be deduced from two different ones.
    const Account* me = &ana;
    for (const auto& [from, to] : {std::pair{me, c.other}, std::pair{c.other, me}}) {
      // The nonce must be a new one. With "n1" the sender of the earlier message would get that
      // message back instead of a refusal.
      auto refused = send(*from, *to, "after", "n2");
      EXPECT_EQ(refused.status, 403) << c.name;
      EXPECT_EQ(refused.error(), "not_friends") << c.name;
      EXPECT_EQ(seqs(*from, *to), std::vector<int64_t>{1}) << c.name << ": still readable";
    }
    EXPECT_TRUE(to_ana->frames().empty()) << c.name;
    EXPECT_EQ(chats(*c.other).size(), 1u) << c.name;
  }
  // A resend of what went through before answers it, friends or not.
  auto resent = send(ana, ben, "changed", "n1");
  // The friendship with Ben is gone by now, so the stored message has to be found by its nonce
  // before friendship is checked. The changed text is ignored.
  EXPECT_EQ(resent.status, 200);
  EXPECT_EQ(resent.body["message"]["text"], "before");

  EXPECT_EQ(send(cy, ana, "hi", "n1").error(), "not_friends") << "a stranger";
  // Reading a chat that never began gives an empty page and does not need a friendship.
  EXPECT_EQ(seqs(cy, ana), std::vector<int64_t>{}) << "no chat yet";
}

TEST_F(DirectChats, ANonceSentAgainAnswersTheStoredMessageAndPublishesNothing) {
  auto first = send(ana, ben, "first text", "same");
  ASSERT_EQ(first.status, 200);
  // Attached after the first send, so a frame in this log could only come from the repeated one.
  auto to_ben = api.listen(ben.id);
  auto again = send(ana, ben, "other text", "same");
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(again.body["message"], first.body["message"]);
  EXPECT_TRUE(to_ben->frames().empty());
  EXPECT_EQ(seqs(ana, ben), std::vector<int64_t>{1});
}

TEST_F(DirectChats, PagesAndSendsCheckTheirInput) {
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(send(ana, ben, "m", "n" + std::to_string(i)).status, 200);
  // Pages run from old to new whichever end they are cut from. Of seven messages, limit=2 keeps
  // the newest, 6 and 7; with before=4 it keeps the two nearest below 4, which are 2 and 3. After
  // 5 only two are left, so limit=3 is not filled, and after 7 the page is empty.
  struct PageCase {
    std::string query;
    std::vector<int64_t> seqs;
  } pages[] = {
      {"", {1, 2, 3, 4, 5, 6, 7}},  {"?limit=2", {6, 7}}, {"?limit=2&before=4", {2, 3}},
      {"?limit=3&after=5", {6, 7}}, {"?after=7", {}},
  };
  for (const auto& c : pages) EXPECT_EQ(seqs(ben, ana, c.query), c.seqs) << c.query;
  // A limit of 0 or 101 is refused rather than adjusted, a negative position is refused too, and
  // before and after cannot be combined.
  for (const auto& query : {"?limit=0", "?limit=101", "?before=1&after=2", "?before=-1"})
    EXPECT_EQ(page(ben, ana, query).error(), "invalid_query") << query;

  struct SendCase {
    const char* name;
    std::function<Answer()> call;
    const char* code;
  } sends[] = {
      {"an empty text", [&] { return send(ana, ben, "  \n ", "x"); }, "invalid_message"},
      {"4001 characters", [&] { return send(ana, ben, std::string(4001, 'a'), "x"); },
       "invalid_message"},
      {"no nonce", [&] { return send(ana, ben, "hi", ""); }, "invalid_body"},
      {"a text that is a number", [&] { return send(ana, ben, 5, "x"); }, "invalid_body"},
      {"bytes that are no UTF-8",
       [&] {
         // The body is written out by hand because nlohmann's dump() throws on invalid UTF-8 by
         // default, so a JSON value could not carry this byte to the server.
         return api.call_raw("POST", chat(ben) + "/messages", "{\"text\":\"\xff\",\"nonce\":\"x\"}",
                             ana.token);
       },
       "invalid_message"},
      {"to an unknown id",
       [&] {
         // The path is spelled out because send() takes an account, and this id belongs to none.
         return api.call("POST", "/api/direct-chats/nobody/messages",
                         {{"text", "hi"}, {"nonce", "x"}}, ana.token);
       },
       "not_found"},
      {"to oneself", [&] { return send(ana, ana, "hi", "x"); }, "not_found"},
  };
  for (const auto& c : sends) EXPECT_EQ(c.call().error(), c.code) << c.name;
  // The longest text accepted: 4000 characters pass where 4001 were refused above.
  EXPECT_EQ(send(ana, ben, std::string(4000, 'a'), "x").status, 200);
  EXPECT_EQ(page(ana, ana).error(), "not_found");
  EXPECT_EQ(api.call("GET", "/api/direct-chats/nobody/messages", nullptr, ana.token).error(),
            "not_found");
  // Called without a token, so the answer is 401.
  EXPECT_EQ(api.call("GET", "/api/direct-chats").status, 401);
}

TEST_F(DirectChats, ReadPositionsOnlyRiseAreCappedAndReachOnlyTheReader) {
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(send(ana, ben, "m", "n" + std::to_string(i)).status, 200);
  auto to_ana = api.listen(ana.id);
  auto to_ben = api.listen(ben.id);
  // The cases run in order on one position, which starts at 0 since Ben has written nothing.
  // Marking 2 raises it to 2; then 1 and a second 2 change nothing but still answer 204. Marking
  // 99 is capped at the newest message, 3. The refused values leave it at 3. A frame goes out only
  // when the position moves.
  struct Case {
    nlohmann::json seq;
    int status;
    int64_t read_seq;  // Ben's position afterwards
    bool told;         // directChat.read went out
  } cases[] = {
      {0, 204, 0, false}, {2, 204, 2, true},   {1, 204, 2, false},   {2, 204, 2, false},
      {99, 204, 3, true}, {-1, 400, 3, false}, {"3", 400, 3, false}, {1.5, 400, 3, false},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the log shows what this one call published.
    to_ben->clear();
    EXPECT_EQ(mark_read(ben, ana, c.seq).status, c.status) << c.seq;
    EXPECT_EQ(chats(ben)[0]["readSeq"], c.read_seq) << c.seq;
    if (c.told) {
      ASSERT_EQ(to_ben->types(), Types{"directChat.read"}) << c.seq;
      // The frame carries the position as stored, so marking 99 is told as 3.
      EXPECT_EQ(to_ben->frames()[0]["data"],
                (nlohmann::json{{"userId", ana.id}, {"seq", c.read_seq}}));
    } else {
      EXPECT_TRUE(to_ben->frames().empty()) << c.seq;
    }
  }
  EXPECT_TRUE(to_ana->frames().empty());
  EXPECT_EQ(mark_read(ben, cy, 1).status, 204) << "no chat yet: nothing to raise";
  EXPECT_EQ(api.call("PUT", "/api/direct-chats/nobody/read", {{"seq", 1}}, ben.token).error(),
            "not_found");
}

TEST(DirectSends, AreRateLimitedPerSender) {
  // Two sends are allowed in ten seconds. This test builds its own harness because the fixture's
  // limit is too high to reach.
  ApiHarness api({{"direct-send", {2, 10}}});
  auto ana = api.register_account();
  auto ben = api.register_account();
  api.call("POST", "/api/friends/requests", {{"username", ben.username}}, ana.token);
  api.call("POST", "/api/friends/requests/" + ana.id + "/accept", nullptr, ben.token);
  auto send = [&](const std::string& nonce) {
    return api.call("POST", "/api/direct-chats/" + ben.id + "/messages",
                    {{"text", "hi"}, {"nonce", nonce}}, ana.token);
  };
  EXPECT_EQ(send("1").status, 200);
  EXPECT_EQ(send("2").status, 200);
  auto limited = send("3");
  EXPECT_EQ(limited.error(), "rate_limited");
  EXPECT_FALSE(limited.header("Retry-After").empty());
  // Moves the harness's clock instead of waiting. After the full ten seconds the sender is
  // admitted again.
  api.pass(std::chrono::seconds(10));
  EXPECT_EQ(send("3").status, 200);
}

// Ana invites Ben into her channel "Lounge" through their chat.
class DirectInvites : public DirectChats {
 protected:
  // The id of the channel that invite() and withdraw() act on. A test may point it at another
  // channel, and both helpers then follow.
  std::string lounge;
  void SetUp() override {
    // This override replaces the base's SetUp, so it has to call it: without the friendship every
    // invite from Ana to Ben would be refused as not_friends.
    DirectChats::SetUp();
    auto made = api.call("POST", "/api/channels", {{"name", "Lounge"}}, ana.token);
    ASSERT_EQ(made.status, 200);
    lounge = made.body["channel"]["id"];
  }
  // The lifetime is in seconds, an hour unless the test says otherwise. The sender need not be
  // Ana, which lets tests try members and outsiders.
  Answer invite(const Account& from, const Account& to, const std::string& nonce,
                const nlohmann::json& expires_in = 3600) {
    return api.call("POST", chat(to) + "/invites",
                    {{"channelId", lounge}, {"expiresIn", expires_in}, {"nonce", nonce}},
                    from.token);
  }
  // Only for an answer that carries an invite: operator[] on a const JSON object requires the key
  // to exist, so the send's status should be asserted first.
  static std::string invite_id(const Answer& sent) { return sent.body["message"]["invite"]["id"]; }
  Answer accept(const Account& who, const Answer& sent) {
    return api.call("POST", "/api/invites/" + invite_id(sent) + "/accept", nullptr, who.token);
  }
  // Ana withdraws it from the channel it is for now.
  Answer withdraw(const Answer& sent) {
    return api.call("DELETE", "/api/channels/" + lounge + "/invites/" + invite_id(sent), nullptr,
                    ana.token);
  }
};

TEST_F(DirectInvites, AnInviteMessageFollowsItsInviteToBothPeople) {
  struct Case {
    const char* name;
    // Receives the invite's id as an argument, since each round sends its own invite and the id is
    // not known when the table is built.
    std::function<Answer(const std::string& invite_id)> end;
    const char* status;
  } cases[] = {
      {"accepted",
       [&](const std::string& id) {
         return api.call("POST", "/api/invites/" + id + "/accept", nullptr, ben.token);
       },
       "accepted"},
      {"withdrawn",
       [&](const std::string& id) {
         return api.call("DELETE", "/api/channels/" + lounge + "/invites/" + id, nullptr,
                         ana.token);
       },
       "withdrawn"},
  };
  // The order of the cases matters. The first leaves Ben a member of the channel, and a new invite
  // to him would then be refused as already_member, so the second round starts by taking him out.
  int round = 0;
  for (const auto& c : cases) {
    if (round++) {  // Ben leaves again, so that he can be invited again
      ASSERT_EQ(
          api.call("DELETE", "/api/channels/" + lounge + "/members/" + ben.id, nullptr, ben.token)
              .status,
          204);
    }
    auto to_ana = api.listen(ana.id);
    auto to_ben = api.listen(ben.id);
    // The case's name makes the nonce unique. With a shared one the second round would get the
    // first round's message back, with its invite already accepted.
    auto sent = invite(ana, ben, std::string("n") + c.name);
    ASSERT_EQ(sent.status, 200) << c.name << sent.body;
    auto message = sent.body["message"];
    EXPECT_EQ(message["invite"]["status"], "open") << c.name;
    EXPECT_EQ(message["invite"]["channel"], (nlohmann::json{{"id", lounge}, {"name", "Lounge"}}));
    EXPECT_TRUE(message["invite"]["expiresAt"].get<std::string>().ends_with("Z"));
    EXPECT_EQ(to_ana->types(), Types{"directMessage.created"}) << c.name;
    EXPECT_EQ(to_ben->types(), Types{"directMessage.created"}) << c.name;
    EXPECT_EQ(to_ben->frames()[0]["data"]["message"]["invite"], message["invite"]) << c.name;
    EXPECT_EQ(page(ben, ana).body["messages"].back()["invite"], message["invite"]) << c.name;
    EXPECT_EQ(chats(ben)[0]["last"]["seq"], message["seq"]) << c.name;

    // Drops the frames of the send, so that what follows comes from ending the invite.
    to_ana->clear();
    to_ben->clear();
    std::string invite_id = message["invite"]["id"];
    auto ended = c.end(invite_id);
    ASSERT_LT(ended.status, 300) << c.name << ended.body;
    for (const auto& [log, other] : {std::pair{to_ana, &ben}, std::pair{to_ben, &ana}}) {
      // Only the last frame is examined, so other frames published before it do not fail the test.
      auto updated = log->frames().back();
      EXPECT_EQ(updated["type"], "directMessage.updated") << c.name;
      EXPECT_EQ(updated["data"]["userId"], other->id) << c.name;
      EXPECT_EQ(updated["data"]["message"]["id"], message["id"]) << c.name;
      EXPECT_EQ(updated["data"]["message"]["invite"]["status"], c.status) << c.name;
    }
    // The status is also current in the history: the message was stored with an open invite and
    // now reads back with the new state.
    EXPECT_EQ(page(ana, ben).body["messages"].back()["invite"]["status"], c.status) << c.name;
  }
}

TEST_F(DirectInvites, AnInviteIsRefusedForEveryReasonAndSentOncePerNonce) {
  auto first = invite(ana, ben, "once");
  ASSERT_EQ(first.status, 200);
  auto to_ben = api.listen(ben.id);
  // The first invite is still open, yet the answer is the stored message and not already_invited,
  // so the nonce is looked up before that check.
  EXPECT_EQ(invite(ana, ben, "once").body["message"], first.body["message"]);
  EXPECT_TRUE(to_ben->frames().empty());

  // Dee is there to be invited twice. Eve is a friend of both but not in the channel, so she can
  // be the outsider who invites, and the one invited when the friendship must not be the reason
  // for a refusal.
  auto dee = api.register_account();
  befriend(ana, dee);
  auto eve = api.register_account();
  befriend(ana, eve);
  befriend(ben, eve);
  // Ben has to be a member for two checks below: he cannot be invited again, and he may invite
  // others.
  ASSERT_EQ(api.call("POST",
                     "/api/invites/" + first.body["message"]["invite"]["id"].get<std::string>() +
                         "/accept",
                     nullptr, ben.token)
                .status,
            200);
  struct Case {
    const char* name;
    std::function<Answer()> call;
    const char* code;
  } cases[] = {
      {"invited already (another nonce)",
       [&] {
         // Dee's first invite goes out here and stays open. The second has a new nonce, so it
         // counts as another invite and not as a resend.
         invite(ana, dee, "d1");
         return invite(ana, dee, "d2");
       },
       "already_invited"},
      {"a member already", [&] { return invite(ana, ben, "again"); }, "already_member"},
      {"a stranger", [&] { return invite(ana, cy, "c"); }, "not_friends"},
      {"by someone outside the channel", [&] { return invite(eve, ben, "e"); }, "not_found"},
      {"no lifetime", [&] { return invite(ana, eve, "e", 0); }, "invalid_invite"},
      {"over 30 days", [&] { return invite(ana, eve, "e", 30 * 24 * 3600 + 1); }, "invalid_invite"},
      {"no nonce", [&] { return invite(ana, eve, ""); }, "invalid_body"},
      {"an unknown channel",
       [&] {
         return api.call("POST", chat(eve) + "/invites",
                         {{"channelId", "nowhere"}, {"expiresIn", 60}, {"nonce", "e"}}, ana.token);
       },
       "not_found"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call().error(), c.code) << c.name;
  // Ben joined by invite and did not create the channel. Eve can still be invited, since the cases
  // above that named her were all refused and left no open invite.
  auto by_member = invite(ben, eve, "by-a-member");
  EXPECT_EQ(by_member.status, 200) << "any member may invite: " << by_member.body;
}

TEST_F(DirectInvites, AnInvitePastItsTimeReadsAsExpired) {
  auto sent = invite(ana, ben, "short", 1);
  ASSERT_EQ(sent.status, 200);
  // Real time has to pass, a little more than the one-second lifetime. The scheduler's clock is
  // not moved, so reading the page must itself show the invite as expired.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(page(ben, ana).body["messages"][0]["invite"]["status"], "expired");
  auto accepted = api.call(
      "POST", "/api/invites/" + sent.body["message"]["invite"]["id"].get<std::string>() + "/accept",
      nullptr, ben.token);
  EXPECT_EQ(accepted.error(), "invite_not_found");
  // The same friend can be invited again at once; an open invite would have led to
  // already_invited.
  EXPECT_EQ(invite(ana, ben, "later").status, 200) << "an expired invite is no longer open";
}

// Invites to Ben, Dee and Eve, each with one second to live; Dee accepts hers, Eve's is
// withdrawn; only Ben's expires, and both people of that chat hear it when it does.
TEST_F(DirectInvites, BothPeopleHearOfAnInviteWhenItExpires) {
  auto dee = api.register_account();
  auto eve = api.register_account();
  befriend(ana, dee);
  befriend(ana, eve);
  // Taken before the first invite is sent, so none of the three can expire earlier than one second
  // after this moment.
  auto sent_at = ApiHarness::now_ms();
  auto to_ben = invite(ana, ben, "ben", 1);
  auto to_dee = invite(ana, dee, "dee", 1);
  auto to_eve = invite(ana, eve, "eve", 1);
  ASSERT_EQ(to_ben.status, 200);
  ASSERT_EQ(accept(dee, to_dee).status, 200);
  ASSERT_EQ(withdraw(to_eve).status, 204);
  // All four logs start after Dee's and Eve's invites have ended, so the frames of the acceptance
  // and the withdrawal are not in them.
  auto heard_by_ana = api.listen(ana.id);
  auto heard_by_ben = api.listen(ben.id);
  auto heard_by_dee = api.listen(dee.id);
  auto heard_by_eve = api.listen(eve.id);

  // The scheduler's clock may be ahead of the wall clock; the job then waits for the rest.
  api.pass(std::chrono::seconds(1));
  // Checked only while the wall clock is still short of the earliest possible expiry. On a slow
  // run the second may be over already, and a frame would then be right.
  if (ApiHarness::now_ms() < sent_at + 1000) EXPECT_TRUE(heard_by_ben->frames().empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // If the job found, say, 980 ms still to go on the first pass, it waits for those, and this
  // second covers them. The hour after it would bring out a repeated frame.
  api.pass(std::chrono::seconds(1));
  api.pass(std::chrono::hours(1));
  for (const auto& [log, other] : {std::pair{heard_by_ana, &ben}, std::pair{heard_by_ben, &ana}}) {
    ASSERT_EQ(log->types(), Types{"directMessage.updated"}) << "once, to " << other->username;
    auto data = log->frames()[0]["data"];
    EXPECT_EQ(data["userId"], other->id);
    EXPECT_EQ(data["message"]["id"], to_ben.body["message"]["id"]);
    EXPECT_EQ(data["message"]["invite"]["status"], "expired");
  }
  EXPECT_TRUE(heard_by_dee->frames().empty()) << "accepted before its time";
  EXPECT_TRUE(heard_by_eve->frames().empty()) << "withdrawn before its time";
}

// After a restart nothing of the timers is left: the invites still open are armed again.
TEST_F(DirectInvites, AServiceStartedAgainArmsTheInvitesStillOpen) {
  auto dee = api.register_account();
  befriend(ana, dee);
  auto open = invite(ana, ben, "open", 3600);
  auto accepted = invite(ana, dee, "accepted", 3600);
  ASSERT_EQ(open.status, 200);
  ASSERT_EQ(accept(dee, accepted).status, 200);
  auto heard_by_ana = api.listen(ana.id);
  auto heard_by_ben = api.listen(ben.id);

  // Two clocks, because the scheduler counts in steady time and expiry is judged by the wall
  // clock. Both are read by reference, so the test can move them, and it has to move them
  // together.
  auto wall = ApiHarness::now_ms();
  auto clock = std::chrono::steady_clock::time_point{};
  auto scheduler = std::make_unique<ManualScheduler>([&] { return clock; });
  // Kept because the next statement gives the scheduler away. The reference holds for as long as
  // `restarted` owns it.
  auto& timers = *scheduler;
  // A second service over the same storage plays the part of the restarted one. It knows nothing
  // of the invites until arm_open() is called.
  realtime::InviteExpiries restarted(std::move(scheduler), api.storage.direct_chats,
                                     [&] { return wall; });
  restarted.arm_open();
  clock += std::chrono::minutes(59);
  wall += 59 * 60 * 1000;
  // Moving the clocks runs nothing by itself; due jobs run here. At 59 minutes the one-hour invite
  // is still open, so nothing is heard.
  timers.run_due();
  EXPECT_TRUE(heard_by_ben->frames().empty());
  clock += std::chrono::minutes(2);
  wall += 2 * 60 * 1000;
  // Now 61 minutes have passed and the invite is over.
  timers.run_due();
  EXPECT_EQ(heard_by_ben->types(), Types{"directMessage.updated"});
  ASSERT_EQ(heard_by_ana->types(), Types{"directMessage.updated"}) << "the accepted one is done";
  EXPECT_EQ(heard_by_ana->frames()[0]["data"]["message"]["id"], open.body["message"]["id"]);
  EXPECT_EQ(heard_by_ana->frames()[0]["data"]["message"]["invite"]["status"], "expired");
}

// An invite's row goes with its channel, so its message reads as withdrawn from then on; both
// people hear it, whichever way the channel goes. One withdrawn before says nothing new.
TEST_F(DirectInvites, InvitesIntoAChannelThatGoesReadAsWithdrawnToBoth) {
  auto dee = api.register_account();
  befriend(ana, dee);
  struct Case {
    const char* name;
    // Goes into both nonces of a round, as in "open-deleted" and "withdrawn-deleted", so the
    // second round sends new messages instead of getting the first round's back.
    const char* nonce;
    std::function<Answer(const std::string& channel_id)> end;
  } cases[] = {
      {"deleted by its admin", "deleted",
       [&](const std::string& id) {
         return api.call("DELETE", "/api/channels/" + id, nullptr, ana.token);
       }},
      {"left by its only member", "left",
       [&](const std::string& id) {
         return api.call("DELETE", "/api/channels/" + id + "/members/" + ana.id, nullptr,
                         ana.token);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round ends its channel, so each needs a new one. Storing its id in `lounge` makes
    // invite() and withdraw() use it.
    lounge = api.call("POST", "/api/channels", {{"name", "Den"}}, ana.token).body["channel"]["id"];
    auto open = invite(ana, ben, std::string("open-") + c.nonce);
    auto withdrawn = invite(ana, dee, std::string("withdrawn-") + c.nonce);
    ASSERT_EQ(open.status, 200);
    ASSERT_EQ(withdraw(withdrawn).status, 204);
    // Attached after the withdrawal, so Dee's log stays empty unless the end of the channel
    // publishes her message again.
    auto heard_by_ana = api.listen(ana.id);
    auto heard_by_ben = api.listen(ben.id);
    auto heard_by_dee = api.listen(dee.id);
    ASSERT_EQ(c.end(lounge).status, 204);
    // Ana is a member and hears of the channel first, then of the message. Ben never joined, so he
    // gets the message alone. Leaving as the last member publishes the same as deleting.
    EXPECT_EQ(heard_by_ana->types(), (Types{"channel.deleted", "directMessage.updated"}));
    ASSERT_EQ(heard_by_ben->types(), Types{"directMessage.updated"});
    auto message = heard_by_ben->frames()[0]["data"]["message"];
    EXPECT_EQ(message["id"], open.body["message"]["id"]);
    EXPECT_EQ(message["invite"]["status"], "withdrawn");
    EXPECT_EQ(page(ben, ana).body["messages"].back()["invite"], message["invite"]);
    EXPECT_TRUE(heard_by_dee->frames().empty());
  }
}

TEST_F(DirectChats, ProfileChangesReachChatPartnersAndPresenceReachesFriends) {
  befriend(ana, cy);
  ASSERT_EQ(send(ana, ben, "hi", "n").status, 200);
  // Ben is now tied to Ana by their chat alone, Cy by friendship alone, and Dee, registered next,
  // by neither.
  ASSERT_EQ(api.call("DELETE", "/api/friends/" + ben.id, nullptr, ana.token).status, 204);
  auto dee = api.register_account();
  auto to_ben = api.listen(ben.id);
  auto to_cy = api.listen(cy.id);
  auto to_dee = api.listen(dee.id);
  ASSERT_EQ(api.call("PATCH", "/api/profile", {{"nickname", "Annie"}}, ana.token).status, 200);
  EXPECT_EQ(to_ben->types(), Types{"user.updated"}) << "a chat partner, no longer a friend";
  EXPECT_EQ(to_cy->types(), Types{"user.updated"}) << "a friend";
  EXPECT_TRUE(to_dee->frames().empty());

  to_ben->clear();
  to_cy->clear();
  api.socket_opened(ana.id);
  // No time passes, but jobs already due get to run before the presence frames are checked.
  api.pass(std::chrono::seconds(0));
  EXPECT_EQ(to_cy->types(), Types{"presence.updated"});
  EXPECT_TRUE(to_ben->frames().empty()) << "presence is for friends and channel mates";
  EXPECT_TRUE(to_dee->frames().empty());
  EXPECT_EQ(api.call("GET", "/api/presence?user=" + ana.id, nullptr, cy.token).body["online"],
            nlohmann::json{ana.id});
}

}  // namespace
}  // namespace quib::testing

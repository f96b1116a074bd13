// Channels, members and rooms through the API in-process.
#include <gtest/gtest.h>

#include "api_harness.hpp"
#include "storage/rows.hpp"

namespace quib::testing {
namespace {

using Strings = std::vector<std::string>;
using Held = std::pair<int64_t, int64_t>;  // {messages, read positions} of a conversation

// The rest is appended as it stands, so it must bring its own leading slash: channel_path("c1",
// "/rooms") gives "/api/channels/c1/rooms". Ids are not escaped either.
std::string channel_path(const std::string& channel_id, const std::string& rest = "") {
  return "/api/channels/" + channel_id + rest;
}

// Keeps the order of the list, so comparing the result with a Strings checks order and length as
// well as content. A null list gives no values.
Strings field_of(const nlohmann::json& list, const char* field) {
  Strings values;
  for (const auto& item : list) values.push_back(item[field]);
  return values;
}

// The id sits one level down, under "user", where field_of cannot reach it. The order of the list
// is kept here too.
Strings user_ids(const nlohmann::json& members) {
  Strings ids;
  for (const auto& member : members) ids.push_back(member["user"]["id"]);
  return ids;
}

// A harness with three people, helpers that assert each step succeeded, and direct reads of
// the tables for what the API does not show.
struct ChannelsTest : ::testing::Test {
  // Must stay the first member: the accounts below are initialised in declaration order and
  // register through it. googletest builds a new fixture for each test, so no test sees another's
  // channels.
  ApiHarness api;
  Account alice = api.register_account();
  Account bob = api.register_account();
  Account carol = api.register_account();

  // Checks with EXPECT because the ASSERT macros return without a value and so do not compile in a
  // function that returns one. Whoever creates the channel becomes its admin.
  std::string create_channel(const Account& owner, const std::string& name = "Crew") {
    auto answer = api.call("POST", "/api/channels", {{"name", name}}, owner.token);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.body["channel"].value("id", "");
  }
  // Joins as a member directly: invites are not these endpoints' business.
  void join(const std::string& channel_id, const Account& who) {
    // Writing the row directly sends no frame, which the event tests rely on. The last argument is
    // the same 1 for everyone, so an expected join order cannot come from it.
    api.database.write([&](storage::Write& write) {
      storage::rows::add_member(write.db, channel_id, who.id, storage::Role::member, 1);
    });
  }
  // Posts as alice, so she must be an admin of the channel; a channel made by somebody else needs
  // her promoted first.
  std::string create_room(const std::string& channel_id, const std::string& kind,
                          const std::string& name) {
    auto answer = api.call("POST", channel_path(channel_id, "/rooms"),
                           {{"kind", kind}, {"name", name}}, alice.token);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.body["room"].value("id", "");
  }
  // Reads as alice, who must still be in the channel for the list to come back.
  nlohmann::json rooms(const std::string& channel_id) {
    return api.call("GET", channel_path(channel_id, "/rooms"), nullptr, alice.token).body["rooms"];
  }
  // The query is glued to the path and so carries its own question mark, as in "?member=" plus an
  // id.
  nlohmann::json channels(const Account& who, const std::string& query = "") {
    return api.call("GET", "/api/channels" + query, nullptr, who.token).body["channels"];
  }
  // Like rooms(), this asks as alice. Once she has left, look at the members table with count()
  // instead.
  nlohmann::json members(const std::string& channel_id) {
    return api.call("GET", channel_path(channel_id, "/members"), nullptr, alice.token)
        .body["members"];
  }
  // `count` messages by alice in the room, and `reader` having read the first.
  void seed_messages(const std::string& channel_id, const std::string& room_id, int count,
                     const Account& reader) {
    // A failing ASSERT in here leaves only this helper, not the test that called it. The reader
    // must be a member of the channel, and count at least 1 for there to be a first message to
    // read.
    auto room = channel_path(channel_id, "/rooms/" + room_id);
    for (int i = 0; i < count; ++i) {
      // Nonces run n0, n1 and so on, and start again at n0 for the next room. Tests that seed two
      // rooms still count every message in both, so equal nonces in different rooms do not
      // collide.
      auto sent = api.call("POST", room + "/messages",
                           {{"text", "hi"}, {"nonce", "n" + std::to_string(i)}}, alice.token);
      ASSERT_EQ(sent.status, 200) << sent.body;
    }
    ASSERT_EQ(api.call("PUT", room + "/read", {{"seq", 1}}, reader.token).status, 204);
  }
  // Expects SQL with exactly one placeholder that yields a row even when nothing matches, as
  // count(*) does: the result of step() is not looked at. Parameters are numbered from 1, columns
  // from 0.
  int64_t count(const std::string& sql, const std::string& parameter) {
    return api.database.read([&](sqlite::Connection& db) {
      auto row = db.prepare(sql);
      row.bind(1, parameter);
      row.step();
      return row.integer(0);
    });
  }
  // What a conversation holds.
  Held held(const std::string& room_id) {
    // A room's id is also its conversation id in both tables. Two messages by alice, read by one
    // person, give {2, 1}; a deleted room gives {0, 0}.
    return {count("SELECT count(*) FROM messages WHERE conversation_id = ?", room_id),
            count("SELECT count(*) FROM read_positions WHERE conversation_id = ?", room_id)};
  }
  // The positions of one kind's rooms in their order: 0 … n-1 when there are no holes.
  std::vector<int64_t> positions(const std::string& channel_id, const std::string& kind) {
    // Reads the stored numbers because the room list shows only their order. If deleting the
    // middle of three rooms left a hole, this would return {0, 2}, which differs from sequence(2).
    return api.database.read([&](sqlite::Connection& db) {
      auto row = db.prepare(
          "SELECT position FROM rooms WHERE channel_id = ? AND kind = ? ORDER BY position");
      row.bind(1, channel_id).bind(2, kind);
      std::vector<int64_t> found;
      while (row.step()) found.push_back(row.integer(0));
      return found;
    });
  }
  // The expected value for positions(): sequence(3) is {0, 1, 2}, and sequence(0) is empty.
  std::vector<int64_t> sequence(size_t n) {
    std::vector<int64_t> values(n);
    for (size_t i = 0; i < n; ++i) values[i] = static_cast<int64_t>(i);
    return values;
  }
};

TEST_F(ChannelsTest, CreateRenameAndDeleteAnswerTheChannelRecord) {
  // The odd spacing is deliberate: the ends are trimmed and the inner run of three spaces shrinks
  // to one, giving "Night owls".
  auto created = api.call("POST", "/api/channels", {{"name", "  Night   owls "}}, alice.token);
  ASSERT_EQ(created.status, 200);
  auto id = created.body["channel"]["id"].get<std::string>();
  // Compares the whole object, so a field added to the channel record fails here until the
  // expectation is extended.
  EXPECT_EQ(created.body["channel"], (nlohmann::json{{"id", id}, {"name", "Night owls"}}));
  EXPECT_EQ(members(id)[0]["role"], "admin");

  auto renamed = api.call("PATCH", channel_path(id), {{"name", "Early birds"}}, alice.token);
  ASSERT_EQ(renamed.status, 200);
  EXPECT_EQ(renamed.body["channel"], (nlohmann::json{{"id", id}, {"name", "Early birds"}}));
  EXPECT_EQ(field_of(channels(alice), "name"), Strings{"Early birds"});

  EXPECT_EQ(api.call("DELETE", channel_path(id), nullptr, alice.token).status, 204);
  EXPECT_TRUE(channels(alice).empty());
  // Even the former admin gets 404, the same status an outsider gets.
  EXPECT_EQ(api.call("GET", channel_path(id, "/rooms"), nullptr, alice.token).status, 404);
  // The members endpoint can no longer answer for this channel, so the table itself shows that no
  // membership was left behind.
  EXPECT_EQ(count("SELECT count(*) FROM members WHERE channel_id = ?", id), 0);
}

// Every request comes from alice, the admin, so a refusal can only be about the content and not
// about her rights.
TEST_F(ChannelsTest, BadNamesAndBodiesAreRefusedAndChangeNothing) {
  auto channel = create_channel(alice, "Crew");
  auto room = create_room(channel, "text", "general");
  // Forty characters is the longest valid name; the cases add one more to get 41.
  const std::string forty(40, 'x');
  // Two errors are told apart. A string that makes no acceptable name, such as blanks or 41
  // characters, is invalid_name. A missing field, a wrong type such as 7 or null, or an unknown
  // choice such as "video" or "owner" is invalid_body.
  struct Case {
    const char* method;
    std::string path;
    nlohmann::json body;
    const char* error;
  } cases[] = {
      {"POST", "/api/channels", {{"name", "   "}}, "invalid_name"},
      {"POST", "/api/channels", {{"name", forty + "x"}}, "invalid_name"},
      {"POST", "/api/channels", {{"name", "tab\there\x01"}}, "invalid_name"},
      {"POST", "/api/channels", {{"name", 7}}, "invalid_body"},
      {"POST", "/api/channels", nlohmann::json::object(), "invalid_body"},
      {"PATCH", channel_path(channel), {{"name", ""}}, "invalid_name"},
      {"PATCH", channel_path(channel), {{"name", nullptr}}, "invalid_body"},
      {"POST",
       channel_path(channel, "/rooms"),
       {{"kind", "text"}, {"name", "\u202e"}},
       "invalid_name"},
      {"POST", channel_path(channel, "/rooms"), {{"kind", "video"}, {"name", "a"}}, "invalid_body"},
      {"POST", channel_path(channel, "/rooms"), {{"name", "a"}}, "invalid_body"},
      {"PATCH", channel_path(channel, "/rooms/" + room), {{"name", forty + "y"}}, "invalid_name"},
      {"PATCH", channel_path(channel, "/members/" + alice.id), {{"role", "owner"}}, "invalid_body"},
      {"PATCH", channel_path(channel, "/members/" + alice.id), {{"role", true}}, "invalid_body"},
  };
  // Listening starts after the channel and room exist, so the frames of the setup are not counted
  // and the list must stay empty to the end.
  auto frames = api.listen(alice.id);
  for (const auto& c : cases) {
    auto answer = api.call(c.method, c.path, c.body, alice.token);
    EXPECT_EQ(answer.status, 400) << c.method << " " << c.path << " " << c.body;
    EXPECT_EQ(answer.error(), c.error) << c.method << " " << c.path << " " << c.body;
  }
  // These go out as raw text because the JSON library will not serialise a string that is not
  // valid UTF-8. One holds a stray byte, the other an escaped half of a surrogate pair; both fail
  // as a body, before the name rules matter.
  for (const char* raw : {"{\"name\":\"\xff\"}", R"({"name":"\ud800"})"}) {
    auto answer = api.call_raw("POST", "/api/channels", raw, alice.token);
    EXPECT_EQ(answer.status, 400) << raw;
    EXPECT_EQ(answer.error(), "invalid_body") << raw;
  }
  // A single "Crew" proves two things: none of the refused POSTs made a channel, and none of the
  // refused PATCHes renamed this one.
  EXPECT_EQ(field_of(channels(alice), "name"), Strings{"Crew"});
  EXPECT_EQ(field_of(rooms(channel), "name"), Strings{"general"});
  EXPECT_EQ(members(channel)[0]["role"], "admin");
  EXPECT_TRUE(frames->types().empty());

  // Forty code points of several bytes each are a valid name.
  std::string wide;
  // Each of these letters takes two bytes in UTF-8, so the name is 80 bytes long. A limit of 40
  // counted in bytes would refuse it.
  for (int i = 0; i < 40; ++i) wide += "\u00e9";
  EXPECT_EQ(api.call("POST", "/api/channels", {{"name", wide}}, alice.token).status, 200);
}

// Runs each endpoint twice, as carol, who is in no channel, and as bob, an ordinary member.
// Outsiders get 404 rather than 403, so the answer does not reveal that the channel exists.
TEST_F(ChannelsTest, OutsidersSeeNothingAndMembersCannotManage) {
  auto channel = create_channel(alice, "Crew");
  auto room = create_room(channel, "text", "general");
  join(channel, bob);
  struct Case {
    const char* method;
    std::string path;
    nlohmann::json body;
    // True where a member gets 403; false for the two reads, which a member may do and which
    // answer 200.
    bool admins_only;
  } cases[] = {
      {"PATCH", channel_path(channel), {{"name", "Mine"}}, true},
      {"DELETE", channel_path(channel), nullptr, true},
      {"GET", channel_path(channel, "/members"), nullptr, false},
      {"PATCH", channel_path(channel, "/members/" + bob.id), {{"role", "admin"}}, true},
      {"DELETE", channel_path(channel, "/members/" + alice.id), nullptr, true},
      {"GET", channel_path(channel, "/rooms"), nullptr, false},
      {"POST", channel_path(channel, "/rooms"), {{"kind", "text"}, {"name", "x"}}, true},
      {"PATCH", channel_path(channel, "/rooms/" + room), {{"name", "x"}}, true},
      {"PUT", channel_path(channel, "/rooms/" + room + "/position"), {{"position", 0}}, true},
      {"DELETE", channel_path(channel, "/rooms/" + room), nullptr, true},
  };
  // All cases share one channel, which works only because each change is refused. If the DELETE of
  // the channel got through, the cases after it would fail as well.
  for (const auto& c : cases) {
    auto outsider = api.call(c.method, c.path, c.body, carol.token);
    EXPECT_EQ(outsider.status, 404) << c.method << " " << c.path;
    EXPECT_EQ(outsider.error(), "not_found") << c.method << " " << c.path;
    auto member = api.call(c.method, c.path, c.body, bob.token);
    EXPECT_EQ(member.status, c.admins_only ? 403 : 200) << c.method << " " << c.path;
    if (c.admins_only) EXPECT_EQ(member.error(), "forbidden") << c.method << " " << c.path;
  }
  // A channel that was never there answers as one the caller is not in.
  auto unknown = api.call("GET", channel_path("nope", "/rooms"), nullptr, carol.token);
  // Compares whole bodies, not just the status: a difference in wording would tell an outsider
  // which ids are real.
  EXPECT_EQ(unknown.body,
            api.call("GET", channel_path(channel, "/rooms"), nullptr, carol.token).body);

  EXPECT_EQ(field_of(channels(alice), "name"), Strings{"Crew"});
  EXPECT_EQ(field_of(rooms(channel), "name"), Strings{"general"});
  // Alice is still there and still admin, and bob did not promote himself.
  EXPECT_EQ(field_of(members(channel), "role"), (Strings{"admin", "member"}));
}

// Alice is admin of both channels, so the 404s come from the path alone: the room belongs to the
// other channel, bob has an account but never joined, and "nobody" is no account at all.
TEST_F(ChannelsTest, ARoomOfAnotherChannelOrAnUnknownPersonIsNotFound) {
  auto mine = create_channel(alice, "Mine");
  auto other = create_channel(alice, "Other");
  auto elsewhere = create_room(other, "text", "elsewhere");
  struct Case {
    const char* method;
    std::string path;
    nlohmann::json body;
  } cases[] = {
      {"PATCH", channel_path(mine, "/rooms/" + elsewhere), {{"name", "x"}}},
      {"PUT", channel_path(mine, "/rooms/" + elsewhere + "/position"), {{"position", 0}}},
      {"DELETE", channel_path(mine, "/rooms/" + elsewhere), nullptr},
      {"PATCH", channel_path(mine, "/members/" + bob.id), {{"role", "admin"}}},
      {"PATCH", channel_path(mine, "/members/nobody"), {{"role", "admin"}}},
      {"DELETE", channel_path(mine, "/members/" + bob.id), nullptr},
  };
  for (const auto& c : cases) {
    auto answer = api.call(c.method, c.path, c.body, alice.token);
    EXPECT_EQ(answer.status, 404) << c.method << " " << c.path;
    EXPECT_EQ(answer.error(), "not_found") << c.method << " " << c.path;
  }
  // The room was named through the wrong channel by a rename, a move and a delete, and must have
  // survived all three.
  EXPECT_EQ(field_of(rooms(other), "name"), Strings{"elsewhere"});
}

TEST_F(ChannelsTest, AChannelKeepsAnAdminWhileItHasMembers) {
  auto channel = create_channel(alice);
  // Carol's channel has no other member, which covers the case where nobody could be promoted in
  // her place.
  auto alone = create_channel(carol);
  join(channel, bob);
  // The caller and the person changed are separate parameters, so the same helper covers stepping
  // down and changing somebody else.
  auto role = [&](const Account& caller, const std::string& in, const Account& who,
                  const char* role) {
    return api.call("PATCH", channel_path(in, "/members/" + who.id), {{"role", role}},
                    caller.token);
  };
  // Leaving has no endpoint of its own: it is the DELETE of a membership by its owner.
  auto leave = [&](const Account& who, const std::string& in) {
    return api.call("DELETE", channel_path(in, "/members/" + who.id), nullptr, who.token);
  };
  // Bob is in the channel but only as a member, so either step would leave people there without an
  // admin.
  EXPECT_EQ(role(alice, channel, alice, "member").error(), "last_admin");
  EXPECT_EQ(leave(alice, channel).error(), "last_admin");
  // Alone too: an admin-less channel could never be managed again.
  EXPECT_EQ(role(carol, alone, carol, "member").error(), "last_admin");

  auto promoted = role(alice, channel, bob, "admin");
  ASSERT_EQ(promoted.status, 200);
  EXPECT_EQ(promoted.body["member"]["user"]["id"], bob.id);
  EXPECT_EQ(promoted.body["member"]["role"], "admin");
  // The same request that was refused above now succeeds, because bob is an admin too.
  EXPECT_EQ(role(alice, channel, alice, "member").status, 200);
  // Alice still comes first: the list follows joining, and a change of role does not move anyone.
  EXPECT_EQ(field_of(members(channel), "role"), (Strings{"member", "admin"}));
  // Two refusals would fit here, since alice is no longer an admin and bob is the last one. The
  // caller's rights are checked first, so the answer is forbidden.
  EXPECT_EQ(role(alice, channel, bob, "member").error(), "forbidden");
  EXPECT_EQ(leave(bob, channel).error(), "last_admin");
  // An ordinary member can leave at any time; the rule binds only the last admin.
  EXPECT_EQ(leave(alice, channel).status, 204);
  EXPECT_EQ(field_of(channels(bob), "id"), Strings{channel});
}

TEST_F(ChannelsTest, LeavingIsNoRemovalAndOnlyAdminsRemoveOthers) {
  auto channel = create_channel(alice);
  join(channel, bob);
  join(channel, carol);
  // Gives bob and carol a read position each. Without these rows the zero counts at the end would
  // hold even if leaving cleaned up nothing.
  seed_messages(channel, create_room(channel, "text", "bob's"), 2, bob);
  seed_messages(channel, create_room(channel, "text", "carol's"), 2, carol);
  // Counts the recorded removals of this channel, which tell being removed apart from leaving.
  auto removals = [&] {
    return count("SELECT count(*) FROM removals WHERE channel_id = ?", channel);
  };
  auto remove = [&](const Account& caller, const Account& who) {
    return api.call("DELETE", channel_path(channel, "/members/" + who.id), nullptr, caller.token);
  };

  // Being a member gives no right over others, whether the other is a member or the admin.
  EXPECT_EQ(remove(bob, carol).error(), "forbidden");
  EXPECT_EQ(remove(bob, alice).error(), "forbidden");
  EXPECT_EQ(members(channel).size(), 3u);

  // The same endpoint as a removal, but caller and target are one person: bob needs no admin role
  // and the count stays at 0.
  EXPECT_EQ(remove(bob, bob).status, 204);
  EXPECT_EQ(removals(), 0);
  EXPECT_EQ(remove(alice, carol).status, 204);
  EXPECT_EQ(removals(), 1);
  // Checks whom the record names: carol, who was removed, and not alice, who did it.
  EXPECT_EQ(count("SELECT count(*) FROM removals WHERE user_id = ?", carol.id), 1);
  EXPECT_EQ(user_ids(members(channel)), Strings{alice.id});
  EXPECT_TRUE(channels(carol).empty());
  EXPECT_EQ(api.call("GET", channel_path(channel, "/rooms"), nullptr, carol.token).status, 404);
  // Carol is no longer a member, so removing her again finds nobody and answers 404.
  EXPECT_EQ(remove(alice, carol).status, 404);
  // Gone members keep no read positions there.
  EXPECT_EQ(count("SELECT count(*) FROM read_positions WHERE user_id = ?", bob.id), 0);
  EXPECT_EQ(count("SELECT count(*) FROM read_positions WHERE user_id = ?", carol.id), 0);
}

TEST_F(ChannelsTest, TheLastMemberLeavingDeletesTheChannelWithItsMessages) {
  auto channel = create_channel(alice);
  // A second channel with its own room and messages shows that the deletion stops at the channel
  // that was left.
  auto kept = create_channel(alice, "Kept");
  auto room = create_room(channel, "text", "general");
  auto other_room = create_room(kept, "text", "general");
  seed_messages(channel, room, 3, alice);
  seed_messages(kept, other_room, 2, alice);
  // Placed after the seeding so that the only frame heard comes from the leaving itself.
  auto frames = api.listen(alice.id);

  // Alice is the last admin, yet she is not refused with last_admin: nobody would stay behind
  // without an admin, so the channel goes instead.
  EXPECT_EQ(api.call("DELETE", channel_path(channel, "/members/" + alice.id), nullptr, alice.token)
                .status,
            204);
  EXPECT_EQ(field_of(channels(alice), "id"), Strings{kept});
  EXPECT_EQ(count("SELECT count(*) FROM channels WHERE id = ?", channel), 0);
  EXPECT_EQ(count("SELECT count(*) FROM rooms WHERE channel_id = ?", channel), 0);
  EXPECT_EQ(held(room), (Held{0, 0}));
  // Two messages and alice's single read position, untouched by the deletion next door.
  EXPECT_EQ(held(other_room), (Held{2, 1}));
  // Stops the test here if the count is wrong, since the next line indexes the first frame.
  // Exactly one also means that no separate member.removed is sent.
  ASSERT_EQ(frames->frames().size(), 1u);
  EXPECT_EQ(frames->frames()[0],
            (nlohmann::json{{"type", "channel.deleted"}, {"data", {{"id", channel}}}}));
}

TEST_F(ChannelsTest, DeletingAChannelOrARoomDeletesTheirMessagesAndReadPositions) {
  auto channel = create_channel(alice);
  auto kept = create_channel(alice, "Kept");
  auto first = create_room(channel, "text", "first");
  auto second = create_room(channel, "text", "second");
  auto other = create_room(kept, "text", "other");
  // Each of the three rooms now holds {2, 1}. They are then deleted in two stages, and after each
  // stage the rooms outside it must still hold that.
  seed_messages(channel, first, 2, alice);
  seed_messages(channel, second, 2, alice);
  seed_messages(kept, other, 2, alice);

  ASSERT_EQ(
      api.call("DELETE", channel_path(channel, "/rooms/" + first), nullptr, alice.token).status,
      204);
  EXPECT_EQ(held(first), (Held{0, 0}));
  // The room next to the deleted one, in the same channel, keeps everything.
  EXPECT_EQ(held(second), (Held{2, 1}));

  ASSERT_EQ(api.call("DELETE", channel_path(channel), nullptr, alice.token).status, 204);
  // This room was never deleted by name; its messages go because its channel does.
  EXPECT_EQ(held(second), (Held{0, 0}));
  EXPECT_EQ(held(other), (Held{2, 1}));
}

// Alice and Bob each made a channel and joined the other's, so that their orders differ.
TEST_F(ChannelsTest, ListsFollowTheOrderPeopleJoinedIn) {
  auto a = create_channel(alice, "A");
  auto b = create_channel(bob, "B");
  // Alice joins B before she makes C, so her order is A, B, C. Bob has B first because he made it
  // before joining A. Moving any of these calls changes the expected lists.
  join(b, alice);
  join(a, bob);
  auto bobs_own = create_channel(bob, "Bob's own");
  auto c = create_channel(alice, "C");
  join(c, carol);
  join(c, bob);
  auto dave = api.register_account();  // in no channel
  // With ?member= the list holds the channels both people are in, so "Bob's own" drops out when
  // bob asks about alice. An empty or unknown id matches nobody and gives an empty list; it does
  // not count as no filter.
  struct Case {
    const Account& caller;
    std::string query;
    Strings ids;
  } cases[] = {
      {alice, "", {a, b, c}},
      {bob, "", {b, a, bobs_own, c}},
      {alice, "?member=" + bob.id, {a, b, c}},  // the caller's channels, in the caller's order
      {bob, "?member=" + alice.id, {b, a, c}},
      {bob, "?member=" + carol.id, {c}},
      {alice, "?member=" + dave.id, {}},
      {dave, "?member=" + alice.id, {}},
      {alice, "?member=nobody", {}},
      {alice, "?member=", {}},
      {alice, "?member=" + alice.id, {a, b, c}},
  };
  for (const auto& list : cases) {
    auto answer = api.call("GET", "/api/channels" + list.query, nullptr, list.caller.token);
    ASSERT_EQ(answer.status, 200) << list.query;
    EXPECT_EQ(field_of(answer.body["channels"], "id"), list.ids)
        << list.caller.username << list.query;
  }
  // Carol joined C before bob although she registered after him, so this order can only come from
  // joining.
  EXPECT_EQ(user_ids(members(c)), (Strings{alice.id, carol.id, bob.id}));
}

TEST_F(ChannelsTest, RoomsListTextBeforeVoiceAndNewRoomsGoLastOfTheirKind) {
  auto channel = create_channel(alice);
  // The voice rooms come first on purpose: a list in plain order of creation would put them before
  // the text rooms.
  create_room(channel, "voice", "Lounge");
  create_room(channel, "voice", "Games");
  // Called directly instead of through create_room, to compare the whole room record, including
  // the name trimmed to "general".
  auto created = api.call("POST", channel_path(channel, "/rooms"),
                          {{"kind", "text"}, {"name", " general "}}, alice.token);
  ASSERT_EQ(created.status, 200);
  auto general = created.body["room"]["id"].get<std::string>();
  EXPECT_EQ(created.body["room"],
            (nlohmann::json{
                {"id", general}, {"channelId", channel}, {"kind", "text"}, {"name", "general"}}));
  auto links = create_room(channel, "text", "links");
  create_room(channel, "text", "memes");
  EXPECT_EQ(field_of(rooms(channel), "name"),
            (Strings{"general", "links", "memes", "Lounge", "Games"}));

  // Deleting closes the gap, so the next room still goes last.
  ASSERT_EQ(
      api.call("DELETE", channel_path(channel, "/rooms/" + links), nullptr, alice.token).status,
      204);
  create_room(channel, "text", "news");
  EXPECT_EQ(field_of(rooms(channel), "name"),
            (Strings{"general", "memes", "news", "Lounge", "Games"}));
  // general, memes and news sit at 0, 1 and 2. Had "links" left its hole, the numbers would be 0,
  // 2 and 3.
  EXPECT_EQ(positions(channel, "text"), sequence(3));
  // Each kind counts from 0 on its own, so deleting a text room leaves the voice rooms as they
  // were.
  EXPECT_EQ(positions(channel, "voice"), sequence(2));

  auto renamed = api.call("PATCH", channel_path(channel, "/rooms/" + general),
                          {{"name", "welcome"}}, alice.token);
  ASSERT_EQ(renamed.status, 200);
  EXPECT_EQ(renamed.body["room"]["name"], "welcome");
  // A renamed room keeps its place.
  EXPECT_EQ(rooms(channel)[0]["name"], "welcome");
}

TEST_F(ChannelsTest, MovingARoomReordersItsKindOnly) {
  auto channel = create_channel(alice);
  join(channel, bob);
  Strings text;
  for (const char* name : {"a", "b", "c", "d"}) text.push_back(create_room(channel, "text", name));
  auto voice = create_room(channel, "voice", "v");
  // Bob listens because he is a member who is not making the moves.
  auto frames = api.listen(bob.id);
  // The cases build on each other: each starts from the order the one before it left. Moving c to
  // 0 turns a b c d into c a b d, and moving c to 3 then gives a b d c. Insert or reorder cases
  // only with the later expectations worked out again.
  struct Case {
    // Follows the order of creation and not the current one, so 2 means room c wherever it stands
    // by now.
    size_t room;  // index into `text`, the rooms a, b, c, d
    nlohmann::json position;
    Strings order;  // by name; empty: refused with invalid_body
    bool moved;
  } cases[] = {
      {2, 0, {"c", "a", "b", "d"}, true},                   // to the first place
      {2, 3, {"a", "b", "d", "c"}, true},                   // to the last place
      {0, 1, {"b", "a", "d", "c"}, true},                   // one down
      {2, 99, {"b", "a", "d", "c"}, false},                 // past the end, where it is already
      {0, 0, {"a", "b", "d", "c"}, true},                   // one up
      {1, 1, {"a", "b", "d", "c"}, false},                  // the same place
      {1, 9007199254740993LL, {"a", "d", "c", "b"}, true},  // far past the end: the end
      {0, -1, {}, false},
      {0, 1.5, {}, false},
      {0, "1", {}, false},
      {0, nullptr, {}, false},
  };
  for (const auto& c : cases) {
    // Drops the frame of the case before, so that what is checked below belongs to this move.
    frames->clear();
    auto answer = api.call("PUT", channel_path(channel, "/rooms/" + text[c.room] + "/position"),
                           {{"position", c.position}}, alice.token);
    auto names = field_of(rooms(channel), "name");
    if (c.order.empty()) {
      EXPECT_EQ(answer.error(), "invalid_body") << c.position;
      EXPECT_TRUE(frames->types().empty()) << c.position;
      continue;
    }
    ASSERT_EQ(answer.status, 200) << c.position;
    Strings expected = c.order;
    // The voice room stays last through every move, because text is listed first and a move
    // touches only its own kind.
    expected.push_back("v");
    EXPECT_EQ(names, expected) << c.position;
    Strings ids;
    // The first four rooms are the text ones. The answer must list the whole kind in its new
    // order, not just the room that moved.
    for (size_t i = 0; i < 4; ++i) ids.push_back(rooms(channel)[i]["id"]);
    EXPECT_EQ(answer.body, (nlohmann::json{{"kind", "text"}, {"roomIds", ids}})) << c.position;
    // The stored numbers stay 0 to 3 after every move, with no hole and no number used twice.
    EXPECT_EQ(positions(channel, "text"), sequence(4)) << c.position;
    // A move to the place a room already has still answers 200 with the full order, but sends no
    // frame, as nothing changed.
    if (c.moved) {
      ASSERT_EQ(frames->frames().size(), 1u) << c.position;
      EXPECT_EQ(
          frames->frames()[0],
          (nlohmann::json{{"type", "room.moved"},
                          {"data", {{"channelId", channel}, {"kind", "text"}, {"roomIds", ids}}}}))
          << c.position;
    } else {
      EXPECT_TRUE(frames->types().empty()) << c.position;
    }
  }
  // The only room of its kind: 5 is past the end, the end is place 0, and so the order stays as it
  // is.
  auto alone = api.call("PUT", channel_path(channel, "/rooms/" + voice + "/position"),
                        {{"position", 5}}, alice.token);
  EXPECT_EQ(alone.body, (nlohmann::json{{"kind", "voice"}, {"roomIds", {voice}}}));
}

TEST_F(ChannelsTest, AUserIsInAtMostAHundredChannels) {
  // Seeds through the storage instead of the API. It stops at 99 so that the next two calls test
  // both sides of the limit: the hundredth succeeds and the one after it is refused.
  for (int i = 0; i < 99; ++i) {
    auto created = api.storage.channels.create(alice.id, {"seeded-" + std::to_string(i), "Seeded"},
                                               ApiHarness::now_ms());
    ASSERT_TRUE(std::holds_alternative<storage::Channel>(created));
  }
  EXPECT_EQ(api.call("POST", "/api/channels", {{"name", "Hundredth"}}, alice.token).status, 200);
  auto refused = api.call("POST", "/api/channels", {{"name", "One more"}}, alice.token);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.error(), "too_many_channels");
  EXPECT_EQ(channels(alice).size(), 100u);
  // Only "Hundredth" has another name than the seeded ones, so the refused channel was not stored
  // either.
  EXPECT_EQ(count("SELECT count(*) FROM channels WHERE name <> ?", "Seeded"), 1);
}

TEST_F(ChannelsTest, AChannelHoldsAtMostAHundredRoomsOfBothKinds) {
  auto channel = create_channel(alice);
  for (int i = 0; i < 99; ++i) {
    // Even numbers become text and odd ones voice: 0 to 98 gives 50 text rooms and 49 voice rooms.
    // The one created after the loop brings voice to 50 as well.
    auto created = api.storage.rooms.create(
        {"seeded-" + std::to_string(i), channel,
         i % 2 ? storage::RoomKind::voice : storage::RoomKind::text, "seeded"},
        ApiHarness::now_ms());
    ASSERT_TRUE(std::holds_alternative<storage::Room>(created));
  }
  create_room(channel, "voice", "hundredth");
  // Asks for a text room although there are only 50 of them: the limit counts both kinds together.
  auto refused = api.call("POST", channel_path(channel, "/rooms"),
                          {{"kind", "text"}, {"name", "one more"}}, alice.token);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.error(), "too_many_rooms");
  EXPECT_EQ(rooms(channel).size(), 100u);
  EXPECT_EQ(positions(channel, "text"), sequence(50));
  EXPECT_EQ(positions(channel, "voice"), sequence(50));
}

// Alice is the admin, Bob a member; Carol shares nothing with them and hears nothing.
TEST_F(ChannelsTest, EventsReachExactlyTheChannelsPeople) {
  // All three listen before the channel exists, so that channel.created is caught by the first
  // step.
  auto heard_by_alice = api.listen(alice.id);
  auto heard_by_bob = api.listen(bob.id);
  auto heard_by_carol = api.listen(carol.id);
  auto channel = create_channel(alice);
  join(channel, bob);
  // Filled by the step that creates the room. The later steps build their paths inside their
  // lambdas, because the id is not known yet when the array is made.
  std::string room;
  // Acts as alice throughout, so she must stay the admin until the last step. The answer is
  // returned for the step that needs the new room's id.
  auto call = [&](const char* method, const std::string& path,
                  const nlohmann::json& body = nullptr) {
    auto answer = api.call(method, path, body, alice.token);
    EXPECT_LT(answer.status, 300) << method << " " << path << " " << answer.body;
    return answer;
  };
  // One action and the frame types each of the two must hear because of it. Where an action is
  // repeated with the same values, both lists are empty: a change that changes nothing is not
  // announced.
  struct Step {
    // Captures by reference, so channel and room are read when the step runs, not when the array
    // is built.
    std::function<void()> act;
    Strings alice, bob;
    // A member of the data of Bob's frame, and its value; empty: not checked.
    std::string pointer{};
    nlohmann::json value{};
  } steps[] = {
      {[] {}, {"channel.created"}, {}},
      {[&] {
         call("PATCH", channel_path(channel), {{"name", "Renamed"}});
       },
       {"channel.updated"},
       {"channel.updated"},
       "/name",
       "Renamed"},
      {[&] {
         call("PATCH", channel_path(channel), {{"name", "Renamed"}});
       },
       {},
       {}},
      {[&] {
         room = call("POST", channel_path(channel, "/rooms"), {{"kind", "voice"}, {"name", "r"}})
                    .body["room"]["id"];
       },
       {"room.created"},
       {"room.created"},
       "/kind",
       "voice"},
      {[&] {
         call("PATCH", channel_path(channel, "/rooms/" + room), {{"name", "s"}});
       },
       {"room.updated"},
       {"room.updated"},
       "/name",
       "s"},
      {[&] {
         call("PATCH", channel_path(channel, "/rooms/" + room), {{"name", "s"}});
       },
       {},
       {}},
      {[&] { call("DELETE", channel_path(channel, "/rooms/" + room)); },
       {"room.deleted"},
       {"room.deleted"},
       "/channelId",
       channel},
      {[&] {
         call("PATCH", channel_path(channel, "/members/" + bob.id), {{"role", "admin"}});
       },
       {"member.updated"},
       {"member.updated"},
       "/member/role",
       "admin"},
      {[&] {
         call("PATCH", channel_path(channel, "/members/" + bob.id), {{"role", "admin"}});
       },
       {},
       {}},
      {[&] { call("DELETE", channel_path(channel, "/members/" + bob.id)); },
       {"member.removed"},
       {"member.removed"},
       "/userId",
       bob.id},
      {[&] { call("DELETE", channel_path(channel)); }, {"channel.deleted"}, {}},
  };
  // The order matters: the room must exist before it is renamed, and bob must be removed before
  // the channel goes. He still hears his own removal, but no longer the deletion in the last step.
  for (size_t i = 0; i < std::size(steps); ++i) {
    const auto& step = steps[i];
    step.act();
    EXPECT_EQ(heard_by_alice->types(), step.alice) << "step " << i;
    EXPECT_EQ(heard_by_bob->types(), step.bob) << "step " << i;
    EXPECT_TRUE(heard_by_carol->types().empty()) << "step " << i;
    // The pointer starts at the frame's data, so "/member/role" reads data.member.role. A missing
    // member yields null and fails the comparison instead of throwing, and the check for frames
    // keeps the index valid.
    if (!step.pointer.empty() && !heard_by_bob->frames().empty())
      EXPECT_EQ(heard_by_bob->frames()[0]["data"].value(nlohmann::json::json_pointer(step.pointer),
                                                        nlohmann::json()),
                step.value)
          << "step " << i;
    // Carol's list is never cleared, so it covers the whole run.
    heard_by_alice->clear();
    heard_by_bob->clear();
  }

  // A deletion reaches everyone the channel had.
  auto again = create_channel(alice);
  join(again, bob);
  // Removes the channel.created that alice has just heard. Bob has nothing to clear, since join
  // sends no frame.
  heard_by_alice->clear();
  call("DELETE", channel_path(again));
  EXPECT_EQ(heard_by_alice->types(), Strings{"channel.deleted"});
  // Bob is a member this time and must be told, although his membership disappears together with
  // the channel.
  EXPECT_EQ(heard_by_bob->types(), Strings{"channel.deleted"});
  EXPECT_TRUE(heard_by_carol->types().empty());
}

// A channel may go between the role check and the write; the write then refuses, it does not
// fail on the foreign keys.
TEST_F(ChannelsTest, WritesToAChannelThatWentAreRefused) {
  auto channel = create_channel(alice);
  auto room = create_room(channel, "text", "general");
  // Deletes through the storage, which leaves the same state as a deletion that slips in just
  // after a request passed its role check.
  api.storage.channels.remove(channel, 1);
  // These two names hide the fixture's helpers channels() and rooms() for the rest of the test.
  auto& channels = api.storage.channels;
  auto& rooms = api.storage.rooms;
  // Generic because the successful results have different types. On success get_if gives null and
  // the check is false; any other reason for refusing is false as well.
  auto refused = [](const auto& result) {
    auto* why = std::get_if<storage::Refused>(&result);
    return why && *why == storage::Refused::not_found;
  };
  EXPECT_TRUE(refused(rooms.create({"new", channel, storage::RoomKind::text, "new"}, 1)));
  EXPECT_TRUE(refused(rooms.rename(channel, room, "other")));
  EXPECT_TRUE(refused(rooms.move(channel, room, 0)));
  // The removals hand back a result that compares with Refused directly, so they do not go through
  // the helper above.
  EXPECT_EQ(rooms.remove(channel, room), storage::Refused::not_found);
  EXPECT_TRUE(refused(channels.rename(channel, "other")));
  EXPECT_TRUE(refused(channels.set_role(channel, alice.id, storage::Role::member)));
  EXPECT_EQ(channels.remove_member(channel, alice.id, alice.id, 1), storage::Refused::not_found);
  // Deleting a channel that is already gone is not an error, so two deletions may follow one
  // another.
  EXPECT_NO_THROW(channels.remove(channel, 1));
  // The refused create left no room behind for a channel that does not exist.
  EXPECT_EQ(count("SELECT count(*) FROM rooms WHERE channel_id = ?", channel), 0);
}

}  // namespace
}  // namespace quib::testing

// Channel invites through the API in-process: making, listing and withdrawing them, previewing
// and accepting codes, and how slowly codes can be guessed.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "api_harness.hpp"
#include "app/records.hpp"
#include "auth/crypto.hpp"
#include "storage/rows.hpp"

namespace quib::testing {
namespace {

// In seconds, the unit of "expiresIn" in the API. Storage keeps times in milliseconds, so values
// meant for it are multiplied by 1000.
constexpr int64_t kHour = 3600;

// A channel with an admin and a member, and someone outside it.
class Invites : public ::testing::Test {
 protected:
  // The limits are a parameter so that a derived fixture can set its own. With the default none
  // are passed, and the tests that use this class directly need no arguments.
  explicit Invites(const std::map<std::string, RateRule, std::less<>>& limits = {}) : api(limits) {}

  // The order of these members matters: the accounts are registered through `api`, and the channel
  // is made from the ids of the first two accounts.
  ApiHarness api;
  Account admin = api.register_account();
  Account member = api.register_account();
  Account outsider = api.register_account();
  std::string channel = make_channel(admin.id, {member.id});

  // Writes the channel and its members straight to storage, so no event is sent and no API limit
  // applies. It does not use the `channel` member, which lets it serve as that member's
  // initialiser and make further channels later.
  std::string make_channel(const std::string& admin_id, const std::vector<std::string>& members) {
    auto id = crypto::new_id();
    auto now = ApiHarness::now_ms();
    api.database.write([&](storage::Write& write) {
      write.db.prepare("INSERT INTO channels (id, name, created_at) VALUES (?, 'Lounge', ?)")
          .bind(1, id)
          .bind(2, now)
          .run();
      storage::rows::add_member(write.db, id, admin_id, storage::Role::admin, now);
      for (const auto& user : members)
        storage::rows::add_member(write.db, id, user, storage::Role::member, now);
    });
    return id;
  }

  // An invite written straight to storage (by the admin unless named), with its code when it is
  // a link.
  struct Seeded {
    // The code stays empty for an invite sent to one person, which is used by its id instead.
    std::string id, code;
  };
  // Goes past the API to make invites that its create call would not: already expired ones and
  // ones for a named person. The caller gives the times; id, channel, creator and code are filled
  // in here.
  Seeded seed(const storage::NewInvite& fields) {
    Seeded seeded{crypto::new_id(), fields.invited_user ? "" : crypto::invite_code()};
    auto invite = fields;
    invite.id = seeded.id;
    invite.channel_id = channel;
    if (invite.created_by.empty()) invite.created_by = admin.id;
    // Only the hash goes to storage. The readable code exists in the returned value alone and
    // could not be fetched again later.
    if (!fields.invited_user) invite.code_hash = crypto::token_hash(seeded.code);
    auto made = api.storage.invites.create(invite);
    // Creation returns one of several outcomes, and anything but an invite means that the setup
    // failed. Throwing ends the test there instead of letting it run on with an id that was never
    // stored.
    if (!std::holds_alternative<storage::Invite>(made)) throw std::runtime_error("not seeded");
    return seeded;
  }

  Answer create(const Account& by, const nlohmann::json& body) {
    return api.call("POST", "/api/channels/" + channel + "/invites", body, by.token);
  }
  // A link's code and id.
  Seeded link(const Account& by, int64_t max_uses = 0) {
    // Lasts an hour, and a `max_uses` of 0 means no limit. It throws on failure because a gtest
    // ASSERT cannot be used in a function that returns a value.
    auto answer = create(by, {{"expiresIn", kHour}, {"maxUses", max_uses}});
    if (answer.status != 200) throw std::runtime_error("no invite: " + answer.error());
    return {answer.body["invite"]["id"], answer.body["code"]};
  }
  Answer list(const Account& by) {
    return api.call("GET", "/api/channels/" + channel + "/invites", nullptr, by.token);
  }
  Answer withdraw(const Account& by, const std::string& invite_id) {
    return api.call("DELETE", "/api/channels/" + channel + "/invites/" + invite_id, nullptr,
                    by.token);
  }
  // Without a token the preview is made signed out, which the API allows, unlike accepting.
  Answer preview(const std::string& code, const std::string& token = "") {
    return api.call("POST", "/api/invites/preview", {{"code", code}}, token);
  }
  Answer accept(const Account& by, const std::string& code) {
    return api.call("POST", "/api/invites/accept", {{"code", code}}, by.token);
  }

  // The statement must take one parameter and give one row with a whole number in its first
  // column. A count always does; reading a column needs an id that exists.
  int64_t count(const std::string& sql, const std::string& parameter) {
    return api.database.read([&](sqlite::Connection& db) {
      auto row = db.prepare(sql);
      row.bind(1, parameter);
      row.step();
      return row.integer(0);
    });
  }
  bool is_member(const Account& account) {
    // The channel id is joined into the text because `count` binds a single parameter, which the
    // user id takes.
    return count(
               "SELECT count(*) FROM members WHERE user_id = ? AND channel_id = '" + channel + "'",
               account.id) == 1;
  }
  int64_t uses(const std::string& invite_id) {
    return count("SELECT uses FROM invites WHERE id = ?", invite_id);
  }
  // Counts every row of the channel, also expired, withdrawn and used-up invites, so it shows
  // whether a refused call stored anything.
  int64_t invite_rows() {
    return count("SELECT count(*) FROM invites WHERE channel_id = ?", channel);
  }
};

// A file that cannot be opened gives an empty text and no error, so callers have to check for that
// themselves.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(Invites, CodesAre26RandomBase32CharactersStoredOnlyAsHashes) {
  std::set<std::string> codes;
  std::set<char> characters;
  // 40 codes of 26 characters make 1040 random characters. The chance that one of the 32 possible
  // ones never turns up is (31/32)^1040 for each, far below one in a trillion in all, so the check
  // below does not fail by luck. 40 is also well under the limit of open invites.
  for (int i = 0; i < 40; ++i) {
    auto answer = create(member, {{"expiresIn", kHour}, {"maxUses", 0}});
    ASSERT_EQ(answer.status, 200) << answer.body;
    std::string code = answer.body["code"];
    // A to Z and 2 to 7 are 26 + 6 = 32 characters, so each one carries five bits.
    EXPECT_TRUE(std::regex_match(code, std::regex("[A-Z2-7]{26}"))) << code;
    codes.insert(code);
    characters.insert(code.begin(), code.end());
  }
  EXPECT_EQ(codes.size(), 40u);
  EXPECT_EQ(characters.size(), 32u) << "every character of the alphabet turns up";
  // Neither the database nor its log holds a code.
  auto stored =
      file_text(api.config.data_dir + "/quib.db") + file_text(api.config.data_dir + "/quib.db-wal");
  // Guards the search below: with nothing read, no code would be found and the test would pass
  // without having looked at anything. The log is read as well because recent writes may not have
  // reached the main file yet.
  ASSERT_FALSE(stored.empty());
  for (const auto& code : codes) EXPECT_EQ(stored.find(code), std::string::npos) << code;
  // The list never shows one.
  auto listed = list(admin);
  // The size is asserted first, since a loop over an empty list would check nothing.
  ASSERT_EQ(listed.body["invites"].size(), 40u);
  for (const auto& invite : listed.body["invites"]) EXPECT_FALSE(invite.contains("code"));
}

TEST_F(Invites, AnInviteLastsOneSecondTo30DaysAndAUseLimitIsAWholeNumber) {
  // Read before the first call, so it is a lower bound for the creation time of every invite
  // below.
  auto before = ApiHarness::now_ms();
  // The limits are tested from both sides: 1 and 0 seconds, 2592000 (30 × 86400) and 2592001,
  // 1000000 and 1000001 uses. INT64_MAX seconds would overflow when turned into milliseconds, so
  // it has to be refused before that. A value out of range is "invalid_invite"; a missing one or
  // one of the wrong type is "invalid_body".
  struct Case {
    nlohmann::json body;
    const char* error;  // empty: made
  } cases[] = {
      {{{"expiresIn", 1}, {"maxUses", 0}}, ""},
      {{{"expiresIn", 2592000}, {"maxUses", 1000000}}, ""},
      {{{"expiresIn", 0}, {"maxUses", 0}}, "invalid_invite"},
      {{{"expiresIn", -3600}, {"maxUses", 0}}, "invalid_invite"},
      {{{"expiresIn", 2592001}, {"maxUses", 0}}, "invalid_invite"},
      {{{"expiresIn", INT64_MAX}, {"maxUses", 0}}, "invalid_invite"},
      {{{"expiresIn", kHour}, {"maxUses", -1}}, "invalid_invite"},
      {{{"expiresIn", kHour}, {"maxUses", 1000001}}, "invalid_invite"},
      {{{"expiresIn", "3600"}, {"maxUses", 0}}, "invalid_body"},
      {{{"expiresIn", 36.5}, {"maxUses", 0}}, "invalid_body"},
      {{{"expiresIn", kHour}, {"maxUses", nullptr}}, "invalid_body"},
      {{{"expiresIn", kHour}}, "invalid_body"},
      {{{"expiresIn", 1e300}, {"maxUses", 0}}, "invalid_body"},
  };
  // The number of rows there should be. Only successful cases raise it, so a refusal that stored
  // something is caught in its own round.
  int64_t made = 0;
  for (const auto& c : cases) {
    auto answer = create(member, c.body);
    if (*c.error) {
      EXPECT_EQ(answer.status, 400) << c.body;
      EXPECT_EQ(answer.error(), c.error) << c.body;
      EXPECT_EQ(invite_rows(), made) << c.body;
      continue;
    }
    ++made;
    ASSERT_EQ(answer.status, 200) << c.body;
    const auto& invite = answer.body["invite"];
    EXPECT_EQ(invite["createdBy"]["id"], member.id);
    EXPECT_EQ(invite["uses"], 0);
    EXPECT_FALSE(invite.contains("invitedUser"));
    // An invite without a use limit leaves "maxUses" out instead of showing 0, so a client need
    // not know what 0 means.
    EXPECT_EQ(invite.contains("maxUses"), c.body["maxUses"] != 0) << c.body;
    if (invite.contains("maxUses")) EXPECT_EQ(invite["maxUses"], c.body["maxUses"]);
    // The exact creation time is unknown, so the expiry is bracketed by the clock before the first
    // call and after this one. ISO times of one format sort as text in the order of time, so
    // comparing the strings is enough.
    auto expires = invite["expiresAt"].get<std::string>();
    auto lifetime_ms = c.body["expiresIn"].get<int64_t>() * 1000;
    EXPECT_GE(expires, app::iso_time(before + lifetime_ms)) << c.body;
    EXPECT_LE(expires, app::iso_time(ApiHarness::now_ms() + lifetime_ms)) << c.body;
  }
}

TEST_F(Invites, OnlyMembersOfTheChannelMakeOrSeeItsInvites) {
  auto body = nlohmann::json{{"expiresIn", kHour}, {"maxUses", 0}};
  auto seeded = link(admin);
  // Outsiders get the same answer as for a channel that does not exist, so they cannot find out
  // that it does. The withdrawal names a real invite, which shows that knowing its id does not
  // help.
  for (const auto& answer :
       {create(outsider, body), list(outsider), withdraw(outsider, seeded.id),
        api.call("POST", "/api/channels/nochannel/invites", body, admin.token)})
    EXPECT_EQ(answer.error(), "not_found");
  // A default account carries no token, so this call fails for want of a sign-in before membership
  // comes into it.
  EXPECT_EQ(create(Account{}, body).status, 401);
  // Only the invite made at the start is there; none of the refused calls added one.
  EXPECT_EQ(invite_rows(), 1);
  EXPECT_EQ(accept(outsider, seeded.code).status, 200) << "not withdrawn";
}

TEST_F(Invites, AChannelHasAtMost100OpenInvites) {
  // Expired a millisecond ago and still stored. If it counted, the hundredth link below could not
  // be made.
  seed({.now = ApiHarness::now_ms() - 10'000, .expires_at = ApiHarness::now_ms() - 1});
  auto once = link(admin, 1);
  std::vector<Seeded> links{once};
  // Starts at 1 because `once` is the first of the hundred. Admin and member take turns, which
  // shows that the limit belongs to the channel and not to each person.
  for (int i = 1; i < 100; ++i) links.push_back(link(i % 2 ? member : admin));
  auto body = nlohmann::json{{"expiresIn", kHour}, {"maxUses", 0}};
  auto refused = create(member, body);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.error(), "too_many_invites");
  // The 100 open invites and the expired one; the refused call left no row.
  EXPECT_EQ(invite_rows(), 101);
  // Neither a withdrawn nor a used-up invite counts.
  ASSERT_EQ(withdraw(admin, links[5].id).status, 204);
  // The withdrawal freed exactly one place. This call takes it, so the next one is refused again.
  EXPECT_EQ(create(member, body).status, 200);
  EXPECT_EQ(create(member, body).error(), "too_many_invites");
  // `once` allowed a single use, so accepting it closes it and frees one more place.
  ASSERT_EQ(accept(outsider, once.code).status, 200);
  EXPECT_EQ(create(member, body).status, 200);
  EXPECT_EQ(create(member, body).error(), "too_many_invites");
}

TEST_F(Invites, AdminsSeeAndWithdrawEveryOpenInviteMembersOnlyTheirOwn) {
  auto second_admin = api.register_account();
  // Added straight to storage, so that there is an admin who made none of the invites.
  api.database.write([&](storage::Write& write) {
    storage::rows::add_member(write.db, channel, second_admin.id, storage::Role::admin, 0);
  });
  auto by_admin = link(admin);
  auto by_member = link(member);
  auto by_member_too = link(member);
  auto used_up = link(member, 1);
  // Does two things for the checks below: it closes the invite, and it makes the outsider a member
  // who has made no invites.
  ASSERT_EQ(accept(outsider, used_up.code).status, 200);
  auto ids = [&](const Account& viewer) {
    std::vector<std::string> found;
    auto listed = list(viewer);
    for (const auto& invite : listed.body["invites"]) found.push_back(invite["id"]);
    return found;
  };
  // The admin sees the open invites of both people in the order they were made. The used-up one is
  // missing from both lists, also for the member who made it.
  EXPECT_EQ(ids(admin), (std::vector<std::string>{by_admin.id, by_member.id, by_member_too.id}));
  EXPECT_EQ(ids(member), (std::vector<std::string>{by_member.id, by_member_too.id}));
  EXPECT_EQ(ids(outsider), std::vector<std::string>{}) << "a member now, with no invites";

  // The order of the rows matters: the second withdraws the invite that the third then finds gone.
  // The first must fail without effect, since the fourth withdraws that same invite.
  struct Case {
    const Account* by;
    std::string invite_id;
    int status;
  } cases[] = {
      {&member, by_admin.id, 404},        // another's: as if absent
      {&member, by_member.id, 204},       // their own
      {&member, by_member.id, 404},       // gone already
      {&second_admin, by_admin.id, 204},  // any, as an admin
      {&admin, used_up.id, 404},          // used up
      {&admin, "unknown", 404},
  };
  for (const auto& c : cases) {
    auto answer = withdraw(*c.by, c.invite_id);
    EXPECT_EQ(answer.status, c.status) << c.invite_id;
    // Another's, gone, used up and unknown all give one code, so a member cannot learn which
    // invites others have made.
    if (c.status == 404) EXPECT_EQ(answer.error(), "invite_not_found") << c.invite_id;
  }
  EXPECT_EQ(ids(admin), std::vector<std::string>{by_member_too.id});
  // Withdrawn rows stay, marked, and their codes stop working.
  EXPECT_EQ(count("SELECT count(*) FROM invites WHERE withdrawn_at IS NOT NULL AND channel_id = ?",
                  channel),
            2);
  // A fresh account, so that the refusal can only come from the withdrawn invite and not from
  // being a member already.
  auto newcomer = api.register_account();
  EXPECT_EQ(accept(newcomer, by_member.code).error(), "invite_not_found");
  EXPECT_EQ(preview(by_admin.code).error(), "invite_not_found");
}

TEST_F(Invites, AnInviteOfAnotherChannelCannotBeWithdrawnThroughThisOne) {
  // The member is the admin of this second channel, and the first channel's admin is not in it.
  auto other = make_channel(member.id, {});
  auto answer = api.call("POST", "/api/channels/" + other + "/invites",
                         {{"expiresIn", kHour}, {"maxUses", 0}}, member.token);
  ASSERT_EQ(answer.status, 200);
  // The invite exists and the caller is an admin, but of the channel in the path only. The invite
  // has to be looked up by both ids, or an admin could withdraw invites anywhere.
  EXPECT_EQ(withdraw(admin, answer.body["invite"]["id"]).error(), "invite_not_found");
  // Still open, so the refused withdrawal did not mark it.
  EXPECT_EQ(preview(answer.body["code"]).status, 200);
}

TEST_F(Invites, AcceptingCountsAUseAddsTheMemberAndTellsTheChannel) {
  auto stranger = api.register_account();
  // Two uses, so that one acceptance leaves it open and it can still be found in the list at the
  // end.
  auto invite = link(member, 2);
  auto to_admin = api.listen(admin.id);
  auto to_joiner = api.listen(outsider.id);
  auto to_stranger = api.listen(stranger.id);

  auto answer = accept(outsider, invite.code);
  ASSERT_EQ(answer.status, 200) << answer.body;
  // Compared as a whole, so that a field added to the answer by accident is noticed.
  EXPECT_EQ(answer.body, (nlohmann::json{{"channel", {{"id", channel}, {"name", "Lounge"}}}}));
  EXPECT_TRUE(is_member(outsider));
  EXPECT_EQ(uses(invite.id), 1);
  // The person joining gets the same event as those already in the channel, so their other devices
  // learn of the new channel too.
  for (const auto& log : {to_admin, to_joiner}) {
    ASSERT_EQ(log->types(), std::vector<std::string>{"member.added"});
    auto data = log->frames()[0]["data"];
    EXPECT_EQ(data["channel"]["id"], channel);
    EXPECT_EQ(data["member"]["user"]["id"], outsider.id);
    EXPECT_EQ(data["member"]["role"], "member");
  }
  EXPECT_TRUE(to_stranger->frames().empty());
  EXPECT_EQ(list(member).body["invites"][0]["uses"], 1);
}

TEST_F(Invites, OnlyAnOpenInviteLetsSomeoneIn) {
  // One time for the whole test, from which the expired invite is placed in the past.
  auto now = ApiHarness::now_ms();
  auto used_up = link(admin, 1);
  ASSERT_EQ(accept(api.register_account(), used_up.code).status, 200);
  auto withdrawn = link(admin);
  ASSERT_EQ(withdraw(admin, withdrawn.id).status, 204);
  // Seeded directly, since the API accepts only lifetimes of a second or more.
  auto expired = seed({.now = now - 10'000, .expires_at = now - 1});
  auto open = link(admin);
  auto lower = open.code;
  // Codes hold only ASCII letters and digits, so no negative value can reach tolower here.
  for (auto& c : lower) c = static_cast<char>(std::tolower(c));

  // Four invites that cannot be used, then codes that come close to the open one: a character
  // short, one too many, or the last one replaced by something outside A to Z and 2 to 7. None of
  // them may be mended into the right code.
  struct Case {
    std::string code;
    const char* why;
  } refused[] = {
      {used_up.code, "used up"},
      {withdrawn.code, "withdrawn"},
      {expired.code, "expired"},
      {crypto::invite_code(), "never made"},
      {open.code.substr(1), "25 characters"},
      {open.code + "A", "27 characters"},
      {open.code.substr(0, 25) + "1", "a 1"},
      {open.code.substr(0, 25) + "8", "an 8"},
      {open.code.substr(0, 25) + "=", "padding"},
      {"", "empty"},
  };
  for (const auto& c : refused) {
    // Preview and acceptance have to agree, and every reason gives the same answer, so someone
    // trying codes cannot tell a used-up or expired one from one that never existed.
    for (const auto& answer : {preview(c.code), accept(outsider, c.code)}) {
      EXPECT_EQ(answer.status, 404) << c.why;
      EXPECT_EQ(answer.error(), "invite_not_found") << c.why;
    }
    EXPECT_FALSE(is_member(outsider)) << c.why;
  }
  EXPECT_EQ(uses(used_up.id), 1);
  // The near misses did not count as uses of the open invite.
  EXPECT_EQ(uses(open.id), 0);
  // A code typed in lower case is the same code.
  EXPECT_EQ(accept(outsider, lower).status, 200);
}

TEST_F(Invites, MembersAndPeopleIn100ChannelsAreRefusedAndNothingChanges) {
  auto invite = link(admin);
  auto busy = api.register_account();
  // The channels are written to storage directly, which brings the account to exactly 100, where
  // one more is too many.
  for (int i = 0; i < 100; ++i) make_channel(busy.id, {});
  auto to_admin = api.listen(admin.id);
  struct Case {
    const Account* by;
    const char* error;
  } cases[] = {
      {&member, "already_member"}, {&admin, "already_member"}, {&busy, "too_many_channels"}};
  for (const auto& c : cases) {
    auto answer = accept(*c.by, invite.code);
    EXPECT_EQ(answer.status, 409) << c.error;
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_FALSE(is_member(busy));
  // The use is counted only together with a successful join; otherwise refused people could use up
  // an invite meant for others.
  EXPECT_EQ(uses(invite.id), 0);
  EXPECT_TRUE(to_admin->frames().empty());
  // A preview says nothing of membership: the client shows it from the channel list.
  EXPECT_EQ(preview(invite.code, member.token).status, 200);
  EXPECT_EQ(preview(invite.code, busy.token).status, 200);
}

TEST_F(Invites, SomeoneRemovedComesBackOnlyWithAnInviteMadeAfterTheRemoval) {
  // One route covers both cases: it is a removal when `by` and `who` differ and leaving when they
  // are the same person.
  auto leave = [&](const Account& by, const Account& who) {
    return api.call("DELETE", "/api/channels/" + channel + "/members/" + who.id, nullptr, by.token);
  };
  // Times are milliseconds: each step waits for the clock to move on.
  auto tick = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
  auto older = link(admin);
  tick();
  ASSERT_EQ(leave(admin, member).status, 204);
  // Signed in, the preview already says that the person was removed, so they are not shown an
  // invite they cannot accept.
  for (const auto& answer : {preview(older.code, member.token), accept(member, older.code)}) {
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.error(), "removed");
  }
  EXPECT_FALSE(is_member(member));
  EXPECT_EQ(uses(older.id), 0);
  // Others still use the older invite; signed out, nobody can tell. Leaving is no removal.
  EXPECT_EQ(preview(older.code).status, 200);
  // The invite has no use limit, so the outsider can join, leave and join again with it. Leaving
  // on one's own sets no bar, unlike the removal above.
  ASSERT_EQ(accept(outsider, older.code).status, 200);
  ASSERT_EQ(leave(outsider, outsider).status, 204);
  EXPECT_EQ(accept(outsider, older.code).status, 200);

  // The new invite must be later than the removal by at least a millisecond, or it would not count
  // as made after it.
  tick();
  auto later = link(admin);
  EXPECT_EQ(preview(later.code, member.token).status, 200);
  EXPECT_EQ(accept(member, later.code).status, 200);
  EXPECT_TRUE(is_member(member));
  // Back in, the older invite says so rather than "removed".
  EXPECT_EQ(accept(member, older.code).error(), "already_member");
}

TEST_F(Invites, APreviewShowsTheChannelItsSizeWhoInvitedAndTheExpiry) {
  auto answer = create(member, {{"expiresIn", kHour}, {"maxUses", 0}});
  ASSERT_EQ(answer.status, 200);
  std::string code = answer.body["code"];
  // Signed out, from outside and as a member: the preview must be the same for all three.
  for (const auto& token : {std::string(), outsider.token, member.token}) {
    auto shown = preview(code, token);
    ASSERT_EQ(shown.status, 200) << token;
    const auto& invite = shown.body["invite"];
    EXPECT_EQ(invite["channel"], (nlohmann::json{{"id", channel}, {"name", "Lounge"}}));
    // The admin and the member; the person looking is not counted in.
    EXPECT_EQ(invite["members"], 2);
    EXPECT_EQ(invite["invitedBy"]["id"], member.id);
    EXPECT_EQ(invite["invitedBy"]["username"], member.username);
    EXPECT_EQ(invite["expiresAt"], answer.body["invite"]["expiresAt"]);
  }
  EXPECT_EQ(uses(answer.body["invite"]["id"]), 0) << "a preview is no use";
  // Sent without a token, so the wrong type is the only thing to refuse. Accepting, on the next
  // line, does need a sign-in.
  EXPECT_EQ(api.call("POST", "/api/invites/preview", {{"code", 5}}).error(), "invalid_body");
  EXPECT_EQ(api.call("POST", "/api/invites/accept", {{"code", code}}).status, 401);
}

TEST_F(Invites, AnInviteSentToSomeoneLetsOnlyThemIn) {
  auto now = ApiHarness::now_ms();
  auto stranger = api.register_account();
  // Made for the outsider alone and by the member, with one use and seven days, 7 × 24 × 3600 ×
  // 1000 = 604800000 milliseconds. It has no code.
  auto sent = seed({.created_by = member.id,
                    .invited_user = outsider.id,
                    .now = now,
                    .expires_at = now + 7 * 24 * kHour * 1000,
                    .max_uses = 1});
  auto listed = list(member).body["invites"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["invitedUser"]["id"], outsider.id);
  // These invites are accepted by the id in the path, with no body.
  auto accept_sent = [&](const Account& by, const std::string& id) {
    return api.call("POST", "/api/invites/" + id + "/accept", nullptr, by.token);
  };
  // Even the channel's admin gets the answer for an unknown invite, so the id gives nothing away
  // to anyone but the person invited.
  for (const auto* by : {&stranger, &admin})
    EXPECT_EQ(accept_sent(*by, sent.id).error(), "invite_not_found");
  auto link_invite = link(admin);
  EXPECT_EQ(accept_sent(outsider, link_invite.id).error(), "invite_not_found")
      << "a link is used by its code";
  auto answer = accept_sent(outsider, sent.id);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.body["channel"]["id"], channel);
  // The failed tries before it did not use up the single use.
  EXPECT_TRUE(is_member(outsider));
  EXPECT_FALSE(is_member(stranger));
  EXPECT_EQ(accept_sent(outsider, sent.id).error(), "invite_not_found") << "used up";
}

TEST_F(Invites, ParallelAcceptancesNeverPassTheUseLimit) {
  auto invite = link(admin, 3);
  std::vector<Account> joiners(8);
  // Registered one after the other beforehand, so that only the acceptances race with each other.
  for (auto& joiner : joiners) joiner = api.register_account();
  std::vector<std::future<Answer>> answers;
  answers.reserve(joiners.size());
  // The async policy starts a thread for each call; a deferred one would run in turn inside `get`
  // and nothing would race. `joiner` refers to an element of the vector, which outlives the
  // threads, so capturing it by reference is sound.
  for (const auto& joiner : joiners)
    answers.push_back(std::async(std::launch::async, [&] { return accept(joiner, invite.code); }));
  int joined = 0, refused = 0;
  for (auto& answer : answers) {
    auto got = answer.get();
    // A comparison adds 1 or 0. With 3 joined and 5 refused all eight are accounted for, so no
    // call ended in some other error.
    joined += got.status == 200;
    refused += got.error() == "invite_not_found";
  }
  EXPECT_EQ(joined, 3);
  EXPECT_EQ(refused, 5);
  EXPECT_EQ(uses(invite.id), 3);
  // The admin, the member and the three who got in. Checking the rows as well as the use count
  // shows that the two moved together.
  EXPECT_EQ(count("SELECT count(*) FROM members WHERE channel_id = ?", channel), 5);
}

class InviteGuessing : public Invites {
 protected:
  // Limits small enough to reach by hand: 3 misses for an account and 5 for an address, each in 60
  // seconds.
  InviteGuessing()
      : Invites({{"invite-account", RateRule{3, 60}}, {"invite-address", RateRule{5, 60}}}) {}
};

TEST_F(InviteGuessing, CodesThatFindNoInviteAreLimitedPerAccountAndPerAddress) {
  auto invite = link(admin);
  // Passes the address along, so that one account can appear to call from several places and
  // several accounts from one.
  auto guess = [&](const Account& by, const std::string& peer, const std::string& code) {
    return api.call("POST", "/api/invites/accept", {{"code", code}}, by.token, peer);
  };
  // Codes that find an invite do not count, whatever the answer.
  for (int i = 0; i < 5; ++i) {
    // Five rounds are more than the account's 3, so the misses below would be refused too early if
    // these calls counted.
    EXPECT_EQ(guess(member, "192.0.2.7", invite.code).error(), "already_member");
    EXPECT_EQ(preview(invite.code).status, 200);
  }
  // The first code is malformed and the other two are well formed but unknown; both kinds count as
  // misses. The account is now at its limit of 3, and the address at 3 of 5.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(guess(outsider, "192.0.2.7", i ? crypto::invite_code() : "bad").error(),
              "invite_not_found");
  // The account is stopped wherever it comes from, and so is a right code.
  for (const auto* peer : {"192.0.2.7", "192.0.2.8"}) {
    // The right code is refused as well, since letting it through would turn the limit into a way
    // to recognise it. The second address has no misses yet, so there it is the account's limit
    // that applies.
    auto refused = guess(outsider, peer, invite.code);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.error(), "rate_limited");
    EXPECT_FALSE(refused.header("Retry-After").empty());
  }
  // Another account from the same address has the address's two guesses left; signed-out
  // previews count against the address too.
  auto other = api.register_account();
  // The fourth miss from this address; the signed-out preview after it is the fifth.
  EXPECT_EQ(guess(other, "192.0.2.7", crypto::invite_code()).error(), "invite_not_found");
  EXPECT_EQ(
      api.call("POST", "/api/invites/preview", {{"code", crypto::invite_code()}}, "", "192.0.2.7")
          .error(),
      "invite_not_found");
  // This account has one miss out of three, so the refusal comes from the address alone. The
  // signed-out preview below is stopped by the same count.
  EXPECT_EQ(guess(other, "192.0.2.7", invite.code).status, 429);
  EXPECT_EQ(
      api.call("POST", "/api/invites/preview", {{"code", invite.code}}, "", "192.0.2.7").status,
      429);
  EXPECT_EQ(guess(other, "192.0.2.9", invite.code).status, 200) << "elsewhere it goes on";
  EXPECT_FALSE(is_member(outsider));
  // One second more than the window, after which the account and the address are both free again.
  api.pass(std::chrono::seconds(61));
  EXPECT_EQ(guess(outsider, "192.0.2.7", invite.code).status, 200);
}

TEST_F(InviteGuessing, ParallelGuessesAreCountedBeforeTheyAreLookedUp) {
  constexpr int kGuesses = 30;
  std::vector<std::future<Answer>> answers;
  answers.reserve(kGuesses);
  // Signed out, so only the address's limit of 5 is in play. Each call has a thread of its own and
  // a new code that finds no invite.
  for (int i = 0; i < kGuesses; ++i)
    answers.push_back(std::async(std::launch::async, [&] {
      return api.call("POST", "/api/invites/preview", {{"code", crypto::invite_code()}}, "",
                      "192.0.2.7");
    }));
  int looked_up = 0, held = 0;
  for (auto& answer : answers) {
    auto got = answer.get();
    looked_up += got.error() == "invite_not_found";
    held += got.status == 429;
  }
  // Exactly 5 of the 30 are looked up and the other 25 held back. If a guess were counted only
  // after its lookup had failed, many could pass the check at the same moment and more than 5
  // would get through.
  EXPECT_EQ(looked_up, 5);
  EXPECT_EQ(held, 25);
}

}  // namespace
}  // namespace quib::testing

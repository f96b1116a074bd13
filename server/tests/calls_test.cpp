// Calls through the API in-process: join credentials (their claims and signature checked here
// with libsodium, apart from the service's code), webhook signatures, call membership from
// webhooks, removals sent to the media server, and the direct call lifecycle with its events.
#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>

#include "api_harness.hpp"
#include "storage/rows.hpp"
#include "voice/call_sweep.hpp"

namespace quib::testing {
namespace {

using Strings = std::vector<std::string>;

// The encoded length that libsodium reports counts a closing NUL, so the string is made that long
// and then cut at the first NUL. Base64 text holds no NUL itself, so nothing else is lost. The
// default variant is the one JWT segments use.
std::string b64(std::string_view bytes, int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING) {
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  return out.substr(0, out.find('\0'));
}

// Decoded bytes are fewer than the characters they came from, so a buffer of the text's own size
// is enough until the real length is known. With no end pointer passed, libsodium reports trailing
// characters it could not decode as a failure, so the check covers the whole text.
std::string unb64(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                              text.size(), nullptr, &length, nullptr,
                              sodium_base64_VARIANT_URLSAFE_NO_PADDING),
            0);
  out.resize(length);
  return out;
}

// The init, update and final calls are used because they take a key of any length, while
// libsodium's one-call form expects a key of a fixed size.
std::string hmac(std::string_view secret, std::string_view text) {
  std::string mac(crypto_auth_hmacsha256_BYTES, '\0');
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()),
                              secret.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(text.data()),
                                text.size());
  crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(mac.data()));
  return mac;
}

// The body hash is in ordinary base64 with padding, unlike the URL-safe segments of the token that
// carries it. Mixing up the two variants would make good webhooks fail the hash check.
std::string sha256_b64(std::string_view body) {
  std::string digest(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
                     reinterpret_cast<const unsigned char*>(body.data()), body.size());
  return b64(digest, sodium_base64_VARIANT_ORIGINAL);
}

// JWT times are whole seconds, while the harness clock gives milliseconds.
int64_t now_s() {
  return ApiHarness::now_ms() / 1000;
}

// A JWT as LiveKit's webhook notifier makes one: HS256, issuer the key, the body's hash.
std::string livekit_jwt(const std::string& key, const std::string& secret,
                        const std::string& body_hash, int64_t not_before, int64_t expiry) {
  // The signature covers the encoded header and payload with the dot between them, not the JSON,
  // so the text that is signed has to be the very text that is sent.
  auto signing =
      b64(R"({"alg":"HS256","typ":"JWT"})") + "." +
      b64(nlohmann::json{{"iss", key}, {"nbf", not_before}, {"exp", expiry}, {"sha256", body_hash}}
              .dump());
  return signing + "." + b64(hmac(secret, signing));
}

// Ana (admin) and Ben share a channel with a text and a voice room; Cy is outside it. Ana and
// Ben are friends, and Ana and Cy too.
class Calls : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, and the accounts below are registered
  // through the harness, so it has to stay first.
  ApiHarness api;
  Account ana = api.register_account();
  Account ben = api.register_account();
  Account cy = api.register_account();
  Account dee = api.register_account();
  std::string channel, text_room, voice_room;

  // The order matters: the rooms are created under the channel's id, so the channel comes first.
  // Ana creates both and is the one who may manage them.
  void SetUp() override {
    channel = api.call("POST", "/api/channels", {{"name", "Crew"}}, ana.token)
                  .body["channel"]
                  .value("id", "");
    // Ben's membership is written straight to storage, so no API request or invitation comes into
    // it.
    api.database.write([&](storage::Write& write) {
      storage::rows::add_member(write.db, channel, ben.id, storage::Role::member, 1);
    });
    text_room = room("text", "general");
    voice_room = room("voice", "lounge");
    // Two pairs are left without a friendship, Cy with Dee and Ben with Dee. The "no friends" case
    // further down depends on Cy and Dee staying strangers.
    for (const auto* other : {&ben, &cy, &dee}) befriend(ana, *other);
    befriend(ben, cy);
  }

  // Needs the channel id to be set already, and returns the id of the new room.
  std::string room(const std::string& kind, const std::string& name) {
    return api
        .call("POST", "/api/channels/" + channel + "/rooms", {{"kind", kind}, {"name", name}},
              ana.token)
        .body["room"]
        .value("id", "");
  }
  // Two steps: one asks by username, then the other accepts under the id of the one who asked. A
  // failed ASSERT leaves just this helper, but googletest then skips the test body, since the
  // fatal failure happened during SetUp.
  void befriend(const Account& one, const Account& other) {
    ASSERT_EQ(
        api.call("POST", "/api/friends/requests", {{"username", other.username}}, one.token).status,
        200);
    ASSERT_EQ(api.call("POST", "/api/friends/requests/" + one.id + "/accept", nullptr, other.token)
                  .status,
              200);
  }
  // Asks for a credential and nothing more. The tests put someone in a call by sending the webhook
  // the media server would send, not by calling this.
  Answer join(const Account& who, const std::string& room_id) {
    return api.call("POST", "/api/channels/" + channel + "/rooms/" + room_id + "/call", nullptr,
                    who.token);
  }
  // Each event with an id of its own, as LiveKit sends them.
  std::string body_of(const std::string& event, const std::string& media_room,
                      const std::string& identity = "", const std::string& sid = "PA_1") {
    // The counter gives two bodies with the same arguments different ids, so the second is not
    // taken for a repeat. To send a true repeat, a test keeps the string and sends it twice.
    nlohmann::json body = {{"event", event},
                           {"room", {{"sid", "RM_1"}, {"name", media_room}}},
                           {"id", "EV_" + std::to_string(++events_)},
                           {"createdAt", "1766100000"}};
    // Events about the room as a whole, such as "room_finished", have no participant. The identity
    // is the user and the sid is one connection of theirs, so the same identity with a new sid
    // means a reconnect or a second device.
    if (!identity.empty())
      body["participant"] = {{"sid", sid}, {"identity", identity}, {"state", "ACTIVE"}};
    return body.dump();
  }
  Answer hook(const std::string& body, const std::string& authorization) {
    http::Request request;
    request.method = "POST";
    request.path = "/api/voice/webhook";
    request.peer = "127.0.0.1";
    request.body = body;
    request.headers["content-type"] = "application/webhook+json";
    // An empty argument leaves the header out altogether, which is a different case from sending
    // an empty one.
    if (!authorization.empty()) request.headers["authorization"] = authorization;
    return send(request);
  }
  // Signs the exact bytes that are sent, so any change to the body has to be made before this
  // call. Sending a body again gets it a newly made token, but the event id inside stays the same.
  Answer signed_hook(const std::string& body) {
    return hook(body, livekit_jwt(api.config.livekit_key, api.config.livekit_secret,
                                  sha256_b64(body), now_s(), now_s() + 300));
  }
  Answer send(const http::Request& request) {
    // The harness's call() sets a JSON body and a bearer token; a webhook carries neither.
    return api.call_request(request);
  }
  // The list is asked for as this user, so it shows what that user may see and not all calls there
  // are.
  nlohmann::json room_calls(const Account& who) {
    return api.call("GET", "/api/calls", nullptr, who.token).body["calls"];
  }
  nlohmann::json direct_calls(const Account& who) {
    return api.call("GET", "/api/direct-calls", nullptr, who.token).body["calls"];
  }
  // A voice room's name on the media server. Direct calls use the prefix "direct-" with the call's
  // id instead.
  std::string media(const std::string& room_id) { return "room-" + room_id; }

 private:
  // Every test has a fixture of its own, so the ids start again at EV_1 in each.
  int events_ = 0;
};

TEST_F(Calls, AJoinCredentialIsALiveKitTokenForThatRoomAndUserSignedWithTheSecret) {
  // The nickname is set before joining so that the name claim can be told apart from the username.
  ASSERT_EQ(api.call("PATCH", "/api/profile", {{"nickname", "Benny"}}, ben.token).status, 200);
  auto answer = join(ben, voice_room);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.body["url"], "ws://127.0.0.1:7880");
  std::string token = answer.body["token"];
  auto first = token.find('.');
  auto second = token.find('.', first + 1);
  ASSERT_NE(second, std::string::npos);
  // The MAC is worked out again here from everything before the second dot and compared as raw
  // bytes, so the service's own signing code is not what vouches for it.
  EXPECT_EQ(unb64(token.substr(second + 1)),
            hmac(api.config.livekit_secret, token.substr(0, second)));
  EXPECT_EQ(nlohmann::json::parse(unb64(token.substr(0, first)))["alg"], "HS256");
  // The payload lies between the two dots. With dots at 36 and 120, it starts at 37 and is 120 -
  // 36 - 1 = 83 characters long.
  auto claims = nlohmann::json::parse(unb64(token.substr(first + 1, second - first - 1)));
  EXPECT_EQ(claims["iss"], api.config.livekit_key);
  EXPECT_EQ(claims["sub"], ben.id);
  EXPECT_EQ(claims["name"], "Benny");
  int64_t nbf = claims["nbf"];
  int64_t exp = claims["exp"];
  // Two seconds of slack, since the clock may tick between making the token and this check.
  EXPECT_LE(std::abs(nbf - now_s()), 2);
  EXPECT_GE(exp - nbf, 60);
  EXPECT_LE(exp - nbf, 600);
  // The whole object is compared, so a grant that is added later fails here just as a missing one
  // does. The token lets its holder publish a microphone and nothing else, and send no data.
  EXPECT_EQ(claims["video"], (nlohmann::json{{"room", media(voice_room)},
                                             {"roomJoin", true},
                                             {"canPublish", true},
                                             {"canSubscribe", true},
                                             {"canPublishData", false},
                                             {"canPublishSources", {"microphone"}}}));
}

TEST_F(Calls, OnlyMembersJoinAndOnlyVoiceRoomsWhileTheMediaServerAnswers) {
  struct Case {
    const char* what;
    const Account* who;
    std::string room_id;
    int status;
    const char* code;
  } cases[] = {
      {"outsider", &cy, voice_room, 404, "not_found"},
      {"text room", &ben, text_room, 404, "not_found"},
      {"unknown room", &ben, "nosuchroom", 404, "not_found"},
      {"member, voice room", &ben, voice_room, 200, ""},
  };
  // The outsider gets the same 404 as someone asking for a room that does not exist, so the answer
  // does not tell them that the room is there.
  for (const auto& c : cases) {
    auto answer = join(*c.who, c.room_id);
    EXPECT_EQ(answer.status, c.status) << c.what << answer.body;
    EXPECT_EQ(answer.error(), c.code) << c.what;
  }
  api.media.up = false;
  auto down = join(ben, voice_room);
  EXPECT_EQ(down.status, 503);
  EXPECT_EQ(down.error(), "voice_unavailable");
  EXPECT_FALSE(down.body.value("message", "").empty());
  // Ana and Ben are friends and neither is in a call, so the media server being down is the one
  // reason left to refuse this.
  auto call = api.call("POST", "/api/direct-calls/" + ben.id, nullptr, ana.token);
  EXPECT_EQ(call.error(), "voice_unavailable");
  EXPECT_TRUE(direct_calls(ben).empty()) << "no call rings without a media server";
}

TEST_F(Calls, JoinsAreRateLimitedPerUser) {
  int answered = 0;
  Answer last;
  // One more join than the limit: the first 20 are answered and `last` ends up holding the refused
  // 21st.
  for (int i = 0; i < 21; ++i) {
    last = join(ben, voice_room);
    if (last.status == 200) ++answered;
  }
  EXPECT_EQ(answered, 20);
  EXPECT_EQ(last.error(), "rate_limited");
  EXPECT_FALSE(last.header("Retry-After").empty());
  EXPECT_EQ(join(ana, voice_room).status, 200) << "another user's joins count apart";
}

TEST_F(Calls, OnlyAWebhookSignedByOurKeyForThisBodyAndInDateCounts) {
  // One body, and so one event id, serves all the cases. The good delivery comes last, and it
  // counts only if the refused ones before it did not mark the id as seen.
  auto body = body_of("participant_joined", media(voice_room), ben.id);
  const auto& key = api.config.livekit_key;
  const auto& secret = api.config.livekit_secret;
  auto hash = sha256_b64(body);
  struct Case {
    const char* what;
    std::string authorization;
    int status;
  } cases[] = {
      {"no header", "", 401},
      {"not a token", "garbage", 401},
      {"wrong secret", livekit_jwt(key, secret + "x", hash, now_s(), now_s() + 300), 401},
      {"another key", livekit_jwt("other-key", secret, hash, now_s(), now_s() + 300), 401},
      {"another body", livekit_jwt(key, secret, sha256_b64(body + " "), now_s(), now_s() + 300),
       401},
      {"expired", livekit_jwt(key, secret, hash, now_s() - 900, now_s() - 600), 401},
      {"not yet valid", livekit_jwt(key, secret, hash, now_s() + 600, now_s() + 900), 401},
      {"good", livekit_jwt(key, secret, hash, now_s(), now_s() + 300), 204},
  };
  // Opened before the loop, so a frame sent for any refused delivery would show up in the checks.
  auto to_ana = api.listen(ana.id);
  for (const auto& c : cases) {
    auto answer = hook(body, c.authorization);
    EXPECT_EQ(answer.status, c.status) << c.what;
    // A refusal has to leave no trace: nobody in the call and nothing sent to Ana. Checking after
    // each case shows which one let something through.
    if (c.status == 401) {
      EXPECT_EQ(answer.error(), "unauthorized") << c.what;
      EXPECT_TRUE(room_calls(ana).empty()) << c.what;
      EXPECT_TRUE(to_ana->frames().empty()) << c.what;
    }
  }
  EXPECT_EQ(room_calls(ana),
            (nlohmann::json::array(
                {{{"roomId", voice_room}, {"channelId", channel}, {"userIds", {ben.id}}}})));
}

// A signed event sent again (a replay, or a retry of one acted on) changes nothing while its
// token is valid: a repeated "joined" after the "left" does not put anyone back.
TEST_F(Calls, ARepeatedWebhookEventIsAnsweredAndIgnored) {
  // Built in this order, the first body carries EV_1 and the second EV_2, which is why EV_1 in the
  // table is an id already seen.
  auto joined = body_of("participant_joined", media(voice_room), ben.id, "PA_b");
  auto left = body_of("participant_left", media(voice_room), ben.id, "PA_b");
  // Rewrites the id before signing, so the token's hash fits the changed body and the id alone
  // decides the answer.
  auto with_id = [](const std::string& body, const char* id) {
    auto event = nlohmann::json::parse(body);
    event["id"] = id;
    return event.dump();
  };
  auto to_ana = api.listen(ana.id);
  struct Case {
    const char* what;
    std::string body;
    int status;
    Strings in_call;
  } cases[] = {
      {"joined", joined, 204, {ben.id}},
      {"left", left, 204, {}},
      {"joined again", joined, 204, {}},
      {"left again", left, 204, {}},
      {"a new event under a seen id", with_id(joined, "EV_1"), 204, {}},
      {"an event without an id", with_id(joined, ""), 400, {}},
      {"a new joined",
       body_of("participant_joined", media(voice_room), ben.id, "PA_b2"),
       204,
       {ben.id}},
  };
  // The cases are steps and not independent: each builds on the call as the one before left it, so
  // their order cannot be changed.
  for (const auto& c : cases) {
    auto answer = signed_hook(c.body);
    EXPECT_EQ(answer.status, c.status) << c.what << answer.body;
    auto calls = room_calls(ana);
    // A room with nobody in its call is missing from the list altogether, so an empty list stands
    // for no user ids.
    EXPECT_EQ(calls.empty() ? Strings{} : calls[0]["userIds"].get<Strings>(), c.in_call) << c.what;
  }
  // Seven deliveries give three events: the first joined, the first left and the joined with a new
  // id and connection.
  EXPECT_EQ(to_ana->types(), (Strings{"call.updated", "call.updated", "call.updated"}));
}

// Talks to the storage directly so that it can pass its own times: the arguments are the event id,
// the end of its token and the present time. The result is true when the id was not held yet.
TEST_F(Calls, AWebhookIdIsKeptUntilItsTokenRunsOut) {
  auto& calls = api.storage.calls;
  // Counts the rows in the table itself, since the return values alone would not show whether old
  // ids are cleared out.
  auto kept = [&] {
    return api.database.read([](sqlite::Connection& db) {
      auto row = db.prepare("SELECT count(*) FROM webhook_events");
      row.step();
      return row.integer(0);
    });
  };
  EXPECT_TRUE(calls.first_webhook("EV_a", 1000, 900));
  EXPECT_FALSE(calls.first_webhook("EV_a", 1000, 1000)) << "up to its token's last second";
  EXPECT_TRUE(calls.first_webhook("EV_b", 1100, 1000));
  EXPECT_EQ(kept(), 2);
  // At 1001 EV_a, which ran to 1000, is dropped, while EV_b, which runs to 1100, stays. With EV_c
  // that makes two again. At 1000 EV_a was still held, so the end time itself belongs to the valid
  // span.
  EXPECT_TRUE(calls.first_webhook("EV_c", 2000, 1001));
  EXPECT_EQ(kept(), 2) << "EV_a's token ran out, so its id went";
}

TEST_F(Calls, WebhooksKeepWhoIsInTheCallAndTellTheChannel) {
  auto to_ana = api.listen(ana.id);
  auto to_cy = api.listen(cy.id);
  // The event carries the full list of who is in the call, not the change, so a client can replace
  // what it had.
  auto updated = [&](Strings ids) {
    return nlohmann::json{
        {"type", "call.updated"},
        {"data", {{"roomId", voice_room}, {"channelId", channel}, {"userIds", ids}}}};
  };
  ASSERT_EQ(signed_hook(body_of("participant_joined", media(voice_room), ben.id, "PA_b")).status,
            204);
  ASSERT_EQ(signed_hook(body_of("participant_joined", media(voice_room), ana.id, "PA_a")).status,
            204);
  // Ben's second connection replaces his first: no change to tell, and the first one's late
  // "left" takes nobody out.
  signed_hook(body_of("participant_joined", media(voice_room), ben.id, "PA_b2"));
  signed_hook(body_of("participant_left", media(voice_room), ben.id, "PA_b"));
  // Four webhooks, two events. The ids stand in the order people joined, and Ben keeps his place
  // when his connection is replaced.
  EXPECT_EQ(to_ana->frames(), (std::vector{updated({ben.id}), updated({ben.id, ana.id})}));
  EXPECT_EQ(room_calls(ben)[0]["userIds"], (Strings{ben.id, ana.id}));
  EXPECT_TRUE(room_calls(cy).empty());

  // This sid is Ben's current connection, so now he does leave. Ana's own "left" is not sent: the
  // finished room takes her out.
  signed_hook(body_of("participant_left", media(voice_room), ben.id, "PA_b2"));
  signed_hook(body_of("room_finished", media(voice_room)));
  EXPECT_EQ(to_ana->frames().back(), updated({}));
  // The four lists in turn are Ben, Ben and Ana, Ana, and nobody.
  EXPECT_EQ(to_ana->frames().size(), 4U);
  EXPECT_TRUE(room_calls(ana).empty());
  EXPECT_TRUE(to_cy->frames().empty()) << "outside the channel nobody hears of its calls";

  // Someone outside the channel who got in (a token from before a removal) is taken out.
  signed_hook(body_of("participant_joined", media(voice_room), cy.id, "PA_c"));
  EXPECT_TRUE(room_calls(ana).empty());
  // It is not enough to leave Cy off the list: the connection is still open on the media server,
  // so the service has to ask for its removal.
  EXPECT_EQ(api.media.requests(), (Strings{"remove " + media(voice_room) + " " + cy.id}));
}

TEST_F(Calls, RemovedMembersLeaveTheMediaRoomAndDeletedRoomsClose) {
  signed_hook(body_of("participant_joined", media(voice_room), ben.id, "PA_b"));
  signed_hook(body_of("participant_joined", media(voice_room), ana.id, "PA_a"));
  // Opened after both have joined, so that the frames hold just what the removal causes.
  auto to_ana = api.listen(ana.id);
  ASSERT_EQ(
      api.call("DELETE", "/api/channels/" + channel + "/members/" + ben.id, nullptr, ana.token)
          .status,
      204);
  // Ben sends no "left" here. Losing the membership is enough to have him removed from the media
  // room and from the call.
  EXPECT_EQ(api.media.requests(), (Strings{"remove " + media(voice_room) + " " + ben.id}));
  EXPECT_EQ(to_ana->types(), (Strings{"member.removed", "call.updated"}));
  EXPECT_EQ(room_calls(ana)[0]["userIds"], (Strings{ana.id}));

  ASSERT_EQ(
      api.call("DELETE", "/api/channels/" + channel + "/rooms/" + voice_room, nullptr, ana.token)
          .status,
      204);
  EXPECT_EQ(api.media.requests().back(), "delete " + media(voice_room));
  EXPECT_TRUE(room_calls(ana).empty());

  // A new room is needed because the first one is gone. Deleting the channel then has to close the
  // media rooms of its voice rooms as well.
  auto second = room("voice", "den");
  signed_hook(body_of("participant_joined", media(second), ana.id, "PA_a"));
  ASSERT_EQ(api.call("DELETE", "/api/channels/" + channel, nullptr, ana.token).status, 204);
  EXPECT_EQ(api.media.requests().back(), "delete " + media(second));
}

// The direct call lifecycle: each path with the events both parties receive.
class DirectCalls : public Calls {
 protected:
  // Direct calls are addressed by the other person's user id, not by a call id. That works because
  // someone can be in one direct call at a time.
  Answer start(const Account& from, const Account& to) {
    return api.call("POST", "/api/direct-calls/" + to.id, nullptr, from.token);
  }
  Answer answer(const Account& by, const Account& caller) {
    return api.call("POST", "/api/direct-calls/" + caller.id + "/answer", nullptr, by.token);
  }
  // Either side may end the call. Who does so, and whether it was answered, decides the reason
  // both are told.
  Answer end(const Account& by, const Account& other) {
    return api.call("DELETE", "/api/direct-calls/" + other.id, nullptr, by.token);
  }
  // The user id is that of the other party as seen by whoever receives the frame, so Ana's copy
  // names Ben and Ben's names Ana.
  static nlohmann::json ended(const std::string& id, const Account& other, const char* reason) {
    return {{"type", "directCall.ended"},
            {"data", {{"id", id}, {"userId", other.id}, {"reason", reason}}}};
  }
};

TEST_F(DirectCalls, ACallRingsForThirtySecondsSeenFromEachSide) {
  auto to_ana = api.listen(ana.id);
  auto to_ben = api.listen(ben.id);
  auto placed = start(ana, ben);
  ASSERT_EQ(placed.status, 200) << placed.body;
  auto call = placed.body["call"];
  std::string id = call["id"];
  EXPECT_EQ(call["direction"], "outgoing");
  EXPECT_EQ(call["user"]["id"], ben.id);
  EXPECT_TRUE(call["answeredAt"].is_null());
  // Turns an ISO time into milliseconds. tm counts years from 1900 and months from 0, hence the
  // two corrections, and timegm reads the parts as UTC whatever the machine's time zone. The
  // fraction is read as a whole number, so it has to have three digits: 00:00:30.250 on 1 January
  // 1970 gives 30 * 1000 + 250 = 30250.
  auto ms = [](const nlohmann::json& iso) {
    std::tm parts{};
    int millis = 0;
    std::sscanf(iso.get<std::string>().c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &parts.tm_year,
                &parts.tm_mon, &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec,
                &millis);
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return int64_t{timegm(&parts)} * 1000 + millis;
  };
  EXPECT_EQ(ms(call["ringUntil"]) - ms(call["startedAt"]), 30000);
  EXPECT_EQ(placed.body["url"], "ws://127.0.0.1:7880");
  // Cuts out the payload between the first and the last dot, then reads it as JSON.
  auto claims = nlohmann::json::parse(
      unb64(std::string(placed.body["token"])
                .substr(std::string(placed.body["token"]).find('.') + 1,
                        std::string(placed.body["token"]).rfind('.') -
                            std::string(placed.body["token"]).find('.') - 1)));
  EXPECT_EQ(claims["video"]["room"], "direct-" + id);
  EXPECT_EQ(claims["sub"], ana.id);

  ASSERT_EQ(to_ana->types(), (Strings{"directCall.created"}));
  // The caller's own connections hear of the call too, with the same data as the answer to the
  // request.
  EXPECT_EQ(to_ana->frames()[0]["data"], call);
  ASSERT_EQ(to_ben->types(), (Strings{"directCall.created"}));
  auto incoming = to_ben->frames()[0]["data"];
  EXPECT_EQ(incoming["direction"], "incoming");
  EXPECT_EQ(incoming["user"]["id"], ana.id);
  // What the list shows Ben is the same object his event carried, so a client that connects late
  // sees the same as one that was listening.
  EXPECT_EQ(direct_calls(ben), nlohmann::json::array({incoming}));

  // Placing it again while it rings gives back the same call and rings nobody twice.
  EXPECT_EQ(start(ana, ben).body["call"]["id"], id);
  // 29000 ms falls short of the 30000 ms ring, and a further 1500 makes 30500, past its end. The
  // earlier second request did not start the ring again.
  api.pass(std::chrono::milliseconds(29000));
  EXPECT_EQ(to_ben->frames().size(), 1U);
  api.pass(std::chrono::milliseconds(1500));
  EXPECT_EQ(to_ana->frames().back(), ended(id, ben, "unanswered"));
  EXPECT_EQ(to_ben->frames().back(), ended(id, ana, "unanswered"));
  EXPECT_TRUE(direct_calls(ana).empty());
  EXPECT_EQ(api.media.requests(), (Strings{"delete direct-" + id}))
      << "the caller waiting in the media room is let go, once";
  EXPECT_EQ(answer(ben, ana).error(), "not_found");
}

TEST_F(DirectCalls, AShortenedRingRingsOutAfterItsOwnLength) {
  api.config.ring_ms = 2000;
  auto to_ana = api.listen(ana.id);
  std::string id = start(ana, ben).body["call"]["id"];
  // 1900 ms is within the 2000 ms ring, and 1900 + 200 = 2100 is past it.
  api.pass(std::chrono::milliseconds(1900));
  EXPECT_EQ(to_ana->types(), (Strings{"directCall.created"}));
  api.pass(std::chrono::milliseconds(200));
  EXPECT_EQ(to_ana->frames().back(), ended(id, ben, "unanswered"));
}

TEST_F(DirectCalls, EachEndHasItsReasonForBothParties) {
  struct Case {
    const char* what;
    bool answered;
    bool callee_ends;
    const char* reason;
  } cases[] = {
      {"callee declines", false, true, "declined"},
      {"caller cancels", false, false, "cancelled"},
      {"callee hangs up", true, true, "ended"},
      {"caller hangs up", true, false, "ended"},
  };
  // The same two people call each other in every round, so each call has to be fully over before
  // the next can start.
  for (const auto& c : cases) {
    std::string id = start(ana, ben).body["call"]["id"];
    if (c.answered) {
      // Opened after the call was placed, so "answered" is the one event it can hold. The outer
      // listeners below are opened later still and see just the end.
      auto to_ana = api.listen(ana.id);
      auto answered = answer(ben, ana);
      ASSERT_EQ(answered.status, 200) << c.what << answered.body;
      EXPECT_EQ(answered.body["call"]["direction"], "incoming");
      EXPECT_FALSE(answered.body["call"]["answeredAt"].is_null());
      ASSERT_EQ(to_ana->types(), (Strings{"directCall.answered"})) << c.what;
      EXPECT_EQ(to_ana->frames()[0]["data"]["direction"], "outgoing");
    }
    auto to_ana = api.listen(ana.id);
    auto to_ben = api.listen(ben.id);
    const auto& by = c.callee_ends ? ben : ana;
    const auto& other = c.callee_ends ? ana : ben;
    EXPECT_EQ(end(by, other).status, 204) << c.what;
    EXPECT_EQ(to_ana->frames(), (std::vector{ended(id, ben, c.reason)})) << c.what;
    EXPECT_EQ(to_ben->frames(), (std::vector{ended(id, ana, c.reason)})) << c.what;
    // Ending is not repeatable: the second request finds no call, and the frames checked above are
    // not sent twice.
    EXPECT_EQ(end(by, other).error(), "not_found") << c.what;
    auto requests = api.media.requests();
    ASSERT_FALSE(requests.empty()) << c.what;
    EXPECT_EQ(requests.back(), "delete direct-" + id) << c.what;
    // Longer than the 30-second ring, so a ring end left over from this call would come due now.
    api.pass(std::chrono::seconds(31));  // a ring end after the end changes nothing
    EXPECT_TRUE(to_ana->frames().size() == 1) << c.what;
  }
}

TEST_F(DirectCalls, BusyInCallAndNotFriendsAreRefusedWithNothingRinging) {
  // Ana rings Ben for the whole table. The first three pairs are friends, so being in a call is
  // what stops them; Cy and Dee are both free, so the missing friendship is what stops them.
  ASSERT_EQ(start(ana, ben).status, 200);
  auto to_cy = api.listen(cy.id);
  auto to_dee = api.listen(dee.id);
  struct Case {
    const char* what;
    const Account* from;
    const Account* to;
    const char* code;
  } cases[] = {
      {"caller rings someone already", &ana, &dee, "in_call"},
      {"callee is rung by someone else", &cy, &ben, "busy"},
      {"the caller is busy to a third", &dee, &ana, "busy"},
      {"no friends", &cy, &dee, "not_friends"},
      {"oneself", &cy, &cy, "not_found"},
      {"nobody", &cy, nullptr, "not_found"},
  };
  for (const auto& c : cases) {
    // A null callee stands for a user id that does not exist, so there is no account to take it
    // from and the path is written out.
    auto answer = c.to ? start(*c.from, *c.to)
                       : api.call("POST", "/api/direct-calls/nosuchuser", nullptr, c.from->token);
    EXPECT_EQ(answer.error(), c.code) << c.what;
  }
  EXPECT_TRUE(to_cy->frames().empty());
  EXPECT_TRUE(to_dee->frames().empty());

  // Answered, the call makes both busy for others and in a call for themselves.
  ASSERT_EQ(answer(ben, ana).status, 200);
  EXPECT_EQ(start(cy, ben).error(), "busy");
  EXPECT_EQ(start(ben, cy).error(), "in_call");
  // While the call still rings, the same request gives back the call instead. Once it is answered
  // it is refused.
  EXPECT_EQ(start(ana, ben).error(), "in_call") << "the same call, from another device";
  EXPECT_EQ(answer(ben, ana).error(), "not_found") << "answered already";
}

TEST_F(DirectCalls, CallingBackSomeoneWhoRingsAnswersTheirCall) {
  std::string id = start(ana, ben).body["call"]["id"];
  auto to_ana = api.listen(ana.id);
  // Ben's request to start a call is taken as his answer: it returns Ana's call, incoming from his
  // side, and no second call is made.
  auto back = start(ben, ana);
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(back.body["call"]["id"], id);
  EXPECT_EQ(back.body["call"]["direction"], "incoming");
  EXPECT_EQ(to_ana->types(), (Strings{"directCall.answered"}));
}

TEST_F(DirectCalls, AnAnsweredCallEndsOnceBothHaveLeftItsMediaRoom) {
  std::string id = start(ana, ben).body["call"]["id"];
  auto media_room = "direct-" + id;
  // The caller may enter the media room and drop out again while it still rings. Nobody is left in
  // the room then, yet the call has to go on ringing.
  signed_hook(body_of("participant_joined", media_room, ana.id, "PA_a"));
  signed_hook(body_of("participant_left", media_room, ana.id, "PA_a"));
  EXPECT_EQ(direct_calls(ana).size(), 1U) << "a ringing call is not ended by the media room";
  ASSERT_EQ(answer(ben, ana).status, 200);
  signed_hook(body_of("participant_joined", media_room, ana.id, "PA_a2"));
  signed_hook(body_of("participant_joined", media_room, ben.id, "PA_b"));
  // Cy is no party to this call, so he is removed from the media room. No "left" follows for him,
  // and the call still ends below once Ana and Ben are gone, so he was not counted.
  signed_hook(body_of("participant_joined", media_room, cy.id, "PA_c"));
  EXPECT_EQ(api.media.requests(), (Strings{"remove " + media_room + " " + cy.id}));
  auto to_ben = api.listen(ben.id);
  signed_hook(body_of("participant_left", media_room, ana.id, "PA_a2"));
  EXPECT_TRUE(to_ben->frames().empty()) << "one of them is still there";
  signed_hook(body_of("participant_left", media_room, ben.id, "PA_b"));
  EXPECT_EQ(to_ben->frames(), (std::vector{ended(id, ana, "ended")}));
  EXPECT_TRUE(direct_calls(ben).empty());
}

// A media server that lost rooms or connections without a word (a crash, a restart, webhooks
// sent while the service was down) keeps nobody in a call.
TEST_F(DirectCalls, ASweepLetsGoOfConnectionsTheMediaServerNoLongerHas) {
  // Ana is put in two voice rooms under different sids, so the sweep has to judge each room's
  // connections by themselves.
  auto second = room("voice", "den");
  signed_hook(body_of("participant_joined", media(voice_room), ben.id, "PA_b"));
  signed_hook(body_of("participant_joined", media(voice_room), ana.id, "PA_a1"));
  signed_hook(body_of("participant_joined", media(second), ana.id, "PA_a"));
  std::string id = start(ben, cy).body["call"]["id"];
  ASSERT_EQ(answer(cy, ben).status, 200);
  signed_hook(body_of("participant_joined", "direct-" + id, ben.id, "PA_b2"));
  signed_hook(body_of("participant_joined", "direct-" + id, cy.id, "PA_c"));
  // The sweep works on the harness's own storage and media server, and is run by hand, so each
  // pass happens exactly where the test wants it.
  voice::CallSweep sweep(api.storage.calls, api.media);
  auto to_ana = api.listen(ana.id);
  auto to_cy = api.listen(cy.id);
  // Each room's call as room id → user ids.
  auto in_calls = [&] {
    nlohmann::json calls = nlohmann::json::object();
    for (const auto& call : room_calls(ana))
      calls[call["roomId"].get<std::string>()] = call["userIds"];
    return calls;
  };

  api.media.up = false;
  sweep.sweep();
  EXPECT_TRUE(to_ana->frames().empty()) << "a media server that does not answer proves nothing";
  EXPECT_EQ(direct_calls(cy).size(), 1U);

  // Ben left the voice room unheard; the direct call's room is gone.
  api.media.up = true;
  // Maps each media room to the connections still in it. PA_b is missing from the first room, and
  // the direct call's room is not listed at all.
  api.media.rooms = {{media(voice_room), {"PA_a1"}}, {media(second), {"PA_a"}}};
  sweep.sweep();
  EXPECT_EQ(in_calls(), (nlohmann::json{{voice_room, Strings{ana.id}}, {second, Strings{ana.id}}}));
  // Ana gets one event, as just one of her two rooms changed. The direct call is none of hers, so
  // she does not hear of its end.
  EXPECT_EQ(to_ana->types(), (Strings{"call.updated"}));
  EXPECT_EQ(to_cy->frames(), (std::vector{ended(id, ben, "ended")}));
  EXPECT_TRUE(direct_calls(cy).empty());

  // What joins while the media server is asked stays: a new connection of someone already in a
  // call, and someone new.
  api.media.rooms = {};
  // Runs while the sweep is waiting for its answer, so these joins are newer than the empty list
  // it gets. Ana's PA_a1 is let go, but PA_a2 and PA_b3 stay because the sweep did not know them
  // before it asked.
  api.media.while_asked = [&] {
    signed_hook(body_of("participant_joined", media(second), ana.id, "PA_a2"));
    signed_hook(body_of("participant_joined", media(voice_room), ben.id, "PA_b3"));
  };
  sweep.sweep();
  EXPECT_EQ(in_calls(), (nlohmann::json{{voice_room, Strings{ben.id}}, {second, Strings{ana.id}}}));
}

// A media server that dies takes its calls with it, but says nothing: once it has not answered
// for the grace, everyone in a call is let go as their "left" would, with the usual events.
TEST_F(DirectCalls, CallsEndOnceTheMediaServerHasNotAnsweredForTheGrace) {
  signed_hook(body_of("participant_joined", media(voice_room), ben.id, "PA_b"));
  std::string id = start(ana, cy).body["call"]["id"];
  ASSERT_EQ(answer(cy, ana).status, 200);
  signed_hook(body_of("participant_joined", "direct-" + id, ana.id, "PA_a"));
  signed_hook(body_of("participant_joined", "direct-" + id, cy.id, "PA_c"));
  // A clock the test sets itself. The sweep reads it through the reference, so a change to `now`
  // counts from the next pass on.
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  voice::CallSweep sweep(api.storage.calls, api.media, [&] { return now; });
  auto to_ana = api.listen(ana.id);
  // Lists everyone who is in a call, so a pass that gets an answer has nobody to let go.
  api.media.rooms = {{media(voice_room), {"PA_b"}}, {"direct-" + id, {"PA_a", "PA_c"}}};
  // Sets the clock and makes one pass. The result says whether the media server answered, not
  // whether anyone was let go.
  auto pass_at = [&](std::chrono::milliseconds at) {
    now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1) + at;
    return sweep.sweep();
  };
  using std::chrono::milliseconds;
  EXPECT_TRUE(pass_at(milliseconds(0)));
  api.media.up = false;
  // Silence that ends within the grace changes nothing, and its time does not count later.
  EXPECT_FALSE(pass_at(milliseconds(10'000)));
  // The silence is counted from the first pass that got no answer, at 10'000, so it is 9'999 ms
  // old here, one short of the 10-second grace. Counted from the last answer, at 0, it would
  // already be over.
  EXPECT_FALSE(pass_at(milliseconds(19'999)));
  api.media.up = true;
  // An answer wipes out the silence so far, so the next one starts from nothing.
  EXPECT_TRUE(pass_at(milliseconds(20'000)));
  api.media.up = false;
  EXPECT_FALSE(pass_at(milliseconds(22'000)));
  // 31'999 - 22'000 = 9'999, again one millisecond short, so all calls still stand.
  EXPECT_FALSE(pass_at(milliseconds(31'999)));
  EXPECT_TRUE(to_ana->frames().empty());
  EXPECT_EQ(room_calls(ana)[0]["userIds"], (Strings{ben.id}));

  // 32'000 - 22'000 = 10'000: reaching the grace exactly is enough. The pass still returns false,
  // since the media server gave no answer.
  EXPECT_FALSE(pass_at(milliseconds(32'000)));
  // Ana is told of both: Ben leaving the voice room in her channel, and the end of her own call
  // with Cy.
  ASSERT_EQ(to_ana->types(), (Strings{"call.updated", "directCall.ended"}));
  EXPECT_EQ(to_ana->frames().back(), ended(id, cy, "ended"));
  EXPECT_TRUE(room_calls(ana).empty());
  EXPECT_TRUE(direct_calls(cy).empty());
}

}  // namespace
}  // namespace quib::testing

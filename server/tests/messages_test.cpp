// Room messages, read positions and unread through the API in-process.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "api_harness.hpp"

namespace quib::testing {
namespace {

// 100000 sends in 10 seconds: far above the 250 of the largest test here, so none of them meets a
// 429 by accident.
const std::map<std::string, RateRule, std::less<>> kNoSendLimit = {{"message-send", {100000, 10}}};

// A room of a channel.
struct Place {
  // Both are ids as the server gave them. Nothing ties the two together, so a test can pair one
  // channel with another channel's room.
  std::string channel, room;
  std::string messages() const {
    return "/api/channels/" + channel + "/rooms/" + room + "/messages";
  }
  std::string read() const { return "/api/channels/" + channel + "/rooms/" + room + "/read"; }
};

// Channel "lounge": text rooms general and random, voice room hangout; alice (its creator, so
// admin) and bob, who came in by a link. Channel "annex": alice alone, text room notes. carol is
// in neither.
struct Lounge {
  // The accounts exist before this body runs, since their member initializers register them, so
  // alice.token can be used at once. Bob joins last, when the rooms are made but still empty, so
  // his read positions start at 0.
  explicit Lounge(ApiHarness& api) : api(api) {
    general.channel = new_channel("lounge");
    general.room = new_room(general.channel, "text", "general");
    random = {general.channel, new_room(general.channel, "text", "random")};
    hangout = {general.channel, new_room(general.channel, "voice", "hangout")};
    notes.channel = new_channel("annex");
    notes.room = new_room(notes.channel, "text", "notes");
    join(general.channel, bob);
  }

  std::string new_channel(const std::string& name) {
    auto answer = api.call("POST", "/api/channels", {{"name", name}}, alice.token);
    // Throws because ASSERT_EQ needs a function that returns void. GoogleTest reports the
    // exception as a failure of the test, which then does not go on with a half-built lounge.
    if (answer.status != 200) throw std::runtime_error("no channel: " + answer.error());
    return answer.body["channel"]["id"];
  }
  std::string new_room(const std::string& channel, const std::string& kind,
                       const std::string& name) {
    auto answer = api.call("POST", "/api/channels/" + channel + "/rooms",
                           {{"kind", kind}, {"name", name}}, alice.token);
    if (answer.status != 200) throw std::runtime_error("no room: " + answer.error());
    return answer.body["room"]["id"];
  }

  // By a link of alice's that anyone may use.
  void join(const std::string& channel, const Account& who) {
    auto invite = api.call("POST", "/api/channels/" + channel + "/invites",
                           {{"expiresIn", 3600}, {"maxUses", 0}}, alice.token);
    auto accepted =
        api.call("POST", "/api/invites/accept", {{"code", invite.body["code"]}}, who.token);
    if (accepted.status != 200) throw std::runtime_error("no join: " + accepted.error());
  }

  Answer send(const Account& who, const std::string& text, const std::string& nonce,
              const Place& where) {
    return api.call("POST", where.messages(), {{"text", text}, {"nonce", nonce}}, who.token);
  }
  Answer send(const Account& who, const std::string& text, const std::string& nonce) {
    return send(who, text, nonce, general);
  }
  // Reads as alice, who is in both channels. The query is appended as it stands, so it brings its
  // own "?" and any percent escapes.
  Answer page(const std::string& query, const Place& where) {
    return api.call("GET", where.messages() + query, nullptr, alice.token);
  }
  Answer page(const std::string& query) { return page(query, general); }
  // Takes JSON rather than an integer, so the value under test reaches the body unchanged. Marks
  // the general room only.
  Answer mark_read(const Account& who, const nlohmann::json& seq) {
    return api.call("PUT", general.read(), {{"seq", seq}}, who.token);
  }
  nlohmann::json unread(const Account& who) {
    return api.call("GET", "/api/unread", nullptr, who.token).body["rooms"];
  }
  // One page, oldest first, so at most 100 messages. A test that stores more has to fetch the rest
  // itself, as the one with concurrent senders does.
  std::vector<int64_t> seqs(const Place& where) {
    std::vector<int64_t> seqs;
    auto answer = page("?after=0&limit=100", where);
    for (const auto& message : answer.body["messages"]) seqs.push_back(message["seq"]);
    return seqs;
  }
  std::vector<int64_t> seqs() { return seqs(general); }

  // Must stay declared above the accounts: members are initialized in the order of declaration,
  // and each account is registered through this reference.
  ApiHarness& api;
  Account alice = api.register_account();
  Account bob = api.register_account();
  Account carol = api.register_account();
  Place general, random, hangout, notes;
};

// Both ends are included. With last below first the result is empty, so range(1, 0) stands for a
// room or page without messages.
std::vector<int64_t> range(int64_t first, int64_t last) {
  std::vector<int64_t> seqs;
  for (int64_t seq = first; seq <= last; ++seq) seqs.push_back(seq);
  return seqs;
}

TEST(RoomMessages, PagesGoBothWaysFromTheNewest) {
  ApiHarness api(kNoSendLimit);
  Lounge lounge(api);
  // Odd numbers are alice's and even ones bob's. The sends run one after another in a new room, so
  // message i also gets seq i, which the checks below rely on.
  for (int i = 1; i <= 250; ++i)
    ASSERT_EQ(lounge
                  .send(i % 2 ? lounge.alice : lounge.bob, "message " + std::to_string(i),
                        "n" + std::to_string(i))
                  .status,
              200);
  // Both bounds leave out the seq they name, and the default limit is 50. With no query the newest
  // 50 of 250 come, 201 to 250; before=30 leaves just 1 to 29; after=10 gives the 50 that follow
  // it, 11 to 60, not the newest ones. Pages are in rising order in both directions. The last case
  // is the largest int64_t, which must give an empty page rather than overflow.
  struct Case {
    std::string query;
    int64_t first, last;  // last < first: an empty page
  } cases[] = {
      {"", 201, 250},
      {"?limit=1", 250, 250},
      {"?limit=100", 151, 250},
      {"?limit=50&before=101", 51, 100},
      {"?limit=50&before=30", 1, 29},
      {"?before=1", 1, 0},
      {"?before=0", 1, 0},
      {"?before=1000", 201, 250},
      {"?limit=100&after=0", 1, 100},
      {"?after=10", 11, 60},
      {"?limit=100&after=200", 201, 250},
      {"?limit=1&after=249", 250, 250},
      {"?after=250", 1, 0},
      {"?after=9223372036854775807", 1, 0},
  };
  for (const auto& c : cases) {
    auto answer = lounge.page(c.query);
    ASSERT_EQ(answer.status, 200) << c.query;
    std::vector<int64_t> seqs;
    for (const auto& message : answer.body["messages"]) {
      seqs.push_back(message["seq"]);
      // Ties each text to its seq, so a page with the right numbers on the wrong messages fails
      // too.
      EXPECT_EQ(message["text"], "message " + std::to_string(seqs.back())) << c.query;
    }
    EXPECT_EQ(seqs, range(c.first, c.last)) << c.query;
  }

  // The newest message is number 250, an even one, so its author is bob.
  auto message = lounge.page("?limit=1").body["messages"][0];
  EXPECT_EQ(message["author"]["id"], lounge.bob.id);
  EXPECT_EQ(message["author"]["username"], lounge.bob.username);
  EXPECT_TRUE(message["sentAt"].get<std::string>().ends_with("Z"));
  EXPECT_FALSE(message.contains("nonce"));  // a page shows nobody's nonces
}

TEST(RoomMessages, BadQueriesAreRefusedAndRoomsOutOfReachAreNotFound) {
  ApiHarness api;
  Lounge lounge(api);
  ASSERT_EQ(lounge.send(lounge.alice, "hello", "n1").status, 200);
  // A value must be a plain whole number to its last character. "%2B5" decodes to "+5" and "%205"
  // to " 5", forms that a lenient parser would take as 5. The 20-digit number does not fit into 64
  // bits. A limit runs from 1 to 100, and before and after exclude each other.
  for (const char* query : {"?limit=0", "?limit=101", "?limit=1000000000", "?limit=-1",
                            "?limit=ten", "?limit=", "?limit=1.5", "?limit=%2B5", "?before=-1",
                            "?before=abc", "?before=", "?after=1e3", "?after=%205",
                            "?before=99999999999999999999", "?before=1&after=0"}) {
    auto answer = lounge.page(query);
    EXPECT_EQ(answer.status, 400) << query;
    EXPECT_EQ(answer.error(), "invalid_query") << query;
    EXPECT_FALSE(answer.body.value("message", "").empty()) << query;
  }

  // Each is answered like a room that does not exist, for reading, sending and marking read.
  struct Case {
    const char* what;
    Place where;
    const Account& who;
  } cases[] = {
      {"a voice room", lounge.hangout, lounge.alice},
      {"another channel's room", {lounge.general.channel, lounge.notes.room}, lounge.alice},
      {"an unknown room", {lounge.general.channel, "nowhere"}, lounge.alice},
      {"a channel the caller is not in", lounge.notes, lounge.bob},
      {"someone outside every channel", lounge.general, lounge.carol},
  };
  for (const auto& c : cases) {
    auto path = c.where.messages();
    for (const auto& answer :
         {api.call("GET", path, nullptr, c.who.token),
          api.call("POST", path, {{"text", "hi"}, {"nonce", "x"}}, c.who.token),
          api.call("PUT", c.where.read(), {{"seq", 1}}, c.who.token)}) {
      EXPECT_EQ(answer.status, 404) << c.what;
      EXPECT_EQ(answer.error(), "not_found") << c.what;
    }
  }
  // The refused POSTs stored nothing: general still has its one "hello", and notes has no message.
  EXPECT_EQ(lounge.seqs(), range(1, 1));
  EXPECT_EQ(lounge.seqs(lounge.notes), range(1, 0));
}

// A text that shows nothing is as empty as no text; controls no text needs are dropped, while
// the format characters of emoji sequences and of scripts stay.
TEST(RoomMessages, TextThatShowsNothingIsEmptyAndNeedlessControlsGo) {
  ApiHarness api(kNoSendLimit);
  Lounge lounge(api);
  const std::string empty = "Write something first: the message is empty.";
  // The text with controls gives its length because a plain literal would end at the NUL. It is 10
  // bytes, as U+009B takes two in UTF-8: a, NUL, b, BEL, c, two for U+009B, d, CR, LF. The line
  // feed stays and the carriage return goes, which leaves "abcd\n".
  struct Case {
    const char* what;
    std::string text;
    std::string stored;  // empty: refused as empty
  } cases[] = {
      {"zero-width space and joiners", "\u200b\u200c\u200d\u2060\ufeff", ""},
      {"bidi controls", "\u202e\u2066\u2069\u200f", ""},
      {"NUL", std::string(1, '\0'), ""},
      {"C1 controls and DEL", "\u0085\u009b\u007f", ""},
      {"C0 controls and spaces", "\u0001\u001b \r\n\t", ""},
      {"variation selector, tag, filler, blank Braille", "\ufe0f\U000E0041\u3164\u2800", ""},
      {"soft hyphen", "\u00ad", ""},
      {"text with controls", std::string("a\0b\u0007c\u009bd\r\n", 10), "abcd\n"},
      {"emoji with joiners", "\U0001F468\u200D\U0001F469\u200D\U0001F467",
       "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"Persian non-joiner", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",
       "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
      {"tab and line feed", "a\tb\nc", "a\tb\nc"},
  };
  // Each case needs a nonce of its own: a repeated one would be answered with the message stored
  // earlier, whatever the new text.
  int nonce = 0;
  for (const auto& c : cases) {
    auto answer =
        api.call("POST", lounge.general.messages(),
                 {{"text", c.text}, {"nonce", "n" + std::to_string(++nonce)}}, lounge.alice.token);
    if (c.stored.empty()) {
      EXPECT_EQ(answer.status, 400) << c.what;
      EXPECT_EQ(answer.error(), "invalid_message") << c.what;
      EXPECT_EQ(answer.body.value("message", ""), empty) << c.what;
    } else {
      EXPECT_EQ(answer.status, 200) << c.what << answer.body;
      EXPECT_EQ(answer.body["message"]["text"], c.stored) << c.what;
    }
  }
}

// A full disk is SQLite's SQLITE_FULL, as its page limit gives it: the sender is told to come
// back later, nothing is stored, and sends work again once there is room.
TEST(RoomMessages, AFullDiskAnswersUnavailableWithRetryAfter) {
  ApiHarness api(kNoSendLimit);
  Lounge lounge(api);
  auto limit_pages = [&](const char* pragma) {
    api.database.write([&](storage::Write& write) { write.db.exec(pragma); });
  };
  // 4000 characters is the longest text a send may have, so free space is used up in few sends.
  auto send = [&](const char* nonce) {
    return api.call("POST", lounge.general.messages(),
                    {{"text", std::string(4000, 'x')}, {"nonce", nonce}}, lounge.alice.token);
  };
  limit_pages("PRAGMA max_page_count = 1");  // it cannot shrink: the file may not grow
  // Free pages inside the file may take a send or two first.
  Answer full;
  size_t stored = 0;
  // Stops at the first refusal and leaves it in full. If all 20 sends went through, full would
  // hold a 200 and the check for 503 would fail.
  for (int i = 0; i < 20; ++i) {
    full = send(("full" + std::to_string(i)).c_str());
    if (full.status != 200) break;
    ++stored;
  }
  EXPECT_EQ(full.status, 503) << full.body;
  EXPECT_EQ(full.error(), "unavailable");
  EXPECT_EQ(full.header("Retry-After"), "30");
  // At most 20 messages were stored, fewer than the default page of 50, so this one page shows
  // them all and would also show a row left by the refused send.
  EXPECT_EQ(api.call("GET", lounge.general.messages(), nullptr, lounge.alice.token)
                .body["messages"]
                .size(),
            stored);

  limit_pages("PRAGMA max_page_count = 1073741823");
  EXPECT_EQ(send("room").status, 200);
}

TEST(RoomMessages, SendsAreCheckedAndStoredAsSent) {
  ApiHarness api(kNoSendLimit);
  Lounge lounge(api);
  // Each of these takes 4 bytes in UTF-8 and two UTF-16 units. That 4000 of them are accepted
  // shows that the limit counts code points, not the 16000 bytes or 8000 units.
  std::string emoji4000;
  for (int i = 0; i < 4000; ++i) emoji4000 += "\U0001F600";
  // White space around a text does not count towards the limit: the third case has 4002 code
  // points and passes, while 4001 emoji do not. Text of nothing but white space is empty, the
  // no-break space U+00A0 and the ideographic space U+3000 included. A nonce has 1 to 64
  // characters, with neither spaces nor letters outside ASCII.
  struct Case {
    nlohmann::json body;
    int status;
    const char* error;  // empty: stored
  } cases[] = {
      {{{"text", "  hello  "}, {"nonce", "a"}}, 200, ""},
      {{{"text", emoji4000}, {"nonce", "b"}}, 200, ""},
      {{{"text", " " + emoji4000 + "\n"}, {"nonce", "c"}}, 200, ""},
      {{{"text", emoji4000 + "\U0001F600"}, {"nonce", "d"}}, 400, "invalid_message"},
      {{{"text", ""}, {"nonce", "e"}}, 400, "invalid_message"},
      {{{"text", " \t\n\u00a0\u3000"}, {"nonce", "f"}}, 400, "invalid_message"},
      {{{"text", "hi"}, {"nonce", std::string(64, 'n')}}, 200, ""},
      {{{"text", "hi"}, {"nonce", std::string(65, 'n')}}, 400, "invalid_body"},
      {{{"text", "hi"}, {"nonce", ""}}, 400, "invalid_body"},
      {{{"text", "hi"}, {"nonce", "has space"}}, 400, "invalid_body"},
      {{{"text", "hi"}, {"nonce", "caf\u00e9"}}, 400, "invalid_body"},
      {{{"text", "hi"}}, 400, "invalid_body"},
      {{{"text", 5}, {"nonce", "g"}}, 400, "invalid_body"},
      {{{"text", "hi"}, {"nonce", 5}}, 400, "invalid_body"},
  };
  std::vector<std::string> stored;
  for (const auto& c : cases) {
    auto answer = api.call("POST", lounge.general.messages(), c.body, lounge.alice.token);
    // The dump is cut to 80 bytes because some bodies hold 16000 bytes of emoji.
    EXPECT_EQ(answer.status, c.status) << c.body.dump().substr(0, 80);
    EXPECT_EQ(answer.error(), c.error) << c.body.dump().substr(0, 80);
    if (c.status == 200) {
      // The text comes back with its outer spaces, "  hello  " as sent: trimming serves the checks
      // and does not change what is stored.
      EXPECT_EQ(answer.body["message"]["text"], c.body["text"]);
      EXPECT_EQ(answer.body["message"]["nonce"], c.body["nonce"]);
      stored.push_back(c.body["text"]);
    }
  }
  auto sentence = api.call("POST", lounge.general.messages(),
                           {{"text", emoji4000 + "!"}, {"nonce", "h"}}, lounge.alice.token);
  // "message" is an object when a send succeeds but a sentence when it is refused. Here it must
  // name the actual length, 4000 emoji and one "!".
  EXPECT_NE(sentence.body["message"].get<std::string>().find("4001"), std::string::npos);

  // Bytes that are no text: the sender learns it is the message, not the JSON.
  struct Raw {
    std::string body;
    int status;
    std::string text;  // stored, when 200
  } raws[] = {
      {"{\"text\": \"caf\xff\", \"nonce\": \"r1\"}", 400, ""},
      {"{\"text\": \"\xed\xa0\x80\", \"nonce\": \"r2\"}", 400, ""},  // a surrogate in UTF-8
      {R"({"text": "half \ud83d", "nonce": "r3"})", 400, ""},
      {R"({"text": "\ude00 half", "nonce": "r4"})", 400, ""},
      {R"({"text": "\ud83d\u0041", "nonce": "r5"})", 400, ""},
      {R"({"text": "whole \ud83d\ude00", "nonce": "r6"})", 200, "whole \U0001F600"},
      {R"({"text": "a backslash \\ud83d", "nonce": "r7"})", 200, "a backslash \\ud83d"},
  };
  for (const auto& raw : raws) {
    auto answer = api.call_raw("POST", lounge.general.messages(), raw.body, lounge.alice.token);
    EXPECT_EQ(answer.status, raw.status) << raw.body;
    if (raw.status == 200) {
      EXPECT_EQ(answer.body["message"]["text"], raw.text) << raw.body;
      stored.push_back(raw.text);
    } else {
      EXPECT_EQ(answer.error(), "invalid_message") << raw.body;
    }
  }

  // Refused sends left nothing behind: the stored ones are numbered 1, 2, 3 … in order.
  auto page = lounge.page("?after=0&limit=100").body["messages"];
  // Six texts were accepted, four from cases and two from raws, so the seqs must run from 1 to 6
  // although refusals came between them.
  ASSERT_EQ(page.size(), stored.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(page[i]["seq"], i + 1);
    EXPECT_EQ(page[i]["text"], stored[i]);
  }
}

TEST(RoomMessages, ASecondSendOfANonceAnswersTheStoredMessageAndPublishesNothing) {
  ApiHarness api;
  Lounge lounge(api);
  // Listens only after the lounge is built, so the frames hold nothing from bob's joining and the
  // exact list below can be compared.
  auto bob_frames = api.listen(lounge.bob.id);
  auto first = lounge.send(lounge.alice, "hello", "nonce-1");
  ASSERT_EQ(first.status, 200);
  auto again = lounge.send(lounge.alice, "hello, edited", "nonce-1");
  ASSERT_EQ(again.status, 200);
  // The second text differs on purpose: the stored "hello" comes back, so a resend cannot edit a
  // message.
  EXPECT_EQ(again.body["message"], first.body["message"]);
  EXPECT_EQ(bob_frames->types(), std::vector<std::string>{"message.created"});

  // The nonce is the author's in one room: another author or room makes a new message.
  auto other_author = lounge.send(lounge.bob, "hello", "nonce-1");
  auto other_room = lounge.send(lounge.alice, "hello", "nonce-1", lounge.random);
  // Seqs are counted per room: bob's message is the second in general, alice's the first in
  // random.
  EXPECT_EQ(other_author.body["message"]["seq"], 2);
  EXPECT_EQ(other_room.body["message"]["seq"], 1);
  EXPECT_NE(other_author.body["message"]["id"], first.body["message"]["id"]);
  EXPECT_EQ(lounge.seqs(), range(1, 2));
}

TEST(RoomMessages, MessageCreatedReachesTheChannelsMembersOnly) {
  ApiHarness api;
  Lounge lounge(api);
  auto alice = api.listen(lounge.alice.id);
  auto bob = api.listen(lounge.bob.id);
  auto carol = api.listen(lounge.carol.id);
  auto sent = lounge.send(lounge.bob, "hi all", "n1");
  ASSERT_EQ(sent.status, 200);
  for (const auto& member : {alice, bob}) {
    ASSERT_EQ(member->frames().size(), 1u);
    auto frame = member->frames()[0];
    EXPECT_EQ(frame["type"], "message.created");
    EXPECT_EQ(frame["data"]["channelId"], lounge.general.channel);
    EXPECT_EQ(frame["data"]["roomId"], lounge.general.room);
    // Compares the whole object, so the frame carries the nonce too, which a page leaves out.
    EXPECT_EQ(frame["data"]["message"], sent.body["message"]);
  }
  EXPECT_TRUE(carol->frames().empty());
  // No room.read for the author's own message, though it counts as read.
  ASSERT_EQ(lounge.send(lounge.alice, "annex only", "n2", lounge.notes).status, 200);
  // Bob is not in the annex, so he still has the one frame from before.
  EXPECT_EQ(bob->frames().size(), 1u);
  EXPECT_EQ(alice->types(), (std::vector<std::string>{"message.created", "message.created"}));
}

TEST(RoomMessages, ConcurrentSendersGetSeqsWithoutHoles) {
  ApiHarness api(kNoSendLimit);
  Lounge lounge(api);
  constexpr int kSenders = 20;
  constexpr int kEach = 10;
  std::vector<Account> senders;
  for (int i = 0; i < kSenders; ++i) {
    senders.push_back(api.register_account());
    lounge.join(lounge.general.channel, senders.back());
  }
  auto frames = api.listen(lounge.bob.id);
  std::vector<std::thread> threads;
  threads.reserve(kSenders);
  // One list per sender, all made before the threads start, so each thread appends to its own
  // without a lock.
  std::vector<std::vector<int64_t>> seqs(kSenders);
  for (int i = 0; i < kSenders; ++i)
    threads.emplace_back([&, i] {
      for (int n = 0; n < kEach; ++n) {
        // The nonces n0 to n9 are the same for each sender. They do not collide, because a nonce
        // counts per author.
        auto answer = lounge.send(senders[i], std::to_string(i) + "/" + std::to_string(n),
                                  "n" + std::to_string(n));
        // A refused send is noted as 0, which is outside 1 to 200 and so fails the comparison
        // after the threads have ended.
        seqs[i].push_back(answer.status == 200 ? answer.body["message"]["seq"].get<int64_t>() : 0);
      }
    });
  for (auto& thread : threads) thread.join();

  std::set<int64_t> all;
  for (const auto& own : seqs) {
    EXPECT_TRUE(std::is_sorted(own.begin(), own.end()));  // each sender's in the order sent
    all.insert(own.begin(), own.end());
  }
  // The set drops duplicates, so a seq given out twice would show here as a missing number, just
  // as a hole would.
  EXPECT_EQ(std::vector<int64_t>(all.begin(), all.end()), range(1, kSenders * kEach));
  auto stored = lounge.seqs();
  // seqs() stops at 100, so the second half of the 200 messages needs a page of its own.
  auto rest = lounge.page("?after=100&limit=100").body["messages"];
  for (const auto& message : rest) stored.push_back(message["seq"]);
  EXPECT_EQ(stored, range(1, kSenders * kEach));
  // Events go out in commit order, which is seq order.
  std::vector<int64_t> published;
  for (const auto& frame : frames->frames()) published.push_back(frame["data"]["message"]["seq"]);
  EXPECT_EQ(published, range(1, kSenders * kEach));
  EXPECT_EQ(lounge.unread(lounge.bob), (nlohmann::json{{{"channelId", lounge.general.channel},
                                                        {"roomId", lounge.general.room},
                                                        {"readSeq", 0},
                                                        {"lastSeq", kSenders * kEach}}}));
}

TEST(ReadPositions, AreOnlyRaisedAndCappedAtTheNewestMessage) {
  ApiHarness api;
  Lounge lounge(api);
  for (int i = 1; i <= 5; ++i)
    ASSERT_EQ(lounge.send(lounge.alice, "m", "n" + std::to_string(i)).status, 200);
  auto bob = api.listen(lounge.bob.id);
  auto alice = api.listen(lounge.alice.id);
  // The cases build on each other, each starting at the position the one before left. The new
  // position is the larger of the old one and the seq asked for, the latter capped at 5: after 2,
  // a 1 changes nothing, and 99 gives 5. A room.read goes out only when the position moves, and it
  // carries the capped value.
  struct Case {
    nlohmann::json seq;
    int64_t read_seq;   // bob's position afterwards
    int64_t published;  // the room.read it published, 0 for none
  } cases[] = {
      {0, 0, 0},
      {2, 2, 2},
      {1, 2, 0},
      {2, 2, 0},
      {99, 5, 5},
      {5, 5, 0},
      {std::numeric_limits<int64_t>::max(), 5, 0},
  };
  for (const auto& c : cases) {
    bob->clear();
    auto answer = lounge.mark_read(lounge.bob, c.seq);
    EXPECT_EQ(answer.status, 204) << c.seq;
    auto unread = lounge.unread(lounge.bob);
    // A room read to its end is not listed, so an empty list means that bob stands at 5, the
    // newest message.
    EXPECT_EQ(unread.empty() ? 5 : unread[0]["readSeq"].get<int64_t>(), c.read_seq) << c.seq;
    if (c.published == 0) {
      EXPECT_TRUE(bob->frames().empty()) << c.seq;
    } else {
      EXPECT_EQ(bob->frames(),
                (std::vector<nlohmann::json>{
                    {{"type", "room.read"},
                     {"data", {{"roomId", lounge.general.room}, {"seq", c.published}}}}}))
          << c.seq;
    }
  }
  EXPECT_TRUE(alice->frames().empty());  // another reader's position is nobody else's news

  // None of these is a whole number from 0 to the largest int64_t. That largest value itself is
  // valid, as the last case above shows, while the largest uint64_t is refused rather than wrapped
  // to a negative number.
  for (const auto& bad : {nlohmann::json{{"seq", -1}}, nlohmann::json{{"seq", "3"}},
                          nlohmann::json{{"seq", 2.5}}, nlohmann::json{{"seq", 1e30}},
                          nlohmann::json{{"seq", std::numeric_limits<uint64_t>::max()}},
                          nlohmann::json{{"seq", nullptr}}, nlohmann::json::object()}) {
    auto answer = api.call("PUT", lounge.general.read(), bad, lounge.bob.token);
    EXPECT_EQ(answer.status, 400) << bad;
    EXPECT_EQ(answer.error(), "invalid_body") << bad;
  }
}

TEST(Unread, ListsTextRoomsAboveTheReadersPosition) {
  ApiHarness api;
  Lounge lounge(api);
  auto unread_of = [](const Place& where, int64_t read, int64_t last) {
    return nlohmann::json{
        {"channelId", where.channel}, {"roomId", where.room}, {"readSeq", read}, {"lastSeq", last}};
  };
  EXPECT_EQ(lounge.unread(lounge.bob), nlohmann::json::array());
  for (const char* nonce : {"1", "2", "3"})
    ASSERT_EQ(lounge.send(lounge.alice, "g", nonce).status, 200);
  ASSERT_EQ(lounge.send(lounge.alice, "r", "1", lounge.random).status, 200);
  ASSERT_EQ(lounge.send(lounge.alice, "n", "1", lounge.notes).status, 200);

  // By room position; another channel's rooms are not bob's; the author read their own.
  EXPECT_EQ(lounge.unread(lounge.bob),
            (nlohmann::json{unread_of(lounge.general, 0, 3), unread_of(lounge.random, 0, 1)}));
  EXPECT_EQ(lounge.unread(lounge.alice), nlohmann::json::array());

  ASSERT_EQ(lounge.mark_read(lounge.bob, 3).status, 204);
  ASSERT_EQ(lounge.send(lounge.bob, "b", "1", lounge.random).status, 200);
  // Bob never marked random as read. Sending message 2 there raised his position past alice's
  // message 1 as well, so both of his rooms are read.
  EXPECT_EQ(lounge.unread(lounge.bob), nlohmann::json::array());
  // Alice stands at 1 in random, her own message, and bob's message 2 is above it.
  EXPECT_EQ(lounge.unread(lounge.alice), (nlohmann::json{unread_of(lounge.random, 1, 2)}));

  // What a channel held before someone joined counts as read for them.
  lounge.join(lounge.general.channel, lounge.carol);
  EXPECT_EQ(lounge.unread(lounge.carol), nlohmann::json::array());
  ASSERT_EQ(lounge.send(lounge.alice, "g", "4").status, 200);
  // Carol's position was set to 3, the newest seq when she joined, so only message 4 is unread.
  EXPECT_EQ(lounge.unread(lounge.carol), (nlohmann::json{unread_of(lounge.general, 3, 4)}));

  // A channel left is out of the list, whatever comes after.
  ASSERT_EQ(
      api.call("DELETE", "/api/channels/" + lounge.general.channel + "/members/" + lounge.carol.id,
               nullptr, lounge.carol.token)
          .status,
      204);
  ASSERT_EQ(lounge.send(lounge.alice, "g", "5").status, 200);
  EXPECT_EQ(lounge.unread(lounge.carol), nlohmann::json::array());
}

TEST(RoomMessages, SendsPerUserAndRoomAreRateLimited) {
  ApiHarness api({{"message-send", {3, 10}}});
  Lounge lounge(api);
  for (const char* nonce : {"1", "2", "3"})
    ASSERT_EQ(lounge.send(lounge.alice, "m", nonce).status, 200);
  auto refused = lounge.send(lounge.alice, "m", "4");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.error(), "rate_limited");
  // std::stoi throws if the header is missing or not a number, which fails the test too. The wait
  // is in whole seconds, at least 1 and at most the window of 10.
  auto wait = std::stoi(refused.header("Retry-After"));
  EXPECT_GE(wait, 1);
  EXPECT_LE(wait, 10);
  EXPECT_EQ(lounge.seqs(), range(1, 3));

  // Another room, or another sender, has a count of its own.
  EXPECT_EQ(lounge.send(lounge.alice, "m", "4", lounge.random).status, 200);
  EXPECT_EQ(lounge.send(lounge.bob, "m", "4").status, 200);
  api.pass(std::chrono::seconds(10));
  // Nonce "4" is still free for alice in this room, since her refused send stored nothing, so this
  // makes a new message.
  EXPECT_EQ(lounge.send(lounge.alice, "m", "4").status, 200);
  // Alice's first three, then bob's as 4 and alice's as 5; her message to random has a seq in that
  // room instead.
  EXPECT_EQ(lounge.seqs(), range(1, 5));
}

}  // namespace
}  // namespace quib::testing

// Presence: online while a socket is open and for the grace after the last one closes, announced
// once per change; its scheduler; GET /api/presence through the API in-process.
#include "realtime/presence.hpp"

#include <gtest/gtest.h>

#include <condition_variable>

#include "api_harness.hpp"
#include "auth/crypto.hpp"
#include "storage/rows.hpp"

namespace quib::testing {
namespace {

using std::chrono::milliseconds;

// The tests compare whole vectors of these, which needs the equality operator. The stream operator
// below lets a failed comparison print names and states instead of raw bytes.
struct Announcement {
  std::string user_id;
  bool online;
  bool operator==(const Announcement&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Announcement& announcement) {
  return out << announcement.user_id << (announcement.online ? " online" : " offline");
}

// Presence on a scheduler that runs when the test moves its clock.
struct Watched {
  std::chrono::steady_clock::time_point now{};
  // Must stay above presence. Members are initialised in the order they are declared, and building
  // presence calls scheduler(), which sets this pointer; declared later, it would be reset to null
  // afterwards.
  ManualScheduler* timers = nullptr;
  std::vector<Announcement> announced;
  // The callback captures this, so a Watched has to stay where it was built. The vector it fills
  // is declared earlier and therefore outlives presence.
  realtime::Presence presence{scheduler(), [this](const std::string& user, bool online) {
                                announced.push_back({user, online});
                              }};

  // Ownership goes to presence, and timers keeps a plain pointer to the same object, good for as
  // long as presence holds it. The scheduler reads the time from now through the lambda.
  std::unique_ptr<realtime::Scheduler> scheduler() {
    auto made = std::make_unique<ManualScheduler>([this] { return now; });
    timers = made.get();
    return made;
  }
  // The clock moves before the jobs run, so a job due exactly at the new time is included.
  void pass(milliseconds time) {
    now += time;
    timers->run_due();
  }
};

// Each case plays its steps on a fresh Watched, then compares the whole list of announcements and
// Ada's final state. The grace is 10 seconds: after 9'999 ms she is still online, after 10'000 ms
// she is not.
TEST(Presence, ChangesAreAnnouncedOnceAndOnlyAfterTheGrace) {
  enum Kind { open, close, wait };
  struct Step {
    Kind kind;
    const char* user;
    milliseconds time{0};  // for wait
  };
  // Three cases need care. In the second grace, Ada closes at 0 s and again at 5 s; at 14 s the
  // first end, 10 s, has passed, but the second, 15 s, has not. A close without an open must not
  // take the count below zero, or the next open would not bring her online. With two people, the
  // ends at 10 s and 14 s fall in one wait and must still be announced in that order.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<Announcement> announced;
    bool ada_online;
  } cases[] = {
      {"connect", {{open, "ada"}}, {{"ada", true}}, true},
      {"two sockets, one closes",
       {{open, "ada"}, {open, "ada"}, {close, "ada"}, {wait, "", milliseconds(60'000)}},
       {{"ada", true}},
       true},
      {"both close: offline at the end of the grace, not before",
       {{open, "ada"},
        {open, "ada"},
        {close, "ada"},
        {close, "ada"},
        {wait, "", milliseconds(9'999)}},
       {{"ada", true}},
       true},
      {"both close, the grace ends",
       {{open, "ada"}, {close, "ada"}, {wait, "", milliseconds(10'000)}},
       {{"ada", true}, {"ada", false}},
       false},
      {"a reconnect within the grace changes nothing",
       {{open, "ada"},
        {close, "ada"},
        {wait, "", milliseconds(9'000)},
        {open, "ada"},
        {wait, "", milliseconds(60'000)}},
       {{"ada", true}},
       true},
      {"a second grace does not end with the first",
       {{open, "ada"},
        {close, "ada"},
        {wait, "", milliseconds(5'000)},
        {open, "ada"},
        {close, "ada"},
        {wait, "", milliseconds(9'000)}},
       {{"ada", true}},
       true},
      {"back after the grace",
       {{open, "ada"}, {close, "ada"}, {wait, "", milliseconds(10'000)}, {open, "ada"}},
       {{"ada", true}, {"ada", false}, {"ada", true}},
       true},
      {"a close without an open counts nothing",
       {{close, "ada"}, {open, "ada"}, {close, "ada"}, {wait, "", milliseconds(10'000)}},
       {{"ada", true}, {"ada", false}},
       false},
      {"people apart, in the order of their changes",
       {{open, "ada"},
        {open, "bob"},
        {close, "ada"},
        {wait, "", milliseconds(4'000)},
        {close, "bob"},
        {wait, "", milliseconds(10'000)}},
       {{"ada", true}, {"bob", true}, {"ada", false}, {"bob", false}},
       false},
  };
  for (const auto& c : cases) {
    Watched watched;
    for (const auto& step : c.steps) {
      if (step.kind == open) watched.presence.opened(step.user);
      if (step.kind == close) watched.presence.closed(step.user);
      // Opens and closes pass zero time, which still runs what is due at once. Without this call
      // the online announcement would wait for a later step.
      watched.pass(step.time);
    }
    EXPECT_EQ(watched.announced, c.announced) << c.name;
    EXPECT_EQ(watched.presence.online("ada"), c.ada_online) << c.name;
  }
}

TEST(Presence, OpeningAndClosingOnlyScheduleTheAnnouncement) {
  Watched watched;
  watched.presence.opened("ada");
  EXPECT_TRUE(watched.presence.online("ada"));
  EXPECT_TRUE(watched.announced.empty()) << "the socket's thread never announces";
  // The state changed as soon as the socket opened, but the callback runs only when the scheduler
  // does. Passing no time is enough, since the job is due immediately.
  watched.pass(milliseconds(0));
  EXPECT_EQ(watched.announced, (std::vector<Announcement>{{"ada", true}}));
  EXPECT_EQ(watched.presence.online_among({"bob", "ada", "cy"}), std::vector<std::string>{"ada"});
}

TEST(SchedulerThread, RunsJobsInTheOrderTheyFallDueAndDropsTheRestAtItsEnd) {
  std::mutex mutex;
  std::condition_variable ran;
  std::vector<std::string> order;
  // The name is captured by copy because the job runs after note has returned and its argument is
  // gone. The mutex, condition and list are captured by reference and are declared outside the
  // scheduler's scope, so they outlive it.
  auto note = [&](const std::string& name) {
    return [&, name] {
      std::lock_guard lock(mutex);
      order.push_back(name);
      ran.notify_all();
    };
  };
  bool late_ran = false;
  {
    realtime::SchedulerThread scheduler;
    scheduler.after(milliseconds(40), note("third"));
    // Scheduled after the 40 ms job but due before it. The next job has the same delay, so those
    // two must run in the order they were given.
    scheduler.after(milliseconds(0), note("first"));
    scheduler.after(milliseconds(0), note("second"));
    scheduler.after(std::chrono::hours(1), [&] { late_ran = true; });
    std::unique_lock lock(mutex);
    // The predicate covers jobs that ran before the wait began, whose notification would otherwise
    // be missed. At the end of the block the lock is released first, as it was declared last, and
    // then the scheduler is destroyed with the one-hour job still pending.
    ASSERT_TRUE(ran.wait_for(lock, std::chrono::seconds(5), [&] { return order.size() == 3; }));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_FALSE(late_ran);
}

// Ada and Bob share a channel; Cy shares none with them.
class PresenceApi : public ::testing::Test {
 protected:
  ApiHarness api;
  Account ada = api.register_account();
  Account bob = api.register_account();
  Account cy = api.register_account();

  void SetUp() override {
    // The channel and both memberships are written straight to the database, so no API call for
    // them can add events to what the tests listen for.
    api.database.write([&](storage::Write& write) {
      write.db.prepare("INSERT INTO channels (id, name, created_at) VALUES ('c', 'Lounge', 0)")
          .run();
      storage::rows::add_member(write.db, "c", ada.id, storage::Role::admin, 0);
      storage::rows::add_member(write.db, "c", bob.id, storage::Role::member, 0);
    });
  }
  // Returns the array of user ids the caller is shown as online; the query is appended to the path
  // as it is.
  nlohmann::json online(const Account& caller, const std::string& query = "") {
    return api.call("GET", "/api/presence" + query, nullptr, caller.token).body["online"];
  }
};

TEST_F(PresenceApi, OnlyTheWatchersHearOfAChangeAndOnlyOnce) {
  auto to_ada = api.listen(ada.id);
  auto to_bob = api.listen(bob.id);
  auto to_cy = api.listen(cy.id);
  // Two opens and two closes make only two changes: the first open brings Ada online, and the end
  // of the grace after the last close takes her offline.
  api.socket_opened(ada.id);
  api.socket_opened(ada.id);
  api.socket_closed(ada.id);
  api.socket_closed(ada.id);
  api.pass(std::chrono::seconds(10));
  // Stops the test on a mismatch, since the next lines index the first two frames.
  ASSERT_EQ(to_bob->types(), (std::vector<std::string>{"presence.updated", "presence.updated"}));
  EXPECT_EQ(to_bob->frames()[0]["data"], (nlohmann::json{{"userId", ada.id}, {"online", true}}));
  EXPECT_EQ(to_bob->frames()[1]["data"], (nlohmann::json{{"userId", ada.id}, {"online", false}}));
  // Ada isn't told of her own change, and Cy shares no channel with her.
  EXPECT_TRUE(to_ada->frames().empty());
  EXPECT_TRUE(to_cy->frames().empty());
}

TEST_F(PresenceApi, APersonReadsAsOnlineOnlyToThoseWhoMaySeeIt) {
  api.socket_opened(ada.id);
  api.socket_opened(cy.id);
  // Bob never opens a socket, yet he is listed to himself, and ahead of Ada; the order matters
  // because JSON arrays compare element by element. A single id in braces is an array of one, not
  // a string.
  struct Case {
    const Account* caller;
    std::string query;
    nlohmann::json online;
  } cases[] = {
      {&bob, "", {bob.id, ada.id}},
      {&cy, "", {cy.id}},
      {&ada, "", {ada.id}},  // Bob has no socket open
      {&bob, "?user=" + ada.id, {ada.id}},
      {&bob, "?user=" + bob.id, {bob.id}},                // the caller, to themselves
      {&bob, "?user=" + cy.id, nlohmann::json::array()},  // a stranger reads as offline
      {&cy, "?user=" + ada.id, nlohmann::json::array()},
      {&bob, "?user=nobody", nlohmann::json::array()},
      {&bob, "?user=", nlohmann::json::array()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(online(*c.caller, c.query), c.online) << c.caller->username << c.query;
  // The API keeps the same 10-second grace: at 9'999 ms Bob still sees Ada, and one millisecond
  // later only himself.
  api.socket_closed(ada.id);
  api.pass(std::chrono::milliseconds(9'999));
  EXPECT_EQ(online(bob, "?user=" + ada.id), nlohmann::json{ada.id}) << "within the grace";
  api.pass(std::chrono::milliseconds(1));
  EXPECT_EQ(online(bob), nlohmann::json{bob.id});
  // Without a token the request is refused.
  EXPECT_EQ(api.call("GET", "/api/presence").status, 401);
}

}  // namespace
}  // namespace quib::testing

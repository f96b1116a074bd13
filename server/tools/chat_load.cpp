// quib-chat-load: measures channels and messages on loopback (bench/message-*.sh).
//   seed-accounts accounts with a session each, straight into a stopped service's database
//   fanout        one message to every member socket of a large channel, beside an IRC server
//   prepare-reads accounts, channels and rooms for the read bench, through the API; prints ids
//   seed-reads    bulk-inserts their messages into the stopped service's database
//   reads         page reads in the large room and unread reads, over keep-alive HTTP
//   sends         sustained sends of many senders, each delivery checked
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "arrivals.hpp"
#include "client.hpp"
#include "irc_client.hpp"
#include "seed.hpp"

using namespace quib::tools;

namespace {

using Options = std::map<std::string, std::string>;

// An absent option gives the fallback; a value that does not start with a number makes std::stoi
// throw, which main() reports before it exits with 1.
int option(const Options& options, const std::string& name, int fallback) {
  auto found = options.find(name);
  return found == options.end() ? fallback : std::stoi(found->second);
}

// The overload without a fallback is for options a mode cannot do without: it throws, and main()
// prints which one is needed.
std::string option(const Options& options, const std::string& name) {
  auto found = options.find(name);
  if (found == options.end()) throw std::runtime_error("--" + name + " is needed");
  return found->second;
}

Target origin_option(const Options& options) {
  auto target = parse_origin(option(options, "origin"));
  if (!target) throw std::runtime_error("--origin needs http://HOST:PORT");
  return *target;
}

std::string goal(bool met) {
  return met ? "met" : "MISSED";
}

std::string messages_path(const ChannelRoom& room) {
  return "/api/channels/" + room.channel_id + "/rooms/" + room.room_id + "/messages";
}

// Posts `text` with a fresh nonce; the answer, and its status in `status`.
nlohmann::json send_message(Http& http, const Account& author, const ChannelRoom& room,
                            const std::string& text, int* status) {
  // Shared by all sending threads, hence atomic: each call gets a number of its own, so no two
  // messages of one run carry the same nonce.
  static std::atomic<long> nonces = 0;
  return http.request(bhttp::verb::post, messages_path(room),
                      {{"text", text}, {"nonce", "bench-" + std::to_string(++nonces)}},
                      author.token, status);
}

// ---- fan-out -------------------------------------------------------------------------------

// When each of `receivers` read each numbered message ("m" + number).
class Deliveries {
 public:
  // `count_` takes its size from `sent_`, which works because `sent_` is declared first and
  // members are initialised in the order of declaration.
  Deliveries(int receivers, int messages)
      : receivers_(receivers), sent_(static_cast<size_t>(messages)), count_(sent_.size(), 0) {}

  // Must come before the message leaves: arrived() subtracts this time, and until it is set the
  // slot holds the clock's epoch.
  void sending(size_t message) {
    std::lock_guard lock(mutex_);
    sent_[message] = Clock::now();
  }

  void arrived(const std::string& text, Clock::time_point read) {
    // Only the bench's own texts count: "m12" is message 12, and a text that does not begin with
    // "m" or has nothing after it is passed over.
    if (text.size() < 2 || text[0] != 'm') return;
    size_t message = std::stoul(text.substr(1));
    std::lock_guard lock(mutex_);
    if (message >= sent_.size()) return;
    // Each delivery adds a latency; the first one of a message also goes to `first_ms_` and the
    // one that completes it to `last_ms_`. With 3 receivers reading after 2, 3 and 7 ms, all three
    // are kept, 2 is the first and 7 the last.
    latencies_ms_.push_back(elapsed_ms(sent_[message], read));
    if (count_[message] == 0) first_ms_.push_back(elapsed_ms(sent_[message], read));
    // Equality, not >=, so that a delivery beyond the expected number adds no second "last" time.
    // Waiters are woken only here, since wait_delivered() has nothing to see before the count is
    // full.
    if (++count_[message] == receivers_) {
      last_ms_.push_back(elapsed_ms(sent_[message], read));
      changed_.notify_all();
    }
  }

  void ready() { bump(ready_); }
  void heard(Clock::time_point read) {
    std::lock_guard lock(mutex_);
    // Several threads report frames and may get the lock out of order, so an older read time must
    // not replace a newer one.
    last_frame_ = std::max(last_frame_, read);
  }

  // Waits until no frame came for `quiet` (the presence of everyone coming online has been
  // told to everyone), for at most `within`.
  void wait_quiet(std::chrono::milliseconds quiet, std::chrono::seconds within) {
    auto until = Clock::now() + within;
    for (;;) {
      // The time is copied under the lock and the sleep happens without it; holding it would stall
      // the handlers that report the very frames being waited for.
      Clock::time_point last;
      {
        std::lock_guard lock(mutex_);
        last = last_frame_;
      }
      auto now = Clock::now();
      if (now - last >= quiet || now >= until) return;
      // The earliest moment at which the silence could be long enough. A frame that comes
      // meanwhile moves `last_frame_`, and the loop then sleeps again from that one.
      std::this_thread::sleep_until(last + quiet);
    }
  }
  void failed() { bump(failed_); }

  // Whether `count` clients are ready within the time.
  bool wait_ready(int count, std::chrono::seconds within) {
    std::unique_lock lock(mutex_);
    // Failures count towards waking up, so that a client that cannot connect does not cost the
    // whole timeout. The result looks at the ready ones alone: 97 ready and 3 failed of 100 end
    // the wait at once with false.
    changed_.wait_for(lock, within, [&] { return ready_ + failed_ >= count; });
    return ready_ >= count;
  }

  // Whether every receiver read the message within the time.
  bool wait_delivered(size_t message, std::chrono::seconds within) {
    std::unique_lock lock(mutex_);
    // Takes in a message that was complete before the wait began: the condition is tested before
    // sleeping, so an early wake-up is not missed.
    return changed_.wait_for(lock, within, [&] { return count_[message] >= receivers_; });
  }

  int ready_count() {
    std::lock_guard lock(mutex_);
    return ready_;
  }
  int delivered(size_t message) {
    std::lock_guard lock(mutex_);
    return count_[message];
  }

  // Every delivery's p50 and p99, and per message the first and the last socket's; returns the
  // p99.
  double print(const char* name) {
    // The lock covers the percentiles too, because reader threads append to the same vectors.
    std::lock_guard lock(mutex_);
    double p99 = percentile(latencies_ms_, 0.99);
    std::printf(
        "  %-7s p50 %6.2f ms  p99 %6.2f ms   first socket p50 %6.2f ms   last socket p50 %6.2f "
        "ms, max %6.2f ms\n",
        name, percentile(latencies_ms_, 0.5), p99, percentile(first_ms_, 0.5),
        percentile(last_ms_, 0.5), percentile(last_ms_, 1.0));
    return p99;
  }

 private:
  // Takes the lock itself, so it must not be called with `mutex_` held: the mutex is not
  // recursive. The counter comes by reference and is touched only under the lock.
  void bump(int& counter) {
    std::lock_guard lock(mutex_);
    ++counter;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int receivers_;
  int ready_ = 0, failed_ = 0;
  std::vector<Clock::time_point> sent_;
  std::vector<int> count_;
  std::vector<double> latencies_ms_, first_ms_, last_ms_;
  Clock::time_point last_frame_;
};

// Readers of the receiving sockets, the same for both servers: enough that the measuring side
// is not what they wait for.
constexpr int kReaderThreads = 8;
constexpr int kOpeningAhead = 8;  // connections opened before the earlier ones are ready

// Sends one message and waits until it reached every receiver.
void send_one(Deliveries& deliveries, size_t message, const std::function<void()>& send) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // nothing else in flight
  // Stamped before the call, because a reader thread can see the message arrive while send() is
  // still waiting for its answer.
  deliveries.sending(message);
  send();
  if (!deliveries.wait_delivered(message, std::chrono::seconds(30)))
    throw std::runtime_error("message " + std::to_string(message) + " reached " +
                             std::to_string(deliveries.delivered(message)) + " receivers");
}

// The "id token" lines of seed-accounts.
std::vector<Account> read_accounts(const std::string& path) {
  // A file that cannot be opened gives an empty list, not an error; fanout() then refuses it for
  // having fewer than two accounts.
  std::vector<Account> accounts;
  std::ifstream file(path);
  Account account;
  while (file >> account.id >> account.token) accounts.push_back(account);
  return accounts;
}

// A channel of the service with every account in it, each holding one socket.
class QuibChannel {
 public:
  // Sets everything up before the first measured message: makes the channel, joins the accounts,
  // gets one ticket per account, opens the sockets and waits for the presence traffic to die down.
  // The first account is both the sender and one of the receivers. It needs at least one account,
  // since it reads accounts[0] unchecked; fanout() asks for two.
  QuibChannel(const Target& target, const std::vector<Account>& accounts, int messages)
      : deliveries(static_cast<int>(accounts.size()), messages),
        sender_(accounts[0]),
        http_(io_, target),
        room_(create_channel_with_room(http_, sender_, "Fan-out")) {
    auto started = Clock::now();
    int users = static_cast<int>(accounts.size());
    // The first account made the channel, so only the others are joined to it.
    join_channel(target, http_, sender_, room_.channel_id,
                 std::vector<Account>(accounts.begin() + 1, accounts.end()), 16);
    double joined_s = elapsed_ms(started) / 1000;
    // Sized in advance so that each parallel call writes a slot of its own and no lock is needed.
    std::vector<std::string> tickets(accounts.size());
    in_parallel(target, users, 8, [&](int index, Http& own) {
      tickets[static_cast<size_t>(index)] =
          realtime_ticket(own, accounts[static_cast<size_t>(index)]);
    });
    // Runs on the reader threads, so it touches shared state only through `deliveries`, which
    // locks. Every frame counts as traffic for wait_quiet(), whatever its type.
    auto on_frame = [this](const nlohmann::json& frame, Clock::time_point read) {
      auto type = frame.value("type", "");
      deliveries.heard(read);
      if (type == "ready") deliveries.ready();
      if (type == "message.created") deliveries.arrived(frame["data"]["message"]["text"], read);
    };
    for (const auto& ticket : tickets) {
      sockets_.push_back(
          std::make_shared<RealtimeSocket>(socket_io_, on_frame, [this] { deliveries.failed(); }));
      sockets_.back()->open(target, ticket);
    }
    // Started after the loop, when `sockets_` is complete and no longer changes.
    threads_ = std::make_unique<IoThreads>(socket_io_, kReaderThreads);
    // The sockets have 60 s to report "ready"; a single failure ends the set-up, because a message
    // could then never reach the full count.
    if (!deliveries.wait_ready(users, std::chrono::seconds(60)))
      throw std::runtime_error("only " + std::to_string(deliveries.ready_count()) + " of " +
                               std::to_string(users) + " sockets opened");
    double opened_s = elapsed_ms(started) / 1000;
    // Without this pause the frames that tell everyone who came online would compete with the
    // first messages and inflate their latencies.
    deliveries.wait_quiet(std::chrono::milliseconds(500), std::chrono::seconds(30));
    std::printf(
        "  (quib set-up: %d accounts in the channel by %.1f s, sockets open by %.1f s, their "
        "presence told by %.1f s)\n",
        users, joined_s, opened_s, elapsed_ms(started) / 1000);
  }

  void send(size_t message) {
    int status = 0;
    send_message(http_, sender_, room_, "m" + std::to_string(message), &status);
    // A refused message would never be delivered, so it fails here with its status and not after
    // the 30 s of send_one().
    if (status != 200) throw CallFailed("sending a message", status);
  }

  Deliveries deliveries;

 private:
  // The order of these members matters: `room_` is made by a request over `http_` in the name of
  // `sender_`, and `http_` needs `io_`, so each must be initialised before the next one uses it.
  Account sender_;
  asio::io_context io_;
  Http http_;
  ChannelRoom room_;
  asio::io_context socket_io_;
  std::vector<std::shared_ptr<RealtimeSocket>> sockets_;
  std::unique_ptr<IoThreads> threads_;  // last: its handlers use everything above
};

// `receivers` clients and one sender in one channel of the IRC server.
class IrcChannel {
 public:
  // Opens one client more than there are receivers: client 0 sends and, getting no echo, is not
  // counted in `deliveries`. All of them have to join, which is why the last wait is for receivers
  // + 1.
  IrcChannel(const Target& irc, int receivers, int messages)
      : deliveries(receivers, messages) {  // the server does not echo to the sender
    auto server = tcp::endpoint(asio::ip::make_address(irc.host),
                                static_cast<unsigned short>(std::stoi(irc.port)));
    // Client i is opened once i - kOpeningAhead clients are ready, so client 20 waits for 12. When
    // that fails the loop stops early, and the wait after it ends in the error that tells how many
    // joined.
    for (int i = 0; i <= receivers; ++i) {
      // A few at a time: ngircd listens with a backlog of 10, and the kernel resets what
      // overflows.
      if (i >= kOpeningAhead && !deliveries.wait_ready(i - kOpeningAhead, std::chrono::seconds(30)))
        break;
      IrcClient::Handlers handlers{
          .joined = [this] { deliveries.ready(); },
          .message = [this](const std::string& text,
                            Clock::time_point read) { deliveries.arrived(text, read); },
          .failed = [this] { deliveries.failed(); }};
      // The nicknames b0, b1 and so on differ because an IRC server allows each only once.
      clients_.push_back(
          std::make_shared<IrcClient>(io_, "b" + std::to_string(i), "#bench", std::move(handlers)));
      clients_.back()->open(server);
    }
    if (!deliveries.wait_ready(receivers + 1, std::chrono::seconds(60)))
      throw std::runtime_error("only " + std::to_string(deliveries.ready_count()) + " of " +
                               std::to_string(receivers + 1) + " IRC clients joined");
  }

  void send(size_t message) { clients_[0]->say("m" + std::to_string(message)); }

  Deliveries deliveries;

 private:
  asio::io_context io_;
  std::vector<std::shared_ptr<IrcClient>> clients_;
  // As a member initialiser this starts the threads before the constructor's body, which relies on
  // it: the loop there waits for clients to join while it is still opening others.
  IoThreads threads_{io_, kReaderThreads};  // last: its handlers use everything above
};

int fanout(const Options& options) {
  auto target = origin_option(options);
  auto accounts = read_accounts(option(options, "accounts"));
  // The users are the receivers on both sides, and 20 messages are sent through each server unless
  // --messages says otherwise.
  int users = static_cast<int>(accounts.size()), messages = option(options, "messages", 20);
  if (users < 2) throw std::runtime_error("--accounts names fewer than two accounts");
  // --irc is a bare HOST:PORT; the scheme is put in front only so that parse_origin() can split
  // it.
  auto irc = parse_origin("http://" + option(options, "irc"));
  if (!irc) throw std::runtime_error("--irc needs HOST:PORT");
  std::printf(
      "message fan-out: one message at a time to %d member sockets, %d messages through each "
      "server in turn\n",
      users, messages);
  // Both channels stay open for the whole run, so each server is measured while the other's
  // clients are connected but idle. Both get `users` deliveries per message: on the IRC side from
  // that many clients beside the sender, on the quib side with the sender's own socket among them.
  IrcChannel irc_channel(*irc, users, messages);
  QuibChannel quib_channel(target, accounts, messages);
  // In turn, so that a change in the machine's other load meets both alike.
  for (size_t message = 0; message < static_cast<size_t>(messages); ++message) {
    // Returns only when the message reached every receiver, so the two servers never have a
    // measured message under way at the same time.
    send_one(irc_channel.deliveries, message, [&] { irc_channel.send(message); });
    send_one(quib_channel.deliveries, message, [&] { quib_channel.send(message); });
  }
  double irc_p99 = irc_channel.deliveries.print("ngircd");
  double quib_p99 = quib_channel.deliveries.print("quib");
  std::printf("  goal: quib p99 <= 20 ms: %s; quib p99 at most half of ngircd's (%.2f ms): %s\n",
              goal(quib_p99 <= 20).c_str(), irc_p99 / 2, goal(quib_p99 <= irc_p99 / 2).c_str());
  // The goals are printed, not enforced: a missed one still exits with 0, and only an exception
  // makes the run fail.
  return 0;
}

// ---- page and unread reads ---------------------------------------------------------------

constexpr int kUnreadChannels = 100, kUnreadRooms = 20;

// Ids of the read bench's data, one "name value" a line, from prepare-reads to the later steps.
using Ids = std::map<std::string, std::string>;

Ids read_ids(const std::string& path) {
  // A name that occurs twice keeps its last value. A file that cannot be opened gives an empty
  // map, and the first id() call then fails with the name it looked for.
  Ids ids;
  std::ifstream file(path);
  std::string name, value;
  while (file >> name >> value) ids[name] = value;
  return ids;
}

std::string id(const Ids& ids, const std::string& name) {
  auto found = ids.find(name);
  if (found == ids.end()) throw std::runtime_error("the ids file has no " + name);
  return found->second;
}

// Uses two accounts so that the two measurements stay apart: the first owns the room with the long
// log, the second the many channels with unread rooms. Messages are not written here; that is left
// to seed().
int prepare_reads(const Options& options) {
  auto target = origin_option(options);
  auto accounts = register_accounts(target, "reader_", 2, 2);
  asio::io_context io;
  Http http(io, target);
  auto page = create_channel_with_room(http, accounts[0], "Long log");
  // The unread user is in the most channels one may be in, each with 20 text rooms.
  in_parallel(target, kUnreadChannels, 8, [&](int index, Http& own) {
    auto channel = create_channel_with_room(own, accounts[1], "Unread " + std::to_string(index));
    // Starts at 1 because the channel was created with one room already: 19 more make the 20 of
    // kUnreadRooms.
    for (int room = 1; room < kUnreadRooms; ++room) {
      int status = 0;
      own.request(bhttp::verb::post, "/api/channels/" + channel.channel_id + "/rooms",
                  {{"kind", "text"}, {"name", "room " + std::to_string(room)}}, accounts[1].token,
                  &status);
      if (status != 200) throw CallFailed("creating a room", status);
    }
  });
  // Standard output carries nothing but "name value" lines, as read_ids() splits its file into
  // such pairs.
  std::printf("page_token %s\npage_channel %s\npage_room %s\npage_author %s\n",
              accounts[0].token.c_str(), page.channel_id.c_str(), page.room_id.c_str(),
              accounts[0].id.c_str());
  std::printf("unread_token %s\nunread_user %s\n", accounts[1].token.c_str(),
              accounts[1].id.c_str());
  return 0;
}

int seed(const Options& options) {
  // The ids come from prepare_reads(), so that step has to run first; a missing name stops the run
  // before the database is touched.
  auto ids = read_ids(option(options, "ids"));
  ReadSeed seed{.page_room = id(ids, "page_room"),
                .page_author = id(ids, "page_author"),
                .page_messages = option(options, "messages", 1000000),
                .unread_user = id(ids, "unread_user"),
                .room_messages = 20};
  auto started = Clock::now();
  int unread = seed_reads(option(options, "database"), seed);
  // Progress goes to standard error, which keeps standard output to the two lines that reads()
  // needs.
  std::fprintf(stderr, "seeded %lld messages in one room and %d of %d rooms unread in %.1f s\n",
               static_cast<long long>(seed.page_messages), unread, kUnreadChannels * kUnreadRooms,
               elapsed_ms(started) / 1000);
  // reads() takes these numbers as the truth: the first as the position of the newest message, the
  // second as the exact number of rooms the unread answer must list.
  std::printf("page_messages %lld\nunread_rooms %d\n", static_cast<long long>(seed.page_messages),
              unread);
  return 0;
}

// Times `count` calls of `call`, one request on `http` each that checks its own answer, by the
// exchange alone: parsing and checking the answer is the client's cost, not the service's.
std::vector<double> timed(Http& http, int count, const std::function<void()>& call) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    // Has to make its request on this same `http`, or the time read on the next line would belong
    // to an earlier exchange.
    call();
    times.push_back(http.last_exchange_ms());
  }
  return times;
}

// The page must be `limit` consecutive messages ending at `last`.
void check_page(const nlohmann::json& page, int64_t last, int limit) {
  const auto& messages = page["messages"];
  // The size is checked first, so a short page fails at once. With `last` 1000 and `limit` 50 the
  // positions must then run from 951 to 1000 in ascending order.
  bool consecutive = messages.is_array() && messages.size() == static_cast<size_t>(limit);
  for (size_t i = 0; consecutive && i < messages.size(); ++i)
    consecutive = messages[i]["seq"] == last - limit + 1 + static_cast<int64_t>(i);
  if (!consecutive) throw std::runtime_error("a page does not hold the messages it should");
}

void print_times(const char* what, const std::vector<double>& times, double goal_ms) {
  double p99 = percentile(times, 0.99);
  std::printf("  %-26s p50 %6.2f ms   p99 %6.2f ms   (goal p99 <= %.0f ms: %s)\n", what,
              percentile(times, 0.5), p99, goal_ms, goal(p99 <= goal_ms).c_str());
}

int reads(const Options& options) {
  auto target = origin_option(options);
  auto ids = read_ids(option(options, "ids"));
  int count = option(options, "reads", 2000);
  // Serves as the newest position as well as the number of messages, so the checks below need
  // positions that run from 1 to `total` without gaps.
  int64_t total = std::stoll(id(ids, "page_messages"));
  size_t unread_rooms = std::stoul(id(ids, "unread_rooms"));
  ChannelRoom room{id(ids, "page_channel"), id(ids, "page_room")};
  std::string token = id(ids, "page_token"), unread_token = id(ids, "unread_token");
  constexpr int kLimit = 50;  // the client's page
  asio::io_context io;
  Http http(io, target);
  // A fixed seed, so that runs with the same options and build read the same positions and can be
  // compared.
  std::mt19937_64 random(7);
  // Reads one page and checks it against the position it should end at; a wrong status or a wrong
  // page throws, so no time of a bad answer is ever printed.
  auto page = [&](const std::string& query, int64_t last) {
    int status = 0;
    auto answer =
        http.request(bhttp::verb::get, messages_path(room) + query, nullptr, token, &status);
    if (status != 200) throw CallFailed("reading a page", status);
    check_page(answer, last, kLimit);
  };
  // These times are thrown away, so that the cost of the first requests does not show in the
  // percentiles.
  timed(http, 100, [&] { page("?limit=50", total); });  // warm up

  std::printf("page reads in a room of %lld messages, %d each, one keep-alive connection:\n",
              static_cast<long long>(total), count);
  print_times("newest page", timed(http, count, [&] { page("?limit=50", total); }), 5);
  print_times("before a random position",
              timed(http, count,
                    [&] {
                      // `before` itself is not part of the page, which ends at before - 1. The
                      // lowest value, 51, gives positions 1 to 50; anything lower could not fill a
                      // page.
                      int64_t before =
                          std::uniform_int_distribution<int64_t>(kLimit + 1, total)(random);
                      page("?limit=50&before=" + std::to_string(before), before - 1);
                    }),
              5);
  print_times("after a random position",
              timed(http, count,
                    [&] {
                      // `after` is left out of the page too: 0 gives positions 1 to 50, and total
                      // - 50 gives the last full page, which ends at `total`.
                      int64_t after =
                          std::uniform_int_distribution<int64_t>(0, total - kLimit)(random);
                      page("?limit=50&after=" + std::to_string(after), after + kLimit);
                    }),
              5);
  auto unread = timed(http, count, [&] {
    int status = 0;
    auto answer = http.request(bhttp::verb::get, "/api/unread", nullptr, unread_token, &status);
    if (status != 200) throw CallFailed("reading unread", status);
    // An answer that lists too few or too many rooms would make the timing meaningless, so the
    // count must match what was seeded.
    if (answer["rooms"].size() != unread_rooms)
      throw std::runtime_error("unread lists " + std::to_string(answer["rooms"].size()) +
                               " rooms, not " + std::to_string(unread_rooms));
  });
  std::printf("unread for a user in %d channels of %d text rooms (%zu unread):\n", kUnreadChannels,
              kUnreadRooms, unread_rooms);
  print_times("GET /api/unread", unread, 10);
  return 0;
}

// ---- sustained sends ------------------------------------------------------------------------

int sends(const Options& options) {
  auto target = origin_option(options);
  // Each sender is also a member with a socket of its own, so 50 senders mean 50 deliveries for
  // every accepted message.
  int senders = option(options, "senders", 50), seconds = option(options, "seconds", 20);
  auto accounts = register_accounts(target, "send_", senders, 16);
  asio::io_context io;
  Http http(io, target);
  auto room = create_channel_with_room(http, accounts[0], "Sends");
  join_channel(target, http, accounts[0], room.channel_id,
               std::vector<Account>(accounts.begin() + 1, accounts.end()), 16);

  Arrivals arrivals(accounts.size());
  // Used only to count sockets that are ready or failed; with 0 messages it has no latencies to
  // record.
  Deliveries opened(senders, 0);
  asio::io_context socket_io;
  std::vector<std::shared_ptr<RealtimeSocket>> sockets;
  for (size_t member = 0; member < accounts.size(); ++member) {
    // `member` is captured by value because it changes with the loop. The rest is captured by
    // reference and has to outlive the reader threads, which it does because `threads` is declared
    // after it and so destroyed first.
    auto on_frame = [&, member](const nlohmann::json& frame, Clock::time_point) {
      auto type = frame.value("type", "");
      if (type == "ready") opened.ready();
      // Recorded per socket, so that check() books what this one misses as skipped and not as
      // lost.
      if (type == "resync") arrivals.resynced(member);
      if (type == "message.created" && frame["data"]["roomId"] == room.room_id)
        arrivals.read(member, frame["data"]["message"]["seq"].get<int64_t>());
    };
    sockets.push_back(
        std::make_shared<RealtimeSocket>(socket_io, on_frame, [&] { opened.failed(); }));
    sockets.back()->open(target, realtime_ticket(http, accounts[member]));
  }
  // Tickets were fetched and sockets opened one after another above; frames are read from here on,
  // before the first message is sent.
  IoThreads threads(socket_io, kReaderThreads);
  if (!opened.wait_ready(senders, std::chrono::seconds(30)))
    throw std::runtime_error("not every member socket opened");

  std::mutex mutex;
  std::vector<int64_t> accepted;
  std::vector<double> send_ms;
  std::map<int, int> refused;  // status → count
  auto started = Clock::now(), until = started + std::chrono::seconds(seconds);
  // As many workers as senders, so that every account sends for the whole time, one message after
  // another, and none waits for a free worker.
  in_parallel(target, senders, senders, [&](int sender, Http& own) {
    int sent = 0;
    // `now` is both the test against the deadline and the start of this send's time. A send begun
    // just before `until` is still finished and counted.
    for (auto now = Clock::now(); now < until; now = Clock::now()) {
      int status = 0;
      auto answer =
          send_message(own, accounts[static_cast<size_t>(sender)], room,
                       "s" + std::to_string(sender) + "." + std::to_string(++sent), &status);
      // Taken after the answer is in: the lock covers only the bookkeeping, so the senders'
      // requests really overlap.
      std::lock_guard lock(mutex);
      if (status == 200) {
        accepted.push_back(answer["message"]["seq"].get<int64_t>());
        send_ms.push_back(elapsed_ms(now));
      } else {
        // A refusal does not stop the sender. It is counted by status, and its position is not
        // expected at any socket.
        ++refused[status];
      }
    }
  });
  // Measured, not taken from --seconds, since the last sends end after the deadline; the rate
  // below is divided by this.
  double spent_s = elapsed_ms(started) / 1000;
  // Every accepted message is due at every member, the sender included: 1000 messages and 50
  // members make 50000. The result is not needed, as check() finds what is missing; when sockets
  // skipped messages the wait may use up its 30 s.
  arrivals.wait_total(accepted.size() * accounts.size(), std::chrono::seconds(30));
  auto check = arrivals.check(accepted);

  std::printf("sustained sends: %d senders into one room of %d members for %.1f s\n", senders,
              senders, spent_s);
  std::printf("  %.0f messages/s accepted (%zu messages; send p50 %.2f ms, p99 %.2f ms)",
              static_cast<double>(accepted.size()) / spent_s, accepted.size(),
              percentile(send_ms, 0.5), percentile(send_ms, 0.99));
  for (auto [status, count] : refused) std::printf("; %d answered %d", count, status);
  std::printf(
      "\n  deliveries: %zu expected; %zu lost, %zu doubled or unsent; %zu of %d sockets "
      "fell behind and were told to resync (%zu deliveries skipped): %s\n",
      accepted.size() * accounts.size(), check.lost, check.extra, check.resynced, senders,
      check.skipped,
      !check.sound()       ? "LOST OR DOUBLED"
      : check.resynced > 0 ? "nothing lost, but not every socket kept up"
                           : "all arrived once");
  // Any loss, double delivery or refused send makes the exit status 1. Sockets that were told to
  // resync do not, as their gaps are counted as skipped.
  return check.sound() && refused.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: quib-chat-load seed-accounts|fanout|prepare-reads|seed-reads|reads|sends "
                 "--NAME VALUE ...\n");
    return 2;
  }
  Options options;
  // Options come in pairs. A last name without a value is dropped, and so is a pair whose name
  // lacks the "--"; a required option lost that way is reported when the mode asks for it.
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name.starts_with("--")) options[name.substr(2)] = argv[i + 1];
  }
  std::string mode = argv[1];
  try {
    // Done before any mode runs, because each socket takes a file descriptor and fanout() holds
    // those of both servers' clients at once.
    raise_open_files();
    if (mode == "fanout") return fanout(options);
    if (mode == "seed-accounts") {
      seed_accounts(option(options, "database"), option(options, "prefix"),
                    option(options, "count", 1000), std::cout);
      return 0;
    }
    if (mode == "prepare-reads") return prepare_reads(options);
    if (mode == "seed-reads") return seed(options);
    if (mode == "reads") return reads(options);
    if (mode == "sends") return sends(options);
    // A wrong call, here or with no mode at all, exits with 2; a run that failed exits with 1, so
    // a script can tell them apart.
    std::fprintf(stderr, "quib-chat-load: unknown mode %s\n", mode.c_str());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quib-chat-load: %s\n", error.what());
    return 1;
  }
}

// quib-chat-load: measures channels and messages on loopback (bench/message-*.sh).
//   fanout        one message to every member socket of a large channel, beside an IRC server
//   prepare-reads accounts, channels and rooms for the read bench, through the API; prints ids
//   seed-reads    bulk-inserts their messages into the stopped service's database
//   reads         page reads in the large room and unread reads, over keep-alive HTTP
//   sends         sustained sends of many senders, each delivery checked
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client.hpp"
#include "irc_client.hpp"

using namespace quib::tools;

namespace {

using Options = std::map<std::string, std::string>;

int option(const Options& options, const std::string& name, int fallback) {
  auto found = options.find(name);
  return found == options.end() ? fallback : std::stoi(found->second);
}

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

// Sends the message numbered `index` and reports whether it was accepted.
nlohmann::json send_message(Http& http, const Account& author, const ChannelRoom& room,
                            const std::string& text, int* status) {
  static std::atomic<long> nonces = 0;
  return http.request(bhttp::verb::post, messages_path(room),
                      {{"text", text}, {"nonce", "bench-" + std::to_string(++nonces)}},
                      author.token, status);
}

// ---- fan-out -------------------------------------------------------------------------------

// When each of `receivers` read each numbered message ("m" + number).
class Deliveries {
 public:
  Deliveries(int receivers, int messages)
      : receivers_(receivers), sent_(static_cast<size_t>(messages)), count_(sent_.size(), 0) {}

  void sending(size_t message) {
    std::lock_guard lock(mutex_);
    sent_[message] = Clock::now();
  }

  void arrived(const std::string& text, Clock::time_point read) {
    if (text.size() < 2 || text[0] != 'm') return;
    size_t message = std::stoul(text.substr(1));
    std::lock_guard lock(mutex_);
    if (message >= sent_.size()) return;
    latencies_ms_.push_back(elapsed_ms(sent_[message], read));
    if (++count_[message] == receivers_) {
      last_ms_.push_back(elapsed_ms(sent_[message], read));
      changed_.notify_all();
    }
  }

  void ready() { bump(ready_); }
  void failed() { bump(failed_); }

  // Whether `count` clients are ready within the time.
  bool wait_ready(int count, std::chrono::seconds within) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, within, [&] { return ready_ + failed_ >= count; });
    return ready_ >= count;
  }

  // Whether every receiver read the message within the time.
  bool wait_delivered(size_t message, std::chrono::seconds within) {
    std::unique_lock lock(mutex_);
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

  // "p50 A ms, p99 B ms, last socket p50 C ms, max D ms"; returns the p99.
  double print(const char* name) {
    std::lock_guard lock(mutex_);
    double p99 = percentile(latencies_ms_, 0.99);
    std::printf("  %-8s p50 %7.2f ms   p99 %7.2f ms   last socket: p50 %7.2f ms, max %7.2f ms\n",
                name, percentile(latencies_ms_, 0.5), p99, percentile(last_ms_, 0.5),
                percentile(last_ms_, 1.0));
    return p99;
  }

 private:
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
  std::vector<double> latencies_ms_, last_ms_;
};

constexpr int kOpeningAhead = 8;  // connections opened before the earlier ones are ready

// Sends the messages one after the other, each once the last reached every receiver.
void send_all(Deliveries& deliveries, int messages, const std::function<void(size_t)>& send) {
  for (size_t message = 0; message < static_cast<size_t>(messages); ++message) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // nothing else in flight
    deliveries.sending(message);
    send(message);
    if (!deliveries.wait_delivered(message, std::chrono::seconds(30)))
      throw std::runtime_error("message " + std::to_string(message) + " reached " +
                               std::to_string(deliveries.delivered(message)) + " receivers");
  }
}

double quib_fanout(const Target& target, int users, int messages) {
  auto accounts = register_accounts(target, "fan_", users, 16);
  asio::io_context io;
  Http http(io, target);
  auto room = create_channel_with_room(http, accounts[0], "Fan-out");
  join_channel(target, http, accounts[0], room.channel_id,
               std::vector<Account>(accounts.begin() + 1, accounts.end()), 16);

  Deliveries deliveries(users, messages);
  std::vector<std::string> tickets(accounts.size());
  in_parallel(target, users, 8, [&](int index, Http& own) {
    tickets[static_cast<size_t>(index)] = realtime_ticket(own, accounts[static_cast<size_t>(index)]);
  });
  asio::io_context socket_io;
  std::vector<std::shared_ptr<RealtimeSocket>> sockets;
  auto on_frame = [&](const nlohmann::json& frame, Clock::time_point read) {
    auto type = frame.value("type", "");
    if (type == "ready") deliveries.ready();
    if (type == "message.created") deliveries.arrived(frame["data"]["message"]["text"], read);
  };
  for (const auto& ticket : tickets) {
    sockets.push_back(
        std::make_shared<RealtimeSocket>(socket_io, on_frame, [&] { deliveries.failed(); }));
    sockets.back()->open(target, ticket);
  }
  IoThreads threads(socket_io, 4);
  if (!deliveries.wait_ready(users, std::chrono::seconds(60)))
    throw std::runtime_error("only " + std::to_string(deliveries.ready_count()) + " of " +
                             std::to_string(users) + " sockets opened");

  send_all(deliveries, messages, [&](size_t message) {
    int status = 0;
    send_message(http, accounts[0], room, "m" + std::to_string(message), &status);
    if (status != 200) throw CallFailed("sending a message", status);
  });
  return deliveries.print("quib");
}

// `receivers` clients and one sender in one channel of the IRC server.
double irc_fanout(const Target& irc, int receivers, int messages) {
  Deliveries deliveries(receivers, messages);  // the server does not echo to the sender
  asio::io_context io;
  std::vector<std::shared_ptr<IrcClient>> clients;
  auto server = tcp::endpoint(asio::ip::make_address(irc.host),
                              static_cast<unsigned short>(std::stoi(irc.port)));
  IoThreads threads(io, 4);
  for (int i = 0; i <= receivers; ++i) {
    // A few at a time: ngircd listens with a backlog of 10, and the kernel resets what overflows.
    if (i >= kOpeningAhead && !deliveries.wait_ready(i - kOpeningAhead, std::chrono::seconds(30)))
      break;
    IrcClient::Handlers handlers{
        .joined = [&] { deliveries.ready(); },
        .message = [&](const std::string& text, Clock::time_point read) {
          deliveries.arrived(text, read);
        },
        .failed = [&] { deliveries.failed(); }};
    clients.push_back(
        std::make_shared<IrcClient>(io, "b" + std::to_string(i), "#bench", std::move(handlers)));
    clients.back()->open(server);
  }
  if (!deliveries.wait_ready(receivers + 1, std::chrono::seconds(60)))
    throw std::runtime_error("only " + std::to_string(deliveries.ready_count()) + " of " +
                             std::to_string(receivers + 1) + " IRC clients joined");
  send_all(deliveries, messages,
           [&](size_t message) { clients[0]->say("m" + std::to_string(message)); });
  return deliveries.print("ngircd");
}

int fanout(const Options& options) {
  auto target = origin_option(options);
  int users = option(options, "users", 1000), messages = option(options, "messages", 20);
  std::printf("message fan-out: one message at a time to %d member sockets, %d messages\n", users,
              messages);
  std::optional<double> irc_p99;
  if (options.contains("irc")) {
    auto irc = parse_origin("http://" + option(options, "irc"));
    if (!irc) throw std::runtime_error("--irc needs HOST:PORT");
    irc_p99 = irc_fanout(*irc, users, messages);
  }
  double quib_p99 = quib_fanout(target, users, messages);
  std::printf("  goal: quib p99 <= 20 ms: %s", goal(quib_p99 <= 20).c_str());
  if (irc_p99)
    std::printf("; quib p99 at most half of ngircd's (%.2f ms): %s", *irc_p99 / 2,
                goal(quib_p99 <= *irc_p99 / 2).c_str());
  std::printf("\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: quib-chat-load fanout|prepare-reads|seed-reads|reads|sends "
                 "--NAME VALUE ...\n");
    return 2;
  }
  Options options;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name.starts_with("--")) options[name.substr(2)] = argv[i + 1];
  }
  std::string mode = argv[1];
  try {
    raise_open_files();
    if (mode == "fanout") return fanout(options);
    std::fprintf(stderr, "quib-chat-load: unknown mode %s\n", mode.c_str());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quib-chat-load: %s\n", error.what());
    return 1;
  }
}

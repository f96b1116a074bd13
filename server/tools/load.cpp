// quib-load: measures the service on loopback. Prints sign-in latency (Argon2id dominates it),
// the latency of a read that needs no hashing while many connections sign in at once, and the
// delivery latency of one event fanned out to many realtime sockets.
//   quib-load --origin http://127.0.0.1:PORT [--sockets 1000] [--events 20] [--sign-ins 20]
//             [--sign-in-load 200] [--reads 3000]
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Target {
  std::string host;
  std::string port;
};

// One keep-alive HTTP connection, used synchronously.
class Http {
 public:
  Http(asio::io_context& io, const Target& target) : stream_(io), target_(target) {
    tcp::resolver resolver(io);
    stream_.connect(resolver.resolve(target.host, target.port));
  }

  nlohmann::json request(bhttp::verb method, const std::string& path, const nlohmann::json& body,
                         const std::string& token, int* status = nullptr) {
    bhttp::request<bhttp::string_body> request{method, path, 11};
    request.set(bhttp::field::host, target_.host);
    request.set(bhttp::field::content_type, "application/json");
    if (!token.empty()) request.set(bhttp::field::authorization, "Bearer " + token);
    if (!body.is_null()) request.body() = body.dump();
    request.prepare_payload();
    bhttp::write(stream_, request);
    bhttp::response<bhttp::string_body> response;
    bhttp::read(stream_, buffer_, response);
    if (status) *status = static_cast<int>(response.result_int());
    if (response.body().empty()) return nullptr;
    return nlohmann::json::parse(response.body(), nullptr, false);
  }

 private:
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  Target target_;
};

constexpr int kTicketsAhead = 8;  // tickets asked for before their sockets opened

struct Run {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Clock::time_point> sent;  // per event
  std::vector<double> latencies_ms;
  int sockets = 0, ready = 0, failed = 0;
  std::vector<int> delivered;  // per event
};

class Socket : public std::enable_shared_from_this<Socket> {
 public:
  Socket(asio::io_context& io, Run& run) : ws_(asio::make_strand(io)), run_(run) {}

  void open(const Target& target, const std::string& ticket) {
    auto self = shared_from_this();
    auto endpoint = tcp::endpoint(asio::ip::make_address(target.host),
                                  static_cast<unsigned short>(std::stoi(target.port)));
    beast::get_lowest_layer(ws_).async_connect(endpoint, [self, target,
                                                          ticket](beast::error_code error) {
      if (error) return self->fail();
      self->ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
        request.set(bhttp::field::origin, "quib://app");
      }));
      self->ws_.async_handshake(target.host, "/api/realtime?ticket=" + ticket,
                                [self](beast::error_code error) {
                                  if (error) return self->fail();
                                  self->read();
                                });
    });
  }

 private:
  void fail() {
    std::lock_guard lock(run_.mutex);
    ++run_.failed;
    run_.changed.notify_all();
  }

  void read() {
    auto self = shared_from_this();
    ws_.async_read(buffer_, [self](beast::error_code error, size_t) {
      if (error) return;
      auto now = Clock::now();
      auto frame =
          nlohmann::json::parse(beast::buffers_to_string(self->buffer_.data()), nullptr, false);
      self->buffer_.consume(self->buffer_.size());
      std::string type = frame.is_object() ? frame.value("type", "") : "";
      bool wake = false;  // the waiting thread only when it may go on
      {
        std::lock_guard lock(self->run_.mutex);
        if (type == "ready") {
          ++self->run_.ready;
          wake = true;  // the opening loop keeps only a few tickets ahead
        } else if (type == "user.updated") {
          auto nickname = frame["data"].value("nickname", "");
          size_t event = nickname.size() > 1 ? std::stoul(nickname.substr(1)) : 0;
          if (event < self->run_.sent.size()) {
            self->run_.latencies_ms.push_back(
                std::chrono::duration<double, std::milli>(now - self->run_.sent[event]).count());
            wake = ++self->run_.delivered[event] == self->run_.sockets;
          }
        }
      }
      if (wake) self->run_.changed.notify_all();
      self->read();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  Run& run_;
  beast::flat_buffer buffer_;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto index = static_cast<size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
  return values[std::min(index, values.size() - 1)];
}

// `count` reads of GET /api/features, one every 2 ms, in milliseconds each.
std::vector<double> time_reads(Http& http, int count) {
  std::vector<double> times;
  auto next = Clock::now();
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_until(next);
    next += std::chrono::milliseconds(2);
    int status = 0;
    auto start = Clock::now();
    http.request(bhttp::verb::get, "/api/features", nullptr, "", &status);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (status != 200) std::fprintf(stderr, "quib-load: a read answered %d\n", status);
  }
  return times;
}

// Reads keep their latency while `connections` sign in over and over: prints the reads' p50 and
// p99 idle and under that load, and their ratio. Idle and loaded spells alternate, so that a
// change in the machine's other load shows in both.
int reads_under_sign_ins(asio::io_context& io, const Target& target, const std::string& username,
                         const std::string& password, int connections, int reads) {
  constexpr int kRounds = 3;
  Http reader(io, target);
  time_reads(reader, 20);  // warm up

  std::atomic<bool> loading = false, stop = false;
  std::atomic<int> signed_in = 0, turned_away = 0, failed = 0, connected = 0, in_flight = 0;
  std::vector<std::thread> loaders;
  loaders.reserve(connections);
  for (int i = 0; i < connections; ++i)
    loaders.emplace_back([&] {
      try {
        asio::io_context own;
        Http http(own, target);
        ++connected;
        while (!stop) {
          if (!loading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
          }
          int status = 0;
          ++in_flight;
          http.request(bhttp::verb::post, "/api/session",
                       {{"username", username}, {"password", password}, {"transport", "bearer"}},
                       "", &status);
          --in_flight;
          if (status == 200) {
            ++signed_in;
          } else if (status == 503) {
            ++turned_away;  // as a client does: wait for Retry-After
            std::this_thread::sleep_for(std::chrono::seconds(1));
          } else {
            ++failed;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }
      } catch (const std::exception&) {
        ++failed;
      }
    });
  while (connected + failed < connections)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  std::vector<double> idle, loaded;
  double loaded_s = 0;
  int loaded_sign_ins = 0;
  for (int round = 0; round < kRounds; ++round) {
    while (in_flight > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto quiet = time_reads(reader, reads / kRounds);
    idle.insert(idle.end(), quiet.begin(), quiet.end());
    loading = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the lane fills up
    int before = signed_in;
    auto started = Clock::now();
    auto busy = time_reads(reader, reads / kRounds);
    loaded_s += std::chrono::duration<double>(Clock::now() - started).count();
    loaded_sign_ins += signed_in - before;
    loaded.insert(loaded.end(), busy.begin(), busy.end());
    loading = false;
  }
  stop = true;
  for (auto& loader : loaders) loader.join();

  double idle_p99 = percentile(idle, 0.99), loaded_p99 = percentile(loaded, 0.99);
  std::printf(
      "reads (GET /api/features), %zu paced 2 ms apart in %d spells: idle p50 %.2f ms, p99 "
      "%.2f ms\n",
      idle.size(), kRounds, percentile(idle, 0.5), idle_p99);
  std::printf(
      "reads while %d connections sign in: p50 %.2f ms, p99 %.2f ms; p99 ratio %.2f "
      "(%d sign-ins in %.1f s, %d turned away with 503, %d failed)\n",
      connections, percentile(loaded, 0.5), loaded_p99, idle_p99 > 0 ? loaded_p99 / idle_p99 : 0,
      loaded_sign_ins, loaded_s, turned_away.load(), failed.load());
  return failed > 0 ? 1 : 0;
}

// Threads that run an io_context until this goes out of scope, on every way out of the
// measurement: a joinable thread left behind would end the program.
class IoThreads {
 public:
  IoThreads(asio::io_context& io, int count) : io_(io), work_(asio::make_work_guard(io)) {
    threads_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;
  ~IoThreads() {
    work_.reset();
    io_.stop();
    for (auto& thread : threads_) thread.join();
  }

 private:
  asio::io_context& io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

int measure(int argc, char** argv) {
  std::string origin;
  int sockets = 1000, events = 20, sign_ins = 20, sign_in_load = 0, reads = 3000;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i], value = argv[i + 1];
    if (name == "--origin") origin = value;
    if (name == "--sockets") sockets = std::stoi(value);
    if (name == "--events") events = std::stoi(value);
    if (name == "--sign-ins") sign_ins = std::stoi(value);
    if (name == "--sign-in-load") sign_in_load = std::stoi(value);
    if (name == "--reads") reads = std::stoi(value);
  }
  auto scheme = origin.find("://");
  if (origin.empty() || scheme == std::string::npos) {
    std::fprintf(stderr,
                 "usage: quib-load --origin http://HOST:PORT [--sockets N] [--events N] "
                 "[--sign-ins N] [--sign-in-load N] [--reads N]\n");
    return 2;
  }
  auto hostport = origin.substr(scheme + 3);
  Target target{hostport.substr(0, hostport.rfind(':')), hostport.substr(hostport.rfind(':') + 1)};
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }

  asio::io_context io;
  Http http(io, target);
  std::string username = "load_" + std::to_string(std::time(nullptr) % 100000);
  std::string password = "a load test password";
  int status = 0;
  auto account = http.request(
      bhttp::verb::post, "/api/account",
      {{"username", username}, {"password", password}, {"transport", "bearer"}}, "", &status);
  if (status != 200) {
    std::fprintf(stderr, "quib-load: registering failed (%d)\n", status);
    return 1;
  }
  std::string token = account["token"];

  std::vector<double> sign_in_ms;
  for (int i = 0; i < sign_ins; ++i) {
    auto start = Clock::now();
    http.request(bhttp::verb::post, "/api/session",
                 {{"username", username}, {"password", password}, {"transport", "bearer"}}, "",
                 &status);
    sign_in_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (status != 200) {
      std::fprintf(stderr, "quib-load: signing in failed (%d)\n", status);
      return 1;
    }
  }
  std::printf("sign-in (Argon2id, libsodium interactive): p50 %.1f ms, p99 %.1f ms over %d\n",
              percentile(sign_in_ms, 0.5), percentile(sign_in_ms, 0.99), sign_ins);
  if (sign_in_load > 0 &&
      reads_under_sign_ins(io, target, username, password, sign_in_load, reads) != 0) {
    std::fprintf(stderr, "quib-load: some sign-ins under load failed\n");
    return 1;
  }

  Run run;
  run.sockets = sockets;
  run.sent.resize(static_cast<size_t>(events));
  run.delivered.assign(static_cast<size_t>(events), 0);
  asio::io_context socket_io;
  std::vector<std::shared_ptr<Socket>> open;
  open.reserve(static_cast<size_t>(sockets));
  IoThreads socket_threads(socket_io, 4);  // a reader as fast as the service's writers
  auto opening = Clock::now();
  for (int i = 0; i < sockets; ++i) {
    {
      // One session holds only a few live tickets, as a client with a few tabs would.
      std::unique_lock lock(run.mutex);
      run.changed.wait_for(lock, std::chrono::seconds(30),
                           [&] { return run.ready + run.failed + kTicketsAhead > i; });
    }
    auto ticket = http.request(bhttp::verb::post, "/api/realtime/tickets", nullptr, token, &status);
    if (status != 200) {
      std::fprintf(stderr, "quib-load: no ticket (%d)\n", status);
      return 1;
    }
    auto socket = std::make_shared<Socket>(socket_io, run);
    socket->open(target, ticket["ticket"]);
    open.push_back(socket);
  }
  {
    std::unique_lock lock(run.mutex);
    run.changed.wait_for(lock, std::chrono::seconds(60),
                         [&] { return run.ready + run.failed >= sockets; });
    if (run.ready < sockets) {
      std::fprintf(stderr, "quib-load: only %d of %d sockets opened\n", run.ready, sockets);
      return 1;
    }
  }
  std::printf("opened %d sockets in %.0f ms\n", sockets,
              std::chrono::duration<double, std::milli>(Clock::now() - opening).count());

  std::vector<double> last_ms;
  for (int event = 0; event < events; ++event) {
    {
      std::lock_guard lock(run.mutex);
      run.sent[static_cast<size_t>(event)] = Clock::now();
    }
    http.request(bhttp::verb::patch, "/api/profile", {{"nickname", "e" + std::to_string(event)}},
                 token, &status);
    std::unique_lock lock(run.mutex);
    if (!run.changed.wait_for(lock, std::chrono::seconds(30), [&] {
          return run.delivered[static_cast<size_t>(event)] >= sockets;
        })) {
      std::fprintf(stderr, "quib-load: event %d reached %d of %d sockets\n", event,
                   run.delivered[static_cast<size_t>(event)], sockets);
      return 1;
    }
    last_ms.push_back(std::chrono::duration<double, std::milli>(
                          Clock::now() - run.sent[static_cast<size_t>(event)])
                          .count());
  }
  std::printf(
      "realtime fan-out to %d sockets, %d events: delivery p50 %.2f ms, p99 %.2f ms; "
      "last socket p50 %.2f ms\n",
      sockets, events, percentile(run.latencies_ms, 0.5), percentile(run.latencies_ms, 0.99),
      percentile(last_ms, 0.5));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return measure(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quib-load: %s\n", error.what());
    return 1;
  }
}

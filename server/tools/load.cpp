// quib-load: measures the service on loopback. Prints sign-in latency (Argon2id dominates it)
// and the delivery latency of one event fanned out to many realtime sockets.
//   quib-load --origin http://127.0.0.1:PORT [--sockets 1000] [--events 20] [--sign-ins 20]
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
      bool wake = false;  // the waiting thread only when a step is complete
      {
        std::lock_guard lock(self->run_.mutex);
        if (type == "ready") {
          wake = ++self->run_.ready == self->run_.sockets;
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
  int sockets = 1000, events = 20, sign_ins = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i], value = argv[i + 1];
    if (name == "--origin") origin = value;
    if (name == "--sockets") sockets = std::stoi(value);
    if (name == "--events") events = std::stoi(value);
    if (name == "--sign-ins") sign_ins = std::stoi(value);
  }
  auto scheme = origin.find("://");
  if (origin.empty() || scheme == std::string::npos) {
    std::fprintf(stderr, "usage: quib-load --origin http://HOST:PORT [--sockets N] [--events N]\n");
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

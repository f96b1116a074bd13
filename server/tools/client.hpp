#pragma once
// What the load tools share: a blocking keep-alive HTTP connection, realtime sockets read on
// io threads, percentiles, and the service calls that set up accounts and channels.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quib::tools {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Target {
  std::string host;
  std::string port;
};

// "http://HOST:PORT" → its host and port; nothing for anything else.
std::optional<Target> parse_origin(const std::string& origin);

// Lifts the soft limit of open descriptors to the hard one: a thousand sockets need it.
void raise_open_files();

double percentile(std::vector<double> values, double p);
double elapsed_ms(Clock::time_point since, Clock::time_point until = Clock::now());

// One keep-alive HTTP connection, used synchronously.
class Http {
 public:
  Http(asio::io_context& io, const Target& target);

  nlohmann::json request(bhttp::verb method, const std::string& path, const nlohmann::json& body,
                         const std::string& token, int* status = nullptr);
  // The same with a body of these bytes, sent as `content_type`.
  nlohmann::json request_bytes(bhttp::verb method, const std::string& path, std::string bytes,
                               const std::string& content_type, const std::string& token,
                               int* status = nullptr);
  // How long the last request took from writing it to having read the whole answer, before
  // its JSON was parsed.
  double last_exchange_ms() const { return last_exchange_ms_; }

 private:
  double last_exchange_ms_ = 0;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  Target target_;
};

// One realtime socket on its own strand. Every frame goes to `on_frame` with the time it was
// read; `on_fail` runs once when it could not be opened or was closed.
class RealtimeSocket : public std::enable_shared_from_this<RealtimeSocket> {
 public:
  using FrameHandler = std::function<void(const nlohmann::json& frame, Clock::time_point read)>;
  RealtimeSocket(asio::io_context& io, FrameHandler on_frame, std::function<void()> on_fail);

  void open(const Target& target, const std::string& ticket);

 private:
  void read();

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  FrameHandler on_frame_;
  std::function<void()> on_fail_;
};

// Threads that run an io_context until this goes out of scope, on every way out of a
// measurement: a joinable thread left behind would end the program.
class IoThreads {
 public:
  IoThreads(asio::io_context& io, int count);
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;
  ~IoThreads();

 private:
  asio::io_context& io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// A failed call: which, and what the service answered.
struct CallFailed : std::runtime_error {
  CallFailed(const std::string& what, int status)
      : std::runtime_error(what + " answered " + std::to_string(status)) {}
};

struct Account {
  std::string id;
  std::string token;
};

// Registers `count` accounts named `prefix` + index over `connections` parallel connections,
// waiting out 503 `overloaded` as a client does. Needs `register-address` raised.
std::vector<Account> register_accounts(const Target& target, const std::string& prefix, int count,
                                       int connections);

struct ChannelRoom {
  std::string channel_id;
  std::string room_id;  // a text room of the channel
};

// A new channel of `owner` with a text room.
ChannelRoom create_channel_with_room(Http& http, const Account& owner, const std::string& name);

// Lets every account in `joiners` into the channel through one link invite without a use limit.
void join_channel(const Target& target, Http& owner_http, const Account& owner,
                  const std::string& channel_id, const std::vector<Account>& joiners,
                  int connections);

// A ticket for one realtime socket of the account.
std::string realtime_ticket(Http& http, const Account& account);

// Runs `work(index, http)` for every index below `count` on `connections` threads, each with
// its own keep-alive connection; rethrows the first failure after all stopped.
void in_parallel(const Target& target, int count, int connections,
                 const std::function<void(int index, Http& http)>& work);

}  // namespace quib::tools

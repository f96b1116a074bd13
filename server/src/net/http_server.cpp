/*
 * Accepts TCP connections and serves HTTP and realtime WebSockets on them with Boost.Beast. A
 * Listener gives each socket a strand of its own and an HttpSession, which reads a request, passes
 * it to the Api on the worker pool, writes the answer back on the strand and then reads the next.
 * An upgrade on the realtime path moves the stream into a RealtimeSession, which sends the frames
 * it is given. Sessions live through the shared pointers in their pending handlers. serve() sets
 * up the threads and timers and blocks until a signal stops it.
 */
#include "net/http_server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <thread>

#include "log.hpp"

namespace quib::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr size_t kHeaderLimit = 16 * 1024;
// Draining a refused request ends after this many bytes, after five seconds or when the client
// closes, whichever comes first.
constexpr size_t kDrainLimit = 16 * 1024 * 1024;

struct Shared {
  const Config& config;
  app::Api& api;
  realtime::Hub& hub;
  asio::thread_pool& workers;
};

long elapsed_ms(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void log_request(const std::string& method, const std::string& route, int status,
                 Clock::time_point start) {
  log_line(method + " " + route + " " + std::to_string(status) + " " +
           std::to_string(elapsed_ms(start)) + "ms");
}

http::Request to_request(const bhttp::request<bhttp::string_body>& message,
                         const std::string& peer) {
  http::Request request;
  request.method = std::string(message.method_string());
  std::string_view target = message.target();
  auto question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
  for (const auto& field : message) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto [it, inserted] = request.headers.emplace(name, std::string(field.value()));
    // Names are in lower case by now, so repeated headers meet in one entry. Two Cookie lines a=1
    // and b=2 become "a=1; b=2"; other headers are joined with a comma.
    if (!inserted) it->second += (name == "cookie" ? "; " : ", ") + std::string(field.value());
  }
  request.body = message.body();
  request.peer = peer;
  return request;
}

bhttp::response<bhttp::string_body> to_message(http::Response& response, unsigned version,
                                               bool keep_alive, bool head) {
  bhttp::response<bhttp::string_body> message{static_cast<bhttp::status>(response.status), version};
  // insert() keeps repeated names, such as several Set-Cookie lines, where set() would leave only
  // the last one.
  for (auto& [name, value] : response.headers) message.insert(name, value);
  message.body() = std::move(response.body);
  message.keep_alive(keep_alive);
  // A HEAD answer may state the length of a body it does not carry, say 5000 with an empty body;
  // prepare_payload() would overwrite that with 0.
  if (!head || !response.find_header("Content-Length")) message.prepare_payload();
  return message;
}

// One realtime socket. Frames queue on its strand; a socket that falls too far behind loses
// its queue and gets one "resync", so a slow reader never holds memory or other sockets.
class RealtimeSession final : public realtime::Client,
                              public std::enable_shared_from_this<RealtimeSession> {
 public:
  RealtimeSession(websocket::stream<beast::tcp_stream> ws, Shared& shared)
      : ws_(std::move(ws)), shared_(shared) {}

  ~RealtimeSession() override {
    if (hub_id_) shared_.hub.detach(hub_id_);
  }

  void start(bhttp::request<bhttp::string_body> upgrade, std::optional<realtime::TicketOwner> owner,
             Clock::time_point started) {
    // The WebSocket stream has timeouts of its own, set below; the timer of the TCP stream would
    // work against them.
    beast::get_lowest_layer(ws_).expires_never();
    auto idle = std::chrono::milliseconds(3 * shared_.config.ping_interval_ms);
    // Ten seconds for the handshake, then three ping intervals of silence: 30000 ms gives 90 s.
    // The false turns off automatic pings from this side, so the client's own messages must keep
    // the socket open.
    ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(10), idle, false});
    ws_.read_message_max(4096);
    ws_.text(true);
    ws_.async_accept(upgrade, [self = shared_from_this(), owner = std::move(owner),
                               started](beast::error_code error) mutable {
      log_request("GET", "/api/realtime", error ? 400 : 101, started);
      if (error) return;
      // The handshake is finished even without an owner, because a close code can be sent only
      // over an open WebSocket.
      if (!owner) {
        self->close_now(realtime::kSessionEnded);  // unknown, used or expired ticket
        return;
      }
      // Once attached, other threads may call send(), but that posts to this strand, where this
      // handler still runs: "ready" stays the first frame.
      self->hub_id_ = self->shared_.hub.attach(owner->user_id, owner->session_id, self);
      self->enqueue(std::make_shared<const std::string>(
          realtime::frame("ready", {{"pingInterval", self->shared_.config.ping_interval_ms}})));
      self->read();
    });
  }

  void send(std::shared_ptr<const std::string> frame) override {
    // May be called from other threads, so the work moves to the strand, where the queue and flags
    // need no lock. The shared pointer lets many sockets send one frame without a copy.
    asio::post(ws_.get_executor(),
               [self = shared_from_this(), frame = std::move(frame)] { self->enqueue(frame); });
  }

  void close(uint16_t code) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), code] { self->close_now(code); });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, size_t) {
      // A closed, timed-out or oversized read ends here. No new read is started, so the session
      // goes once its other handlers are done.
      if (error) {
        self->finished_ = true;
        return;
      }
      auto text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (auto reply = realtime::reply_to(text))
        self->enqueue(std::make_shared<const std::string>(std::move(*reply)));
      self->read();
    });
  }

  void enqueue(std::shared_ptr<const std::string> frame) {
    if (finished_ || closing_) return;
    // With a limit of 100, one frame in writing and 99 waiting, the next frame finds the queue
    // full: the 99 and the new one are dropped, and "resync" follows the one in writing. That one
    // must stay, as async_write() still reads from it.
    if (queue_.size() >= static_cast<size_t>(shared_.config.realtime_queue)) {
      // Keep only the frame being written; the client reloads everything on "resync".
      queue_.erase(queue_.begin() + (writing_ ? 1 : 0), queue_.end());
      queue_.push_back(std::make_shared<const std::string>(realtime::frame("resync")));
    } else {
      queue_.push_back(std::move(frame));
    }
    if (!writing_) write();
  }

  // One write may be pending at a time, and it reads from the front frame, which therefore stays
  // queued until the handler below pops it.
  void write() {
    writing_ = true;
    ws_.async_write(asio::buffer(*queue_.front()),
                    [self = shared_from_this()](beast::error_code error, size_t) {
                      self->writing_ = false;
                      self->queue_.pop_front();
                      if (error) {
                        self->finished_ = true;
                        self->queue_.clear();
                        return;
                      }
                      // A close put off by close_now() goes ahead of frames queued since.
                      if (self->close_code_) {
                        self->close_now(*self->close_code_);
                      } else if (!self->queue_.empty()) {
                        self->write();
                      }
                    });
  }

  void close_now(uint16_t code) {
    if (finished_ || closing_) return;
    if (writing_) {  // one write at a time: close after the current frame
      // writing_ is set, so the front exists and stays; the write handler calls close_now() again.
      close_code_ = code;
      queue_.erase(queue_.begin() + 1, queue_.end());
      return;
    }
    closing_ = true;
    queue_.clear();
    ws_.async_close(websocket::close_reason(code),
                    [self = shared_from_this()](beast::error_code) { self->finished_ = true; });
  }

  websocket::stream<beast::tcp_stream> ws_;
  Shared& shared_;
  beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  realtime::Hub::Id hub_id_ = 0;
  bool writing_ = false, closing_ = false, finished_ = false;
  std::optional<uint16_t> close_code_;
};

// One HTTP connection, one request at a time: the next header is read only after the answer is
// written, so pipelined requests are answered in order.
class HttpSession final : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, Shared& shared) : stream_(std::move(socket)), shared_(shared) {
    beast::error_code error;
    auto endpoint = stream_.socket().remote_endpoint(error);
    if (!error) peer_ = endpoint.address().to_string();
  }

  void start() {
    // The accept handler does not run on this socket's strand, so the first step moves there.
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
  }

 private:
  void read_header() {
    // A parser serves one message, so each request gets a new one; buffer_ is kept, since it may
    // already hold the start of the next.
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    // The largest any route takes; the route's own limit is checked once the head is known.
    parser_->body_limit(http::kUploadBodyLimit);
    // One deadline for the wait, the head and the body together, as on_header() does not renew it.
    stream_.expires_after(kIdleTimeout);
    bhttp::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code error, size_t) { self->on_header(error); });
  }

  void on_header(beast::error_code error) {
    if (error) return refuse_or_close(error);
    // Taken once the head is in, so that idle time on a kept-alive connection does not count as
    // request time.
    started_ = Clock::now();
    auto& head = parser_->get();
    std::string_view target = head.target();
    auto path = target.substr(0, target.find('?'));
    size_t limit = websocket::is_upgrade(head) && path == "/api/realtime"
                       ? 0
                       : shared_.api.body_limit(std::string(head.method_string()), path);
    auto declared = parser_->content_length();
    // With a declared length the refusal comes before the rest of the body is read.
    if (declared && *declared > limit) return refuse_or_close(bhttp::error::body_limit);
    parser_->body_limit(limit);  // for chunked bodies
    bhttp::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code error, size_t) { self->on_request(error); });
  }

  void refuse_or_close(beast::error_code error) {
    // The peer has closed or gone silent, so no answer is sent. An end of stream is the usual
    // close of a kept-alive connection.
    if (error == bhttp::error::end_of_stream || error == beast::error::timeout ||
        error == asio::error::operation_aborted || error == asio::error::connection_reset ||
        error == asio::error::eof) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
      return;
    }
    // Too large, or no valid HTTP: answer once, then stop reading this connection.
    auto response =
        error == bhttp::error::body_limit || error == bhttp::error::header_limit
            ? app::Api::too_large()
            : http::error_response(400, "bad_request", "That is no valid HTTP request.");
    response.route = "(refused)";
    if (started_ == Clock::time_point{}) started_ = Clock::now();
    send(std::move(response), "-", 11, false, false, true);
  }

  void on_request(beast::error_code error) {
    if (error) return refuse_or_close(error);
    auto message = parser_->release();
    std::string_view target = message.target();
    if (websocket::is_upgrade(message) && target.substr(0, target.find('?')) == "/api/realtime")
      return upgrade(std::move(message));
    auto request = to_request(message, peer_);
    // Copied out now, because message is gone by the time the worker answers.
    bool keep_alive = message.keep_alive();
    unsigned version = message.version();
    // Handlers may take a while (the database; hashing goes on to the hashing lane): never on the
    // network threads.
    asio::post(shared_.workers, [self = shared_from_this(), request = std::move(request),
                                 keep_alive, version]() mutable {
      auto method = request.method;
      self->shared_.api.handle(
          std::move(request), [self, method, keep_alive, version](http::Response response) {
            // The answer may come from another thread, and the stream is used on its strand only.
            asio::post(self->stream_.get_executor(), [self, response = std::move(response), method,
                                                      keep_alive, version]() mutable {
              self->send(std::move(response), method, version, keep_alive, method == "HEAD", false);
            });
          });
    });
  }

  void upgrade(bhttp::request<bhttp::string_body> message) {
    auto request = to_request(message, peer_);
    auto admission = shared_.api.admit_realtime(request);
    if (admission.refusal)
      return send(std::move(*admission.refusal), "GET", message.version(), false, false, false);
    // From here the RealtimeSession owns the socket; this session starts nothing more and ends.
    auto session = std::make_shared<RealtimeSession>(
        websocket::stream<beast::tcp_stream>(std::move(stream_)), shared_);
    session->start(std::move(message), std::move(admission.owner), started_);
  }

  void send(http::Response response, const std::string& method, unsigned version, bool keep_alive,
            bool head, bool drain_after) {
    log_request(method, response.route.empty() ? "-" : response.route, response.status, started_);
    auto message = std::make_shared<bhttp::response<bhttp::string_body>>(
        to_message(response, version, keep_alive, head));
    stream_.expires_after(kIdleTimeout);
    bhttp::async_write(
        stream_, *message,
        [self = shared_from_this(), message, drain_after](beast::error_code error, size_t) {
          if (error) return;
          if (drain_after) return self->drain();
          if (!message->keep_alive()) {
            beast::error_code ignored;
            // No new handler is started on this path, so the session is then destroyed and closes
            // the socket.
            self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
          }
          self->read_header();
        });
  }

  // After refusing a request whose body is still coming: stop sending, read and drop what
  // arrives for a while, so that the client sees the answer instead of a reset.
  void drain() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Five seconds for the whole drain: drain_more() does not renew them.
    stream_.expires_after(std::chrono::seconds(5));
    // Made only here, so that ordinary connections do not carry 64 KiB each.
    drain_buffer_ = std::make_shared<std::array<char, 65536>>();
    drain_more();
  }

  void drain_more() {
    stream_.async_read_some(asio::buffer(*drain_buffer_),
                            [self = shared_from_this()](beast::error_code error, size_t bytes) {
                              self->drained_ += bytes;
                              if (error || self->drained_ > kDrainLimit) {
                                beast::error_code ignored;
                                self->stream_.socket().close(ignored);
                                return;
                              }
                              self->drain_more();
                            });
  }

  beast::tcp_stream stream_;
  Shared& shared_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::string peer_;
  Clock::time_point started_{};
  std::shared_ptr<std::array<char, 65536>> drain_buffer_;
  size_t drained_ = 0;
};

class Listener final : public std::enable_shared_from_this<Listener> {
 public:
  Listener(asio::io_context& io, tcp::acceptor acceptor, Shared& shared)
      : io_(io), acceptor_(std::move(acceptor)), shared_(shared) {}

  void accept() {
    acceptor_.async_accept(
        asio::make_strand(io_),
        [self = shared_from_this()](beast::error_code error, tcp::socket socket) {
          // stop() closed the acceptor; without this return accept() would be called on it again.
          if (error == asio::error::operation_aborted) return;
          if (!error) {
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<HttpSession>(std::move(socket), self->shared_)->start();
          }
          self->accept();
        });
  }

  void stop() {
    beast::error_code ignored;
    acceptor_.close(ignored);
  }

 private:
  asio::io_context& io_;
  tcp::acceptor acceptor_;
  Shared& shared_;
};

}  // namespace

// Returns 2 for an invalid listen address, 1 when the port cannot be opened and 0 after a stop by
// signal.
int serve(const Config& config, app::Api& api, realtime::Hub& hub, std::function<void()> sweep) {
  // Between 2 and 4: 16 cores give 4, and an unknown count, reported as 0, gives 2.
  int threads = std::max(2, std::min(4, static_cast<int>(std::thread::hardware_concurrency())));
  // Declared before the io context, so that sockets it still holds at its end find them.
  asio::thread_pool workers(static_cast<size_t>(config.workers));
  Shared shared{config, api, hub, workers};
  asio::io_context io(threads);

  beast::error_code error;
  auto address = asio::ip::make_address(config.listen_host, error);
  if (error) {
    log_line("quib-server: --listen has no valid address: " + config.listen_host);
    return 2;
  }
  tcp::acceptor acceptor(io);
  tcp::endpoint endpoint(address, config.listen_port);
  acceptor.open(endpoint.protocol(), error);
  // Lets a restarted server bind while old connections linger in TIME_WAIT. Each step is skipped
  // after a failure, so error keeps the first.
  if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    log_line("quib-server: cannot listen on " + config.listen_host + ":" +
             std::to_string(config.listen_port) + ": " + error.message());
    return 1;
  }
  auto bound = acceptor.local_endpoint();
  auto listener = std::make_shared<Listener>(io, std::move(acceptor), shared);
  listener->accept();
  log_line("listening on " + bound.address().to_string() + ":" + std::to_string(bound.port()) +
           " for " + config.public_origin);

  asio::steady_timer sweeper(io);
  std::function<void()> schedule_sweep = [&] {
    sweeper.expires_after(std::chrono::minutes(10));
    sweeper.async_wait([&](beast::error_code wait_error) {
      if (wait_error) return;
      // On a worker, so that a long sweep holds up no network thread.
      asio::post(workers, sweep);
      schedule_sweep();
    });
  };
  asio::post(workers, sweep);
  schedule_sweep();

  // SIGTERM: stop taking connections, tell every socket we go away, then stop.
  asio::signal_set signals(io, SIGTERM, SIGINT);
  asio::steady_timer grace(io);
  signals.async_wait([&](beast::error_code, int) {
    log_line("stopping");
    listener->stop();
    sweeper.cancel();
    hub.close_all(realtime::kGoingAway);
    // Time for the close frames to leave before io.stop() cuts off what is pending.
    grace.expires_after(std::chrono::milliseconds(300));
    grace.async_wait([&](beast::error_code) { io.stop(); });
  });

  std::vector<std::thread> runners;
  // Starts at 1 because this thread runs the context too: 4 threads mean three extra ones.
  for (int i = 1; i < threads; ++i) runners.emplace_back([&] { io.run(); });
  io.run();
  for (auto& runner : runners) runner.join();
  // Waits for handlers and sweeps still running on the pool, while the objects they refer to
  // exist.
  workers.join();
  return 0;
}

}  // namespace quib::net

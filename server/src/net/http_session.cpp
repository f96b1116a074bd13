#include "net/http_session.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <filesystem>

#include "http/errors.hpp"
#include "net/realtime_session.hpp"
#include "net/websocket_handshake.hpp"

namespace quib::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr size_t kHeaderLimit = 16 * 1024;
constexpr size_t kDrainLimit = 16 * 1024 * 1024;

std::string_view path_of(std::string_view target) {
  // Without a '?', find gives npos and the whole target is kept; "/a?b=1" gives "/a".
  return target.substr(0, target.find('?'));
}

bool is_realtime_upgrade(const bhttp::request_header<>& head) {
  return websocket::is_upgrade(head) && path_of(head.target()) == app::kRealtimePath;
}

// Small, and itself outside the budgets: its address has enough waiting unread already.
http::Response unread_answers_refusal(std::string route) {
  auto response = http::error(http::Error::unavailable);
  response.set_header("Retry-After", "1");
  response.route = std::move(route);
  return response;
}

}  // namespace

HttpSession::HttpSession(tcp::socket socket, std::string peer, SharedState& shared,
                         ConnectionSlot slot)
    : stream_(std::move(socket)), peer_(std::move(peer)), shared_(shared), slot_(std::move(slot)) {}

void HttpSession::start() {
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
}

void HttpSession::read_header() {
  // A parser takes one message only, so each request gets a new one. buffer_ stays, since it may
  // already hold the start of the next request.
  parser_.emplace();
  parser_->header_limit(kHeaderLimit);
  // The largest any route takes; the route's own limit is checked once the head is known.
  parser_->body_limit(http::kUploadBodyLimit);
  // Covers the wait, the head and the body together: on_header does not renew it, so a request has
  // 60 seconds to arrive in full.
  stream_.expires_after(kIdleTimeout);
  bhttp::async_read_header(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code error, size_t) { self->on_header(error); });
}

void HttpSession::on_header(beast::error_code error) {
  if (error) return refuse_or_close(error);
  started_ = Clock::now();
  auto& head = parser_->get();
  // An upgrade may carry no body: with limit 0, a declared length of 1 is already refused.
  size_t limit =
      is_realtime_upgrade(head)
          ? 0
          : shared_.api.body_limit(std::string(head.method_string()), path_of(head.target()));
  auto declared = parser_->content_length();
  // Refused on the declared length alone, before the body is read. A length equal to the limit
  // passes.
  if (declared && *declared > limit) return refuse_or_close(bhttp::error::body_limit);
  parser_->body_limit(limit);  // for chunked bodies
  bhttp::async_read(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code error, size_t) { self->on_request(error); });
}

void HttpSession::refuse_or_close(beast::error_code error) {
  if (error == bhttp::error::end_of_stream || error == beast::error::timeout ||
      error == asio::error::operation_aborted || error == asio::error::connection_reset ||
      error == asio::error::eof) {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    return;
  }
  // Too large, or no valid HTTP: answer once, then stop reading this connection.
  auto response = error == bhttp::error::body_limit || error == bhttp::error::header_limit
                      ? app::Api::too_large()
                      : http::error(http::Error::bad_request);
  response.route = "(refused)";
  if (started_ == Clock::time_point{}) started_ = Clock::now();
  send(std::move(response), Exchange{"-", 11, false}, true);
}

void HttpSession::on_request(beast::error_code error) {
  if (error) return refuse_or_close(error);
  auto message = parser_->release();
  if (is_realtime_upgrade(message)) return upgrade(message);
  Exchange exchange{std::string(message.method_string()), message.version(), message.keep_alive()};
  // Handlers may take a while (password hashing, the database): never on the network threads.
  asio::post(shared_.workers, [self = shared_from_this(), request = to_request(message, peer_),
                               exchange = std::move(exchange)]() mutable {
    self->handle(std::move(request), std::move(exchange));
  });
}

void HttpSession::handle(http::Request request, Exchange exchange) {
  // The callback keeps the session alive while the API works. No read is pending meanwhile, so a
  // client that leaves is noticed only at the write.
  shared_.api.handle(std::move(request),
                     [self = shared_from_this(), exchange = std::move(exchange)](
                         http::Response response) { self->answer(std::move(response), exchange); });
}

// From whichever thread the API answered on: back to this connection's strand.
void HttpSession::answer(http::Response response, Exchange exchange) {
  asio::post(stream_.get_executor(), [self = shared_from_this(), response = std::move(response),
                                      exchange = std::move(exchange)]() mutable {
    self->send(std::move(response), exchange, false);
  });
}

void HttpSession::upgrade(const BeastRequest& message) {
  app::Admission admission;
  if (auto refusal = handshake_refusal(message))
    admission.refusal = std::move(refusal);
  else  // only a valid handshake may spend a ticket
    admission = shared_.api.admit_realtime(to_request(message, peer_));
  if (admission.refusal) {
    admission.refusal->route = std::string(app::kRealtimePath);
    return send(std::move(*admission.refusal), Exchange{"GET", message.version(), false}, false);
  }
  // The stream and the connection slot move together, so the connection goes on holding its slot.
  // stream_ must not be used here afterwards; no further step is started, and this session ends
  // with its current handler.
  auto session = std::make_shared<RealtimeSession>(std::move(stream_), shared_, std::move(slot_));
  session->start(message, std::move(admission.owner), started_);
}

void HttpSession::send(http::Response response, const Exchange& exchange, bool drain_after) {
  const auto& [method, version, keep_alive] = exchange;
  std::error_code ignored_error;
  bool head = method == "HEAD";
  if (!response.file.empty() && !head) {
    auto message = to_file_message(response, version, keep_alive);
    // Open or not, a temporary file has no use after this (an open one is read until closed).
    if (response.file_is_temporary) std::filesystem::remove(response.file, ignored_error);
    if (message) {
      log_request(method, response.route, response.status, started_);
      return write(std::make_shared<bhttp::response<bhttp::file_body>>(std::move(*message)),
                   drain_after, std::nullopt);
    }
    // Gone since it was found, or no descriptor left: the client may try again.
    auto route = std::move(response.route);
    response = http::error(http::Error::unavailable, "The file cannot be read now. Try again.");
    response.route = std::move(route);
  }
  if (response.file_is_temporary) std::filesystem::remove(response.file, ignored_error);
  // The body stays in memory until the client has taken it: within the budgets, or refused.
  auto hold = shared_.answers.hold(peer_, response.body.size());
  if (!hold) response = unread_answers_refusal(std::move(response.route));
  log_request(method, response.route.empty() ? "-" : response.route, response.status, started_);
  write(std::make_shared<bhttp::response<bhttp::string_body>>(
            to_message(std::move(response), version, keep_alive, head)),
        drain_after, std::move(hold));
}

template <class Message>
void HttpSession::write(std::shared_ptr<Message> message, bool drain_after,
                        std::optional<AnswerHold> hold) {
  stream_.expires_after(kIdleTimeout);
  bhttp::async_write(stream_, *message,
                     [self = shared_from_this(), message, drain_after, hold = std::move(hold)](
                         beast::error_code error, size_t) {
                       self->on_write(error, message->keep_alive(), drain_after);
                     });
}

void HttpSession::on_write(beast::error_code error, bool keep_alive, bool drain_after) {
  if (error) return;
  // Checked before keep_alive: a refusal has that off too and would otherwise end without
  // draining.
  if (drain_after) return drain();
  if (!keep_alive) {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    return;
  }
  read_header();
}

// After refusing a request whose body is still coming: stop sending, read and drop what
// arrives for a while, so that the client sees the answer instead of a reset.
void HttpSession::drain() {
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  // One deadline for the whole drain: drain_more does not renew it, so a slow trickle ends after 5
  // seconds.
  stream_.expires_after(std::chrono::seconds(5));
  drain_buffer_ = std::make_shared<std::array<char, 65536>>();
  drain_more();
}

void HttpSession::drain_more() {
  stream_.async_read_some(asio::buffer(*drain_buffer_),
                          [self = shared_from_this()](beast::error_code error, size_t bytes) {
                            self->on_drained(error, bytes);
                          });
}

void HttpSession::on_drained(beast::error_code error, size_t bytes) {
  drained_ += bytes;
  // Tested after adding, so the total can pass 16 MiB by at most one read of 65536 bytes. The
  // client closing its side also arrives here as an error.
  if (error || drained_ > kDrainLimit) {
    beast::error_code ignored;
    stream_.socket().close(ignored);
    return;
  }
  drain_more();
}

}  // namespace quib::net

/*
 * Runs one WebSocket from handshake to close. start() accepts the upgrade, on_accept() joins the
 * hub and begins the read loop, and outgoing frames pass through enqueue(), write() and
 * on_write(), which keep a single write in flight. send() and close() only post to the stream's
 * executor, so the queue and flags change there and need no lock. Pending handlers hold a shared
 * pointer that keeps the session alive.
 */
#include "net/realtime_session.hpp"

#include <boost/asio/post.hpp>

#include "app/api.hpp"

namespace quib::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

RealtimeSession::RealtimeSession(beast::tcp_stream stream, SharedState& shared, ConnectionSlot slot)
    : ws_(std::move(stream)), shared_(shared), slot_(std::move(slot)) {}

RealtimeSession::~RealtimeSession() {
  // The id is set only once an owner was accepted, so a failed handshake or missing owner leaves
  // presence uncounted here, and owner_ has a value below.
  if (!hub_id_) return;
  shared_.hub.detach(hub_id_);
  shared_.presence.closed(owner_->user_id);
}

void RealtimeSession::start(const BeastRequest& upgrade, std::optional<realtime::TicketOwner> owner,
                            Clock::time_point started) {
  owner_ = std::move(owner);
  started_ = started;
  // The WebSocket stream keeps its own timeouts; the TCP stream's timer would cut in on them.
  beast::get_lowest_layer(ws_).expires_never();
  // Three missed intervals end the socket: 20000 ms gives 60 s of allowed silence.
  auto idle = std::chrono::milliseconds(3 * shared_.config.ping_interval_ms);
  ws_.set_option(websocket::stream_base::timeout{std::chrono::seconds(10), idle, false});
  // The library names itself and its version unless told otherwise.
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(bhttp::field::server, "quib"); }));
  ws_.read_message_max(4096);
  ws_.text(true);
  ws_.async_accept(
      upgrade, [self = shared_from_this()](beast::error_code error) { self->on_accept(error); });
}

void RealtimeSession::on_accept(beast::error_code error) {
  log_request("GET", std::string(app::kRealtimePath), error ? 400 : 101, started_);
  if (error) return;
  // Checked after the accept, because a close code can only travel over an open WebSocket.
  if (!owner_) return close_now(realtime::kSessionEnded);
  hub_id_ = shared_.hub.attach(owner_->user_id, owner_->session_id, shared_from_this());
  shared_.presence.opened(owner_->user_id);
  // Queued directly, while send() posts, so "ready" goes ahead of frames the hub sends after the
  // attach.
  enqueue(std::make_shared<const std::string>(
      realtime::frame("ready", {{"pingInterval", shared_.config.ping_interval_ms}})));
  read();
}

void RealtimeSession::send(std::shared_ptr<const std::string> frame) {
  asio::post(ws_.get_executor(),
             [self = shared_from_this(), frame = std::move(frame)] { self->enqueue(frame); });
}

void RealtimeSession::close(uint16_t code) {
  asio::post(ws_.get_executor(), [self = shared_from_this(), code] { self->close_now(code); });
}

void RealtimeSession::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, size_t) {
    self->on_read(error);
  });
}

void RealtimeSession::on_read(beast::error_code error) {
  if (error) {
    finished_ = true;
    return;
  }
  auto text = beast::buffers_to_string(buffer_.data());
  // Without this the next message would be appended to the old text.
  buffer_.consume(buffer_.size());
  if (auto reply = realtime::reply_to(text))
    enqueue(std::make_shared<const std::string>(std::move(*reply)));
  read();
}

void RealtimeSession::enqueue(std::shared_ptr<const std::string> frame) {
  if (finished_ || closing_) return;
  if (queue_.size() >= static_cast<size_t>(shared_.config.realtime_queue)) {
    // Keep only the frame being written; the client reloads everything on "resync".
    queue_.erase(queue_.begin() + (writing_ ? 1 : 0), queue_.end());
    // The new frame is dropped too: with a limit of 3 and a write in flight, a, b, c plus d
    // becomes a, resync.
    queue_.push_back(std::make_shared<const std::string>(realtime::frame("resync")));
  } else {
    queue_.push_back(std::move(frame));
  }
  if (!writing_) write();
}

void RealtimeSession::write() {
  writing_ = true;
  // The buffer points into the front string, so that entry must stay queued until on_write() pops
  // it.
  ws_.async_write(
      asio::buffer(*queue_.front()),
      [self = shared_from_this()](beast::error_code error, size_t) { self->on_write(error); });
}

void RealtimeSession::on_write(beast::error_code error) {
  // Cleared first, or close_now() below would put the close off again.
  writing_ = false;
  queue_.pop_front();
  if (error) {
    finished_ = true;
    queue_.clear();
    return;
  }
  if (close_code_) {
    close_now(*close_code_);
  } else if (!queue_.empty()) {
    write();
  }
}

void RealtimeSession::close_now(uint16_t code) {
  if (finished_ || closing_) return;
  if (writing_) {  // one write at a time: close after the current frame
    close_code_ = code;
    queue_.erase(queue_.begin() + 1, queue_.end());
    return;
  }
  closing_ = true;
  queue_.clear();
  ws_.async_close(websocket::close_reason(code),
                  [self = shared_from_this()](beast::error_code) { self->finished_ = true; });
}

}  // namespace quib::net

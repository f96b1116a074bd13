#pragma once
// One realtime socket. Frames queue on its strand; a socket that falls too far behind loses
// its queue and gets one "resync", so a slow reader never holds memory or other sockets.
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <memory>
#include <optional>

#include "net/connection_limits.hpp"
#include "net/message_conversion.hpp"
#include "net/request_log.hpp"
#include "net/shared_state.hpp"
#include "realtime/tickets.hpp"

namespace quib::net {

class RealtimeSession final : public realtime::Client,
                              public std::enable_shared_from_this<RealtimeSession> {
 public:
  using Stream = boost::beast::websocket::stream<boost::beast::tcp_stream>;

  RealtimeSession(boost::beast::tcp_stream stream, SharedState& shared, ConnectionSlot slot);
  ~RealtimeSession() override;

  // Completes the handshake; no owner (an unknown, used or expired ticket) closes with 4401.
  void start(const BeastRequest& upgrade, std::optional<realtime::TicketOwner> owner,
             Clock::time_point started);

  void send(std::shared_ptr<const std::string> frame) override;
  void close(uint16_t code) override;

 private:
  void on_accept(boost::beast::error_code error);
  void read();
  void on_read(boost::beast::error_code error);
  void enqueue(std::shared_ptr<const std::string> frame);
  void write();
  void on_write(boost::beast::error_code error);
  void close_now(uint16_t code);

  Stream ws_;
  SharedState& shared_;
  ConnectionSlot slot_;
  std::optional<realtime::TicketOwner> owner_;
  Clock::time_point started_{};
  boost::beast::flat_buffer buffer_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  realtime::Hub::Id hub_id_ = 0;
  bool writing_ = false, closing_ = false, finished_ = false;
  std::optional<uint16_t> close_code_;
};

}  // namespace quib::net

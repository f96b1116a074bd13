#pragma once
// One HTTP/1.1 connection: reads requests with keep-alive, holds each body to its route's
// limit, runs the handler on a worker, and hands an upgrade to the realtime path over to a
// RealtimeSession.
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <memory>
#include <optional>

#include "net/answer_budget.hpp"
#include "net/connection_limits.hpp"
#include "net/message_conversion.hpp"
#include "net/request_log.hpp"
#include "net/shared_state.hpp"

namespace quib::net {

class HttpSession final : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket socket, std::string peer, SharedState& shared,
              ConnectionSlot slot);
  void start();

 private:
  void read_header();
  void on_header(boost::beast::error_code error);
  void on_request(boost::beast::error_code error);
  void refuse_or_close(boost::beast::error_code error);
  void upgrade(const BeastRequest& message);

  // What the answer to one request needs to know about it.
  struct Exchange {
    std::string method;  // "-" when the request could not be read
    unsigned version = 11;
    bool keep_alive = false;
  };
  void handle(http::Request request, Exchange exchange);  // on a worker
  void answer(http::Response response, Exchange exchange);
  void send(http::Response response, const Exchange& exchange, bool drain_after);
  template <class Message>
  void write(std::shared_ptr<Message> message, bool drain_after, std::optional<AnswerHold> hold);
  void on_write(boost::beast::error_code error, bool keep_alive, bool drain_after);
  void drain();
  void drain_more();
  void on_drained(boost::beast::error_code error, size_t bytes);

  boost::beast::tcp_stream stream_;
  std::string peer_;
  SharedState& shared_;
  ConnectionSlot slot_;
  boost::beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  Clock::time_point started_{};
  std::shared_ptr<std::array<char, 65536>> drain_buffer_;
  size_t drained_ = 0;
};

}  // namespace quib::net

#pragma once
// Accepts connections and hands each to an HttpSession, within the connection caps. When the
// process has no descriptor left, accepting pauses on a growing timer instead of spinning.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>
#include <chrono>
#include <memory>

#include "net/shared_state.hpp"

namespace quib::net {

class Listener final : public std::enable_shared_from_this<Listener> {
 public:
  // Bound and listening, or the error that stopped it.
  static std::shared_ptr<Listener> open(boost::asio::io_context& io,
                                        const boost::asio::ip::tcp::endpoint& endpoint,
                                        SharedState& shared, boost::beast::error_code& error);

  Listener(boost::asio::io_context& io, SharedState& shared);
  boost::asio::ip::tcp::endpoint local_endpoint() const;
  void start();
  void stop();  // from any thread

 private:
  void accept();
  void on_accept(boost::beast::error_code error, boost::asio::ip::tcp::socket socket);
  void admit(boost::asio::ip::tcp::socket socket);
  void pause();

  boost::asio::io_context& io_;
  SharedState& shared_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  std::chrono::milliseconds backoff_{0};
};

}  // namespace quib::net

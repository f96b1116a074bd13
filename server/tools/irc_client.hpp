#pragma once
// A minimal IRC client for the comparison peer of the fan-out bench: registers a nickname,
// joins one channel, answers PING, reports each channel message it reads.
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "client.hpp"

namespace quib::tools {

class IrcClient : public std::enable_shared_from_this<IrcClient> {
 public:
  struct Handlers {
    std::function<void()> joined;  // the channel's member list arrived: messages reach us now
    std::function<void(const std::string& text, Clock::time_point read)> message;
    std::function<void()> failed;  // once, when the connection could not be made or was lost
  };

  IrcClient(asio::io_context& io, std::string nickname, std::string channel, Handlers handlers);

  void open(const tcp::endpoint& server);
  void say(const std::string& text);  // to the channel; thread-safe

 private:
  void read();
  void handle(const std::string& line, Clock::time_point read);
  void write(std::string line);
  void write_next();
  void fail();

  asio::strand<asio::io_context::executor_type> strand_;
  tcp::socket socket_;
  asio::streambuf buffer_;
  std::deque<std::string> outbox_;
  std::string nickname_;
  std::string channel_;
  Handlers handlers_;
  bool failed_ = false;
};

}  // namespace quib::tools

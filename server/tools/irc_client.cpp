/*
 * Speaks just enough IRC to register, join one channel and exchange messages, with every step
 * after the connect running on one strand. Incoming lines drive the progress: open sends NICK and
 * USER, handle answers the welcome with JOIN and reports the join once the names list ends.
 * Outgoing lines pass through a queue that has one write in flight at a time.
 */
#include "irc_client.hpp"

#include <istream>

namespace quib::tools {

namespace {

// The command of a line, after its optional ":prefix".
std::string command_of(const std::string& line) {
  // ":srv 366 bob #c :End" gives "366" and "PING :x" gives "PING". When no space follows the
  // command, the huge count makes substr run to the end of the line.
  size_t start = 0;
  if (line.starts_with(':')) {
    start = line.find(' ');
    if (start == std::string::npos) return "";
    ++start;
  }
  return line.substr(start, line.find(' ', start) - start);
}

// The trailing parameter: what follows the first " :" after the prefix.
std::string trailing_of(const std::string& line) {
  auto at = line.find(" :", line.starts_with(':') ? 1 : 0);
  return at == std::string::npos ? "" : line.substr(at + 2);
}

}  // namespace

IrcClient::IrcClient(asio::io_context& io, std::string nickname, std::string channel,
                     Handlers handlers)
    : strand_(asio::make_strand(io)),
      socket_(strand_),
      nickname_(std::move(nickname)),
      channel_(std::move(channel)),
      handlers_(std::move(handlers)) {}

void IrcClient::open(const tcp::endpoint& server) {
  auto self = shared_from_this();
  socket_.async_connect(server, [self](beast::error_code error) {
    if (error) return self->fail();
    self->socket_.set_option(tcp::no_delay(true));
    self->write("NICK " + self->nickname_);
    self->write("USER " + self->nickname_ + " 0 * :bench");
    self->read();
  });
}

void IrcClient::say(const std::string& text) {
  // Callers may be on any thread while outbox_ belongs to the strand, hence the post with a copy
  // of the text.
  asio::post(strand_, [self = shared_from_this(), text] {
    self->write("PRIVMSG " + self->channel_ + " :" + text);
  });
}

void IrcClient::read() {
  auto self = shared_from_this();
  // One read may bring in several lines. getline takes just the first, and the rest stays in
  // buffer_ for the next call.
  asio::async_read_until(socket_, buffer_, '\n', [self](beast::error_code error, size_t) {
    if (error) return self->fail();
    auto now = Clock::now();
    std::istream lines(&self->buffer_);
    std::string line;
    std::getline(lines, line);
    if (line.ends_with('\r')) line.pop_back();
    self->handle(line, now);
    self->read();
  });
}

void IrcClient::handle(const std::string& line, Clock::time_point read) {
  auto command = command_of(line);
  if (command == "PING") {
    write("PONG :" + trailing_of(line));
  } else if (command == "001") {  // welcome: registered
    write("JOIN " + channel_);
  } else if (command == "366") {  // end of the channel's names: joined
    handlers_.joined();
  } else if (command == "PRIVMSG") {
    handlers_.message(trailing_of(line), read);
  } else if (command == "ERROR" || command == "433" || command == "405" || command == "471") {
    fail();  // refused: nickname taken, too many channels, channel full
  }
}

void IrcClient::fail() {
  // A refusal, a failed read and a failed write can follow one another on the same connection;
  // only the first reaches the handler.
  if (failed_) return;
  failed_ = true;
  handlers_.failed();
}

// Runs on the strand; one write at a time.
void IrcClient::write(std::string line) {
  outbox_.push_back(std::move(line) + "\r\n");
  // A line stays in the queue until it is written, so a size of 1 means nothing was in flight. In
  // open, NICK starts writing at once and USER waits as the second entry until write_next takes it
  // up.
  if (outbox_.size() == 1) write_next();
}

void IrcClient::write_next() {
  auto self = shared_from_this();
  // The buffer only points at the string, so the front must stay in place until the handler pops
  // it; push_back on a deque does not move it.
  asio::async_write(socket_, asio::buffer(outbox_.front()),
                    [self](beast::error_code error, size_t) {
                      if (error) return self->fail();
                      self->outbox_.pop_front();
                      if (!self->outbox_.empty()) self->write_next();
                    });
}

}  // namespace quib::tools

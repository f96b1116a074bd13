#include "net/listener.hpp"

#include <boost/asio/post.hpp>

#include "log.hpp"
#include "net/http_session.hpp"

namespace quib::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kFirstBackoff = std::chrono::milliseconds(10);
constexpr auto kLongestBackoff = std::chrono::milliseconds(1000);

// Each socket's kernel send buffer, fixed instead of grown by the kernel (to MiBs where
// tcp_wmem allows): a client that stops reading holds at most this much of the service's memory
// in the kernel, and what does not fit waits in the service, where its limits count it (the
// budget of unread answers, a realtime socket's queue). The kernel doubles it for its overhead.
constexpr int kSendBuffer = 128 * 1024;

// Out of descriptors (this process or the whole system) or of kernel memory: accepting again
// at once would fail the same way.
bool out_of_resources(const beast::error_code& error) {
  // no_descriptors is the limit of this process; ENFILE, the system-wide one, has no named asio
  // error and is built from its errno value.
  return error == asio::error::no_descriptors ||
         error == beast::error_code(ENFILE, asio::error::get_system_category()) ||
         error == asio::error::no_buffer_space || error == asio::error::no_memory;
}

std::string busy_answer() {
  std::string body =
      R"({"error":"unavailable","message":"The service has too many connections now. Try again."})";
  return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
         "Retry-After: 5\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Over a cap: a short answer on the fresh socket (its send buffer is empty, so this does not
// block), then it is closed.
void refuse(tcp::socket& socket) {
  static const std::string kBusy = busy_answer();
  beast::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.write_some(asio::buffer(kBusy), ignored);
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace

std::shared_ptr<Listener> Listener::open(asio::io_context& io, const tcp::endpoint& endpoint,
                                         SharedState& shared, beast::error_code& error) {
  auto listener = std::make_shared<Listener>(io, shared);
  auto& acceptor = listener->acceptor_;
  acceptor.open(endpoint.protocol(), error);
  // Has to come before bind, so that a restarted server can take the port while old connections
  // are still in TIME_WAIT.
  if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return nullptr;
  return listener;
}

Listener::Listener(asio::io_context& io, SharedState& shared)
    : io_(io),
      shared_(shared),
      strand_(asio::make_strand(io)),
      acceptor_(strand_),
      retry_(strand_) {}

tcp::endpoint Listener::local_endpoint() const {
  return acceptor_.local_endpoint();
}

void Listener::start() {
  asio::post(strand_, [self = shared_from_this()] { self->accept(); });
}

void Listener::stop() {
  asio::post(strand_, [self = shared_from_this()] {
    // Closing ends a pending accept with operation_aborted, and cancelling ends a pending wait
    // with an error; neither handler goes on.
    beast::error_code ignored;
    self->acceptor_.close(ignored);
    self->retry_.cancel();
  });
}

void Listener::accept() {
  // A retry that had already fired when stop ran still gets here without an error, and ends at
  // this check.
  if (!acceptor_.is_open()) return;
  // Each socket gets its own strand, which HttpSession relies on when it posts answers to the
  // executor of its stream.
  acceptor_.async_accept(asio::make_strand(io_),
                         [self = shared_from_this()](beast::error_code error, tcp::socket socket) {
                           self->on_accept(error, std::move(socket));
                         });
}

void Listener::on_accept(beast::error_code error, tcp::socket socket) {
  if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
  if (out_of_resources(error)) return pause();
  // Any result other than a shortage ends the back-off, so the next shortage starts again at 10
  // ms.
  if (backoff_.count()) {
    log_line("accepting again");
    backoff_ = {};
  }
  // Other errors cost only this one connection; the loop goes on.
  if (!error) admit(std::move(socket));
  accept();
}

void Listener::admit(tcp::socket socket) {
  beast::error_code error;
  auto endpoint = socket.remote_endpoint(error);
  if (error) return;  // gone already
  auto peer = endpoint.address().to_string();
  auto slot = shared_.limits.take(peer);
  if (!slot) return refuse(socket);
  socket.set_option(tcp::no_delay(true), error);
  socket.set_option(asio::socket_base::send_buffer_size(kSendBuffer), error);
  std::make_shared<HttpSession>(std::move(socket), std::move(peer), shared_, std::move(*slot))
      ->start();
}

// The pending connection stays in the backlog until a descriptor is free again.
void Listener::pause() {
  if (!backoff_.count()) log_line("accepting paused: no file descriptor left");
  // Doubles from 10 ms: 20, 40, 80, 160, 320, 640, then 1280 is cut to 1000 and stays there. The
  // log line above appears only for the first pause of a run.
  backoff_ = std::min(kLongestBackoff, backoff_.count() ? backoff_ * 2 : kFirstBackoff);
  retry_.expires_after(backoff_);
  retry_.async_wait([self = shared_from_this()](beast::error_code error) {
    if (!error) self->accept();
  });
}

}  // namespace quib::net

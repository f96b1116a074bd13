#include "net/server.hpp"

#include <boost/asio.hpp>
#include <thread>
#include <vector>

#include "log.hpp"
#include "net/connection_limits.hpp"
#include "net/listener.hpp"
#include "net/shared_state.hpp"

namespace quib::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// Answer bytes that may wait for clients to read them: a few of the largest answers (a page
// of long messages is 1.6 MB) per address, and a modest share of memory in all.
constexpr size_t kUnreadAnswersTotal = 256 * 1024 * 1024;
constexpr size_t kUnreadAnswersPerAddress = 32 * 1024 * 1024;

int serve(const Config& config, app::Api& api, realtime::Hub& hub, realtime::Presence& presence,
          std::function<void()> sweep) {
  int threads = std::max(2, std::min(4, static_cast<int>(std::thread::hardware_concurrency())));
  // Declared before the io context, so that sockets it still holds at its end find them.
  asio::thread_pool workers(static_cast<size_t>(config.workers));
  ConnectionLimits limits(config.max_connections, config.max_connections_per_address);
  AnswerBudget answers(kUnreadAnswersTotal, kUnreadAnswersPerAddress);
  SharedState shared{config, api, hub, presence, workers, limits, answers};
  asio::io_context io(threads);

  beast::error_code error;
  auto address = asio::ip::make_address(config.listen_host, error);
  if (error) {
    log_line("quib-server: --listen has no valid address: " + config.listen_host);
    return 2;
  }
  auto listener = Listener::open(io, tcp::endpoint(address, config.listen_port), shared, error);
  if (!listener) {
    log_line("quib-server: cannot listen on " + config.listen_host + ":" +
             std::to_string(config.listen_port) + ": " + error.message());
    return 1;
  }
  auto bound = listener->local_endpoint();
  listener->start();
  log_line("listening on " + bound.address().to_string() + ":" + std::to_string(bound.port()) +
           " for " + config.public_origin);

  asio::steady_timer sweeper(io);
  std::function<void()> schedule_sweep = [&] {
    sweeper.expires_after(std::chrono::minutes(10));
    sweeper.async_wait([&](beast::error_code wait_error) {
      if (wait_error) return;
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
    grace.expires_after(std::chrono::milliseconds(300));
    grace.async_wait([&](beast::error_code) { io.stop(); });
  });

  std::vector<std::thread> runners;
  for (int i = 1; i < threads; ++i) runners.emplace_back([&] { io.run(); });
  io.run();
  for (auto& runner : runners) runner.join();
  // Work still queued off the workers posts its answers to the io context: finish it first.
  api.stop();
  workers.join();
  return 0;
}

}  // namespace quib::net

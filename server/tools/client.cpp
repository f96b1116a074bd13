/*
 * Drives a running service over HTTP and WebSocket for the bench tools. Http makes blocking calls
 * on one kept connection, and in_parallel spreads numbered jobs over threads that each own such a
 * connection. The setup helpers build on these: accounts first, then a channel with a text room,
 * then the joins, then a ticket per socket. RealtimeSocket spends that ticket in its handshake and
 * then reads frames asynchronously on whichever threads run its io_context, which IoThreads can
 * supply. Setup helpers throw CallFailed on an unexpected status, while sockets report through
 * their failure callback.
 */
#include "client.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>

namespace quib::tools {

std::optional<Target> parse_origin(const std::string& origin) {
  auto scheme = origin.find("://");
  if (scheme == std::string::npos || origin.substr(0, scheme) != "http") return std::nullopt;
  auto hostport = origin.substr(scheme + 3);
  auto colon = hostport.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == hostport.size()) return std::nullopt;
  return Target{hostport.substr(0, colon), hostport.substr(colon + 1)};
}

// Lifts the soft limit to the hard one, which needs no privilege. If either call fails, the limit
// stays as it was and the tool carries on.
void raise_open_files() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// Nearest rank, without interpolation. For 1500 values and p = 0.99, 0.99 × 1499 = 1484.01 rounds
// to index 1484 of the sorted values. Sorting works on the by-value copy, so the caller's order
// survives. An empty list gives 0.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto index = static_cast<size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
  return values[std::min(index, values.size() - 1)];
}

double elapsed_ms(Clock::time_point since, Clock::time_point until) {
  return std::chrono::duration<double, std::milli>(until - since).count();
}

// Resolves and connects before returning, and throws if either fails, so a constructed Http has
// been connected.
Http::Http(asio::io_context& io, const Target& target) : stream_(io), target_(target) {
  tcp::resolver resolver(io);
  stream_.connect(resolver.resolve(target.host, target.port));
  // Without this, small writes could be held back to be merged, and that delay would show up in
  // the latencies.
  stream_.socket().set_option(tcp::no_delay(true));
}

nlohmann::json Http::request(bhttp::verb method, const std::string& path,
                             const nlohmann::json& body, const std::string& token, int* status) {
  // A null body is sent as no bytes at all, not as the text "null".
  return request_bytes(method, path, body.is_null() ? "" : body.dump(), "application/json", token,
                       status);
}

nlohmann::json Http::request_bytes(bhttp::verb method, const std::string& path, std::string bytes,
                                   const std::string& content_type, const std::string& token,
                                   int* status) {
  // 11 means HTTP/1.1, whose connections persist by default, so successive calls can share the
  // stream.
  bhttp::request<bhttp::string_body> request{method, path, 11};
  request.set(bhttp::field::host, target_.host);
  request.set(bhttp::field::content_type, content_type);
  if (!token.empty()) request.set(bhttp::field::authorization, "Bearer " + token);
  request.body() = std::move(bytes);
  // Sets Content-Length from the body, so it has to come after the body is assigned.
  request.prepare_payload();
  auto start = Clock::now();
  bhttp::write(stream_, request);
  bhttp::response<bhttp::string_body> response;
  // The buffer is a member because a read may take in bytes past this response, which the next
  // read must see.
  bhttp::read(stream_, buffer_, response);
  last_exchange_ms_ = elapsed_ms(start);
  // Written only once a whole response has arrived; if the exchange throws, the caller's value is
  // untouched.
  if (status) *status = static_cast<int>(response.result_int());
  if (response.body().empty()) return nullptr;
  // With exceptions off, a body that isn't JSON yields a discarded value instead of a throw; an
  // empty body gave null above.
  return nlohmann::json::parse(response.body(), nullptr, false);
}

// The strand keeps this socket's handlers from overlapping when several threads run the
// io_context.
RealtimeSocket::RealtimeSocket(asio::io_context& io, FrameHandler on_frame,
                               std::function<void()> on_fail)
    : ws_(asio::make_strand(io)), on_frame_(std::move(on_frame)), on_fail_(std::move(on_fail)) {}

// The object must already be owned by a shared_ptr; each handler holds a copy of it, which keeps
// the socket alive while an operation is pending. The host must be a literal IP address:
// make_address throws on a name such as "localhost", which Http would resolve.
void RealtimeSocket::open(const Target& target, const std::string& ticket) {
  auto self = shared_from_this();
  auto endpoint = tcp::endpoint(asio::ip::make_address(target.host),
                                static_cast<unsigned short>(std::stoi(target.port)));
  beast::get_lowest_layer(ws_).async_connect(endpoint, [self, target,
                                                        ticket](beast::error_code error) {
    if (error) return self->on_fail_();
    beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true));
    // Has to be set before the handshake, since it edits the upgrade request.
    self->ws_.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.set(bhttp::field::origin, "quib://app"); }));
    self->ws_.async_handshake(target.host, "/api/realtime?ticket=" + ticket,
                              [self](beast::error_code error) {
                                if (error) return self->on_fail_();
                                self->read();
                              });
  });
}

// Each completed read starts the next, so one read at most is outstanding. After an error the
// chain ends.
void RealtimeSocket::read() {
  auto self = shared_from_this();
  ws_.async_read(buffer_, [self](beast::error_code error, size_t) {
    if (error) {
      // An aborted operation was cancelled on this side, so it isn't reported as a failure.
      if (error != asio::error::operation_aborted) self->on_fail_();
      return;
    }
    // Stamped before parsing, so that JSON work doesn't count towards the arrival time.
    auto now = Clock::now();
    auto frame =
        nlohmann::json::parse(beast::buffers_to_string(self->buffer_.data()), nullptr, false);
    // async_read appends to the buffer, so the old frame must go before the next read or the two
    // would be parsed together.
    self->buffer_.consume(self->buffer_.size());
    if (frame.is_object()) self->on_frame_(frame, now);
    self->read();
  });
}

// The work guard keeps run() from returning while no operation is pending, so threads may start
// before any socket is opened.
IoThreads::IoThreads(asio::io_context& io, int count) : io_(io), work_(asio::make_work_guard(io)) {
  threads_.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) threads_.emplace_back([this] { io_.run(); });
}

IoThreads::~IoThreads() {
  work_.reset();
  // Makes run() return without waiting for pending operations; sockets with reads still open would
  // otherwise hold up the joins.
  io_.stop();
  for (auto& thread : threads_) thread.join();
}

// Runs work for each index from 0 to count - 1 and returns when all threads have ended. The first
// exception is kept, the other threads stop before their next job, and it is rethrown here on the
// caller's thread. Work runs concurrently, so what it shares needs its own protection.
void in_parallel(const Target& target, int count, int connections,
                 const std::function<void(int index, Http& http)>& work) {
  std::atomic<int> next = 0;
  std::mutex mutex;
  std::exception_ptr failure;
  std::vector<std::thread> threads;
  for (int t = 0; t < std::max(1, connections); ++t)
    threads.emplace_back([&] {
      try {
        asio::io_context io;
        Http http(io, target);
        // The atomic counter hands out each index once. With 3 jobs and 2 threads, the threads
        // take 0, 1 and 2 between them, then draw 3 and 4 and leave.
        for (int index = next++; index < count; index = next++) {
          {
            std::lock_guard lock(mutex);
            if (failure) return;
          }
          work(index, http);
        }
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
      }
    });
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

std::vector<Account> register_accounts(const Target& target, const std::string& prefix, int count,
                                       int connections) {
  // Sized up front so that each job writes its own element without a lock, and account i is named
  // prefix + i whatever order the jobs finish in.
  std::vector<Account> accounts(static_cast<size_t>(count));
  in_parallel(target, count, connections, [&](int index, Http& http) {
    for (;;) {
      int status = 0;
      auto answer = http.request(bhttp::verb::post, "/api/account",
                                 {{"username", prefix + std::to_string(index)},
                                  {"password", "a bench password"},
                                  {"transport", "bearer"}},
                                 "", &status);
      // Retried without limit; other statuses than 200 end the whole registration.
      if (status == 503) {  // the hashing lane is full: as a client, wait for Retry-After
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        continue;
      }
      if (status != 200) throw CallFailed("registering " + prefix + std::to_string(index), status);
      accounts[static_cast<size_t>(index)] = {answer["user"]["id"], answer["token"]};
      return;
    }
  });
  return accounts;
}

// Returns the first text room the new channel already has, and creates one only if there is none.
ChannelRoom create_channel_with_room(Http& http, const Account& owner, const std::string& name) {
  int status = 0;
  auto created =
      http.request(bhttp::verb::post, "/api/channels", {{"name", name}}, owner.token, &status);
  if (status != 200) throw CallFailed("creating a channel", status);
  std::string channel_id = created["channel"]["id"];
  auto rooms = http.request(bhttp::verb::get, "/api/channels/" + channel_id + "/rooms", nullptr,
                            owner.token, &status);
  if (status != 200) throw CallFailed("listing rooms", status);
  for (const auto& room : rooms["rooms"])
    if (room["kind"] == "text") return {channel_id, room["id"]};
  auto room = http.request(bhttp::verb::post, "/api/channels/" + channel_id + "/rooms",
                           {{"kind", "text"}, {"name", "talk"}}, owner.token, &status);
  if (status != 200) throw CallFailed("creating a room", status);
  return {channel_id, room["room"]["id"]};
}

void join_channel(const Target& target, Http& owner_http, const Account& owner,
                  const std::string& channel_id, const std::vector<Account>& joiners,
                  int connections) {
  // The owner makes one invite over its own connection, and every joiner then accepts the same
  // code over the parallel ones.
  int status = 0;
  auto invite =
      owner_http.request(bhttp::verb::post, "/api/channels/" + channel_id + "/invites",
                         {{"expiresIn", 24 * 60 * 60}, {"maxUses", 0}}, owner.token, &status);
  if (status != 200) throw CallFailed("creating an invite", status);
  std::string code = invite["code"];
  in_parallel(target, static_cast<int>(joiners.size()), connections, [&](int index, Http& http) {
    // A separate status for each job; sharing the outer one would let threads overwrite each
    // other's result.
    int status = 0;
    http.request(bhttp::verb::post, "/api/invites/accept", {{"code", code}},
                 joiners[static_cast<size_t>(index)].token, &status);
    if (status != 200) throw CallFailed("accepting the invite", status);
  });
}

std::string realtime_ticket(Http& http, const Account& account) {
  int status = 0;
  auto answer =
      http.request(bhttp::verb::post, "/api/realtime/tickets", nullptr, account.token, &status);
  if (status != 200) throw CallFailed("asking for a ticket", status);
  return answer["ticket"];
}

}  // namespace quib::tools

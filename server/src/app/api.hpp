#pragma once
// The service above the network: CORS, the cookie Origin check, sessions, each route's policy
// (access, rate limit, the hashing lane), the UI folder, and the admission of realtime sockets.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/context.hpp"
#include "app/static_files.hpp"
#include "http/message.hpp"
#include "http/router.hpp"
#include "realtime/tickets.hpp"

namespace quib::app {

// The one path where the realtime socket opens (an upgrade; a plain GET gets 426).
inline constexpr std::string_view kRealtimePath = "/api/realtime";

struct Admission {
  std::optional<http::Response> refusal;       // answer this instead of upgrading
  std::optional<realtime::TicketOwner> owner;  // none: upgrade, then close with 4401
};

class Api {
 public:
  using Done = std::function<void(http::Response)>;

  Api(Services& services, http::Router routes);

  // How large a body the request may send (known from its head).
  size_t body_limit(std::string_view method, std::string_view path) const;
  // Answers through `done`, exactly once, from any thread, possibly before it returns. A route
  // that hashes runs on the hashing lane, one that decodes a picture on the decoding lane, so
  // the calling worker is free at once; when the lane is full the answer is 503. Never throws;
  // every failure is an answer.
  void handle(http::Request request, Done done);
  // The same, waiting for the answer.
  http::Response handle_and_wait(const http::Request& request);
  Admission admit_realtime(const http::Request& request);
  // Answers what still waits off the workers (the lanes) and takes no more of it; the
  // network layer calls it before its connections go.
  void stop();
  // The answer to a request whose body was too large or whose head was malformed.
  static http::Response too_large();

 private:
  struct Call;
  void handle_api(const std::shared_ptr<Call>& call);
  void run(const std::shared_ptr<Call>& call);
  bool allowed_origin(const std::string& origin) const;
  std::optional<storage::Session> authenticate(Call& call);

  Services& services_;
  http::Router router_;
  StaticFiles ui_;
};

}  // namespace quib::app

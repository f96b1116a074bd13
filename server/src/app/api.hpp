#pragma once
// The service above the network: CORS, the cookie Origin check, sessions, the route table, the
// UI folder, and the admission of realtime sockets.
#include <functional>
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
  explicit Api(Services& services);

  // How large a body the request may send (known from its head).
  size_t body_limit(std::string_view method, std::string_view path) const;
  // Never throws; every failure is an answer.
  http::Response handle(const http::Request& request);
  // The same, answered through `done` exactly once, from any thread, possibly before returning.
  void handle(http::Request request, std::function<void(http::Response)> done);
  Admission admit_realtime(const http::Request& request);
  // The answer to a request whose body was too large or whose head was malformed.
  static http::Response too_large();

 private:
  http::Response handle_api(const http::Request& request);
  bool allowed_origin(const std::string& origin) const;
  std::optional<storage::Session> authenticate(const http::Request& request, bool& by_cookie,
                                               bool& refresh_cookie, std::string& token);

  Services& services_;
  http::Router router_;
  StaticFiles ui_;
};

}  // namespace quib::app

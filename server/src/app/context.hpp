#pragma once
// What every handler gets: the request, its path parameters, the caller's session and the
// service's parts.
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/access.hpp"
#include "config.hpp"
#include "http/message.hpp"
#include "http/router.hpp"
#include "storage/storage.hpp"

namespace quib {
class WorkLane;
}
namespace quib::auth {
class HashingLane;
}
namespace quib::mail {
class Mailer;
}
namespace quib::limits {
class RateLimiter;
}
namespace quib::realtime {
class Hub;
class InviteExpiries;
class Presence;
class Scheduler;
class Tickets;
}  // namespace quib::realtime
namespace quib::voice {
class MediaServer;
}

namespace quib::app {

inline constexpr int64_t kSessionIdleMs = int64_t{30} * 24 * 3600 * 1000;  // 30 days unused
inline constexpr const char* kSessionCookie = "quib_session";

struct Services {
  const Config& config;
  storage::Storage& storage;
  realtime::Hub& hub;
  realtime::Tickets& tickets;
  mail::Mailer& mailer;
  limits::RateLimiter& limiter;
  auth::HashingLane& hashing;
  WorkLane& decoding;  // pictures are decoded on threads of their own
  realtime::Presence& presence;
  realtime::InviteExpiries& invite_expiries;
  voice::MediaServer& media;
  realtime::Scheduler& timers;  // the ends of direct calls' ringing
  std::function<int64_t()> now_ms;
  ChannelRoles channel_roles{};  // app::stored_roles in the service

  // Forgets the sessions' tickets and closes their sockets with 4401 (the rows are gone already).
  void sessions_ended(const std::vector<std::string>& session_ids);
};

struct Context {
  const http::Request& request;
  http::Params params;
  Services& services;
  std::optional<storage::Session> session;  // set on every signed-in route
  // A handler may hold its answer back this long (a guesser is answered slowly).
  std::chrono::milliseconds hold_answer{0};

  const std::string& user_id() const { return session->user_id; }
  // The request comes from a page of the public origin itself.
  bool from_public_origin() const;
};

}  // namespace quib::app

#pragma once
// The network layer, the only code that includes Beast/Asio: HTTP/1.1 with keep-alive, body
// limits, the realtime WebSocket, connection caps, and a clean stop on SIGTERM.
#include <functional>

#include "app/api.hpp"
#include "config.hpp"
#include "realtime/hub.hpp"
#include "realtime/presence.hpp"

namespace quib::net {

// Serves until SIGTERM or SIGINT; `sweep` runs every few minutes on a worker. Returns the
// process exit code.
int serve(const Config& config, app::Api& api, realtime::Hub& hub, realtime::Presence& presence,
          std::function<void()> sweep);

}  // namespace quib::net

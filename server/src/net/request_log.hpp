#pragma once
// The one log line per request: method, route pattern, status, milliseconds.
#include <chrono>
#include <string>

namespace quib::net {

using Clock = std::chrono::steady_clock;

void log_request(const std::string& method, const std::string& route, int status,
                 Clock::time_point start);

}  // namespace quib::net

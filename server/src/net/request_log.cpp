/*
 * Logs a request as one line, cutting the elapsed time to whole milliseconds: 1.9 ms is written as
 * "1ms".
 */
#include "net/request_log.hpp"

#include "log.hpp"

namespace quib::net {

void log_request(const std::string& method, const std::string& route, int status,
                 Clock::time_point start) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  log_line(method + " " + route + " " + std::to_string(status) + " " + std::to_string(ms) + "ms");
}

}  // namespace quib::net

/*
 * Writes one line to stderr, stamped in UTC to the millisecond, under a mutex so that lines from
 * several threads stay whole.
 */
#include "log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace quib {

void log_line(std::string_view text) {
  static std::mutex mutex;
  auto now = std::chrono::system_clock::now();
  auto seconds = std::chrono::system_clock::to_time_t(now);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  std::lock_guard lock(mutex);
  // The view need not end in a null, hence the explicit length; 7 ms prints as .007Z.
  std::fprintf(stderr, "%s.%03dZ %.*s\n", stamp, static_cast<int>(ms),
               static_cast<int>(text.size()), text.data());
}

}  // namespace quib

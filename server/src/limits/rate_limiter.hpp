#pragma once
// Sliding-window attempt counters by rule and key (an account or an address).
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config.hpp"

namespace quib::limits {

class RateLimiter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit RateLimiter(std::map<std::string, RateRule, std::less<>> rules,
                       Clock clock = std::chrono::steady_clock::now);

  // Seconds to wait when the key has used up its attempts, else nothing.
  std::optional<int> blocked(std::string_view rule, const std::string& key);
  void record(std::string_view rule, const std::string& key);
  // blocked(), and when not, record().
  std::optional<int> attempt(std::string_view rule, const std::string& key);

  struct Count {
    std::string_view rule;
    std::string key;
  };
  // Counts one attempt on every key, or on none when any of them is used up: then the longest
  // wait. Checked and counted at once, so parallel attempts cannot pass a limit together.
  std::optional<int> attempt_all(const std::vector<Count>& counts);
  // Takes back the newest attempt counted on the key, for an attempt that turned out not to count.
  void take_back(std::string_view rule, const std::string& key);

 private:
  using Attempts = std::deque<std::chrono::steady_clock::time_point>;
  std::optional<int> blocked_locked(const RateRule& rule, Attempts& attempts);
  void record_locked(std::string_view rule_name, const RateRule& rule, const std::string& key);

  std::map<std::string, RateRule, std::less<>> rules_;
  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Attempts, std::less<>> attempts_;  // "rule\nkey"
  size_t operations_ = 0;
};

}  // namespace quib::limits

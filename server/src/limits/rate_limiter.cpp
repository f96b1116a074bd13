/*
 * Decides whether a key may try again by keeping the times of its recent attempts, per rule and
 * key, and comparing how many still lie in the rule's window with the rule's count. The checking
 * and recording calls take the one mutex and then work through blocked_locked() and
 * record_locked(), which expect it held. An unknown rule name limits and records nothing. Entries
 * made by a mere check or emptied by take_back() stay in the map until a later clean-up.
 */
#include "limits/rate_limiter.hpp"

namespace quib::limits {

RateLimiter::RateLimiter(std::map<std::string, RateRule, std::less<>> rules, Clock clock)
    : rules_(std::move(rules)), clock_(std::move(clock)) {}

std::optional<int> RateLimiter::blocked_locked(const RateRule& rule, Attempts& attempts) {
  auto now = clock_();
  auto window = std::chrono::seconds(rule.window_s);
  while (!attempts.empty() && attempts.front() + window <= now) attempts.pop_front();
  if (static_cast<int>(attempts.size()) < rule.count) return std::nullopt;
  // The attempt whose end of window brings the number below the count. With a count of 3, a window
  // of 60 s and attempts at 0, 10 and 20 s, a check at 30 s picks the one at 0, free at 60, and
  // answers 30.
  auto free_at = attempts[attempts.size() - static_cast<size_t>(rule.count)] + window;
  // Rounded up, since a wait cut from 1.4 s to 1 would send the caller back too early.
  auto wait = std::chrono::ceil<std::chrono::seconds>(free_at - now).count();
  return static_cast<int>(std::max<long long>(1, wait));
}

std::optional<int> RateLimiter::blocked(std::string_view rule_name, const std::string& key) {
  auto rule = rules_.find(rule_name);
  if (rule == rules_.end()) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto found = attempts_.find(std::string(rule_name) + '\n' + key);
  if (found == attempts_.end()) return std::nullopt;
  return blocked_locked(rule->second, found->second);
}

void RateLimiter::record(std::string_view rule_name, const std::string& key) {
  auto rule = rules_.find(rule_name);
  if (rule == rules_.end()) return;
  std::lock_guard lock(mutex_);
  record_locked(rule_name, rule->second, key);
}

void RateLimiter::record_locked(std::string_view rule_name, const RateRule& rule,
                                const std::string& key) {
  auto now = clock_();
  auto& attempts = attempts_[std::string(rule_name) + '\n' + key];
  attempts.push_back(now);
  while (static_cast<int>(attempts.size()) > rule.count) attempts.pop_front();
  // Now and then forget keys whose window has passed, so memory stays bounded by activity.
  if (++operations_ % 4096 == 0) {
    for (auto it = attempts_.begin(); it != attempts_.end();) {
      // Entries are created only for rules found in rules_, which is why the result of find() is
      // used unchecked; a rule name must hold no line break, or this cut would fall short.
      auto name = std::string_view(it->first).substr(0, it->first.find('\n'));
      auto window = std::chrono::seconds(rules_.find(name)->second.window_s);
      // The newest attempt decides: once it is out of the window, so are the older ones.
      if (it->second.empty() || it->second.back() + window <= now)
        it = attempts_.erase(it);
      else
        ++it;
    }
  }
}

std::optional<int> RateLimiter::attempt(std::string_view rule_name, const std::string& key) {
  auto rule = rules_.find(rule_name);
  if (rule == rules_.end()) return std::nullopt;
  std::lock_guard lock(mutex_);  // checked and counted at once, so no burst slips through
  if (auto wait = blocked_locked(rule->second, attempts_[std::string(rule_name) + '\n' + key]))
    return wait;
  record_locked(rule_name, rule->second, key);
  return std::nullopt;
}

std::optional<int> RateLimiter::attempt_all(const std::vector<Count>& counts) {
  std::lock_guard lock(mutex_);
  std::optional<int> longest;
  for (const auto& count : counts) {
    auto rule = rules_.find(count.rule);
    if (rule == rules_.end()) continue;
    auto wait = blocked_locked(rule->second, attempts_[std::string(count.rule) + '\n' + count.key]);
    if (wait && (!longest || *wait > *longest)) longest = wait;
  }
  if (longest) return longest;
  for (const auto& count : counts) {
    auto rule = rules_.find(count.rule);
    if (rule != rules_.end()) record_locked(count.rule, rule->second, count.key);
  }
  return std::nullopt;
}

void RateLimiter::take_back(std::string_view rule_name, const std::string& key) {
  std::lock_guard lock(mutex_);
  auto found = attempts_.find(std::string(rule_name) + '\n' + key);
  if (found != attempts_.end() && !found->second.empty()) found->second.pop_back();
}

}  // namespace quib::limits

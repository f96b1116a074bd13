#pragma once
// Realtime tickets: single use, short-lived, bound to the session that asked. Kept in memory
// (a restart ends every socket anyway), and only as hashes.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quib::realtime {

struct TicketOwner {
  std::string user_id;
  std::string session_id;
};

class Tickets {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr auto kLifetime = std::chrono::seconds(30);
  // Live tickets one session may hold (a browser's tabs share it); a new one retires the oldest.
  static constexpr size_t kLivePerSession = 16;

  explicit Tickets(Clock clock = std::chrono::steady_clock::now);

  std::string issue(const TicketOwner& owner);
  std::optional<TicketOwner> redeem(const std::string& ticket);  // at most once, within 30 s
  void revoke_sessions(const std::vector<std::string>& session_ids);
  size_t live();  // issued, neither redeemed, revoked, retired nor expired

 private:
  void purge_expired(std::chrono::steady_clock::time_point now);
  void forget(std::string hash);

  Clock clock_;
  std::mutex mutex_;
  std::unordered_map<std::string, TicketOwner> owners_;  // by hash
  // Every ticket issued in the last 30 s, oldest first: with one lifetime for all, that is
  // the order they expire in. Some may be gone from owners_ already.
  std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> by_expiry_;
  std::unordered_map<std::string, std::deque<std::string>> by_session_;  // hashes, oldest first
};

}  // namespace quib::realtime

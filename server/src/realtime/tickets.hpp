#pragma once
// Realtime tickets: single use, short-lived, bound to the session that asked. Kept in memory
// (a restart ends every socket anyway), and only as hashes.
#include <chrono>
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
  using Clock = std::chrono::steady_clock;
  static constexpr auto kLifetime = std::chrono::seconds(30);

  std::string issue(const TicketOwner& owner);
  std::optional<TicketOwner> redeem(const std::string& ticket);  // at most once
  void revoke_sessions(const std::vector<std::string>& session_ids);

 private:
  struct Entry {
    TicketOwner owner;
    Clock::time_point expires;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;  // by hash
};

}  // namespace quib::realtime

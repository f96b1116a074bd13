#pragma once
// Who is online: a user is while at least one realtime socket of theirs is open, and until
// kPresenceGrace after the last one closes, so a reconnect within the grace changes nothing.
// Each real change is announced once, in the order the changes happened. Announcements and
// grace ends run on the scheduler, never on the thread that opened or closed a socket.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "realtime/scheduler.hpp"

namespace quib::realtime {

class Audiences;
class Hub;

inline constexpr std::chrono::milliseconds kPresenceGrace{10'000};

class Presence {
 public:
  using Announce = std::function<void(const std::string& user_id, bool online)>;
  Presence(std::unique_ptr<Scheduler> scheduler, Announce announce);
  Presence(const Presence&) = delete;

  // A socket of the user opened, or closed. Both return at once, from any thread.
  void opened(const std::string& user_id);
  void closed(const std::string& user_id);

  bool online(const std::string& user_id) const;
  // Those of `user_ids` who are online, in their order.
  std::vector<std::string> online_among(const std::vector<std::string>& user_ids) const;

 private:
  struct State {
    int sockets = 0;
    uint64_t grace = 0;  // the grace that runs while no socket is open
  };
  void grace_ended(const std::string& user_id, uint64_t grace);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, State> users_;  // the online ones
  uint64_t graces_ = 0;
  Announce announce_;
  // Last, so that it stops (and no job runs) before the rest goes.
  std::unique_ptr<Scheduler> scheduler_;
};

// Announces presence.updated to the user's presence watchers through the hub.
Presence::Announce announce_through(Hub& hub, Audiences& audiences);

}  // namespace quib::realtime

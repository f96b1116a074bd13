#pragma once
// Tells both people of a direct chat when an invite sent there expires, so that its card turns
// without a reload: a job on the scheduler at each open invite's expiry, armed when the invite
// is sent and again at start for those still open.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "realtime/scheduler.hpp"

namespace quib::storage {
class DirectChats;
}

namespace quib::realtime {

class InviteExpiries {
 public:
  using WallClock = std::function<int64_t()>;  // milliseconds since the epoch
  InviteExpiries(std::unique_ptr<Scheduler> scheduler, storage::DirectChats& chats,
                 WallClock now_ms);
  InviteExpiries(const InviteExpiries&) = delete;

  // Every invite sent in a direct chat that is open now; at start.
  void arm_open();
  // An invite open until `expires_at`.
  void arm(const std::string& invite_id, int64_t expires_at);

 private:
  void due(const std::string& invite_id, int64_t expires_at);

  storage::DirectChats& chats_;
  WallClock now_ms_;
  // Last, so that it stops (and no job runs) before the rest goes.
  std::unique_ptr<Scheduler> scheduler_;
};

}  // namespace quib::realtime

#include "realtime/invite_expiries.hpp"

#include <algorithm>

#include "storage/direct_chats.hpp"

namespace quib::realtime {

InviteExpiries::InviteExpiries(std::unique_ptr<Scheduler> scheduler, storage::DirectChats& chats,
                               WallClock now_ms)
    : chats_(chats), now_ms_(std::move(now_ms)), scheduler_(std::move(scheduler)) {}

void InviteExpiries::arm_open() {
  for (const auto& invite : chats_.open_invites(now_ms_()))
    arm(invite.invite_id, invite.expires_at);
}

void InviteExpiries::arm(const std::string& invite_id, int64_t expires_at) {
  auto wait = std::max<int64_t>(0, expires_at - now_ms_());
  scheduler_->after(std::chrono::milliseconds(wait),
                    [this, invite_id, expires_at] { due(invite_id, expires_at); });
}

void InviteExpiries::due(const std::string& invite_id, int64_t expires_at) {
  // The scheduler keeps its own clock; when the wall clock has not reached the expiry yet, wait
  // for the rest.
  auto now = now_ms_();
  if (now < expires_at) {
    arm(invite_id, expires_at);
    return;
  }
  chats_.announce_expiry(invite_id, now);
}

}  // namespace quib::realtime

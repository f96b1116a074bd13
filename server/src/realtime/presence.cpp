/*
 * Counts each user's open sockets and turns the first open and the last close into announcements.
 * A user stays in the map from the first socket until a grace ends undisturbed, so being in the
 * map is what online means. Socket changes and grace ends take the same mutex, while announcements
 * run as scheduler jobs outside it.
 */
#include "realtime/presence.hpp"

#include "realtime/audiences.hpp"
#include "realtime/events.hpp"
#include "realtime/hub.hpp"

namespace quib::realtime {

Presence::Presence(std::unique_ptr<Scheduler> scheduler, Announce announce)
    : announce_(std::move(announce)), scheduler_(std::move(scheduler)) {}

void Presence::opened(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  auto [state, appeared] = users_.try_emplace(user_id);
  ++state->second.sockets;
  // Graces are numbered from 1, so 0 matches no pending job: one still waiting will run and do
  // nothing.
  state->second.grace = 0;
  // Scheduled under the lock, so announcements keep the order of the changes.
  if (appeared)
    scheduler_->after(std::chrono::milliseconds(0), [this, user_id] { announce_(user_id, true); });
}

void Presence::closed(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  auto state = users_.find(user_id);
  // A close without a matching open is ignored, so the count never drops below zero.
  if (state == users_.end() || state->second.sockets == 0) return;
  if (--state->second.sockets > 0) return;
  // Closing starts grace 1, reopening sets 0, closing again starts grace 2: the job for 1 then
  // finds 2 and returns, and only the job for 2 removes the user.
  auto grace = state->second.grace = ++graces_;
  scheduler_->after(kPresenceGrace, [this, user_id, grace] { grace_ended(user_id, grace); });
}

void Presence::grace_ended(const std::string& user_id, uint64_t grace) {
  {
    std::lock_guard lock(mutex_);
    auto state = users_.find(user_id);
    // A socket opened within the grace, or a later grace runs.
    if (state == users_.end() || state->second.grace != grace) return;
    users_.erase(state);
  }
  // Runs on the scheduler: a later announcement can only run after this one.
  announce_(user_id, false);
}

bool Presence::online(const std::string& user_id) const {
  std::lock_guard lock(mutex_);
  return users_.contains(user_id);
}

std::vector<std::string> Presence::online_among(const std::vector<std::string>& user_ids) const {
  std::vector<std::string> online;
  std::lock_guard lock(mutex_);
  for (const auto& id : user_ids)
    if (users_.contains(id)) online.push_back(id);
  return online;
}

// The returned function holds references, so the hub and the audiences must outlive it.
Presence::Announce announce_through(Hub& hub, Audiences& audiences) {
  return [&hub, &audiences](const std::string& user_id, bool online) {
    auto event = presence_updated(user_id, online);
    hub.deliver(std::make_shared<const std::string>(frame(event)), audiences.users(event.audience));
  };
}

}  // namespace quib::realtime

/*
 * Issues random tickets and redeems each at most once, keeping only their hashes. The owners map
 * decides whether a ticket is live; the expiry queue and the per-session lists serve to find what
 * must leave it. Issuing, redeeming and counting purge expired tickets first.
 */
#include "realtime/tickets.hpp"

#include <algorithm>

#include "auth/crypto.hpp"

namespace quib::realtime {

Tickets::Tickets(Clock clock) : clock_(std::move(clock)) {}

std::string Tickets::issue(const TicketOwner& owner) {
  auto ticket = crypto::random_token();
  auto hash = crypto::token_hash(ticket);
  auto now = clock_();
  std::lock_guard lock(mutex_);
  purge_expired(now);
  auto& held = by_session_[owner.session_id];
  static_assert(kLivePerSession > 1, "retiring the oldest must leave the session's list");
  // With 16 tickets held, the oldest goes before the new one is added, so the session is back at
  // 16.
  if (held.size() >= kLivePerSession) forget(held.front());
  held.push_back(hash);
  by_expiry_.emplace_back(now + kLifetime, hash);
  owners_.emplace(std::move(hash), owner);
  return ticket;
}

std::optional<TicketOwner> Tickets::redeem(const std::string& ticket) {
  // Text of the wrong shape is turned away before any hashing or locking.
  if (!crypto::looks_like_token(ticket)) return std::nullopt;
  auto hash = crypto::token_hash(ticket);
  auto now = clock_();
  std::lock_guard lock(mutex_);
  purge_expired(now);
  auto found = owners_.find(hash);
  if (found == owners_.end()) return std::nullopt;
  auto owner = found->second;
  // Forgotten under the same lock as the lookup, so of two concurrent redeems only one gets the
  // owner.
  forget(std::move(hash));
  return owner;
}

void Tickets::revoke_sessions(const std::vector<std::string>& session_ids) {
  std::lock_guard lock(mutex_);
  for (const auto& session_id : session_ids) {
    auto held = by_session_.find(session_id);
    if (held == by_session_.end()) continue;
    // The hashes stay in by_expiry_ until their time comes, when forget() finds no owner and
    // returns.
    for (const auto& hash : held->second) owners_.erase(hash);
    by_session_.erase(held);
  }
}

size_t Tickets::live() {
  std::lock_guard lock(mutex_);
  purge_expired(clock_());
  return owners_.size();
}

void Tickets::purge_expired(std::chrono::steady_clock::time_point now) {
  // A ticket issued at second 0 is already expired at exactly second 30.
  while (!by_expiry_.empty() && by_expiry_.front().first <= now) {
    forget(by_expiry_.front().second);
    by_expiry_.pop_front();
  }
}

// By value: issue() passes the oldest hash of a session's list, which this erases from.
// NOLINTNEXTLINE(performance-unnecessary-value-param): must not alias what it erases
void Tickets::forget(std::string hash) {
  auto found = owners_.find(hash);
  if (found == owners_.end()) return;  // redeemed, revoked or retired before
  auto held = by_session_.find(found->second.session_id);
  if (held != by_session_.end()) {
    std::erase(held->second, hash);
    if (held->second.empty()) by_session_.erase(held);
  }
  owners_.erase(found);
}

}  // namespace quib::realtime

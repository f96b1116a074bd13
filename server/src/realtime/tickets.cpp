#include "realtime/tickets.hpp"

#include <algorithm>

#include "auth/crypto.hpp"

namespace quib::realtime {

std::string Tickets::issue(const TicketOwner& owner) {
  auto ticket = crypto::random_token();
  auto now = Clock::now();
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.expires <= now; });
  entries_.emplace(crypto::token_hash(ticket), Entry{owner, now + kLifetime});
  return ticket;
}

std::optional<TicketOwner> Tickets::redeem(const std::string& ticket) {
  if (!crypto::looks_like_token(ticket)) return std::nullopt;
  auto hash = crypto::token_hash(ticket);
  std::lock_guard lock(mutex_);
  auto found = entries_.find(hash);
  if (found == entries_.end()) return std::nullopt;
  auto entry = std::move(found->second);
  entries_.erase(found);
  if (entry.expires <= Clock::now()) return std::nullopt;
  return entry.owner;
}

void Tickets::revoke_sessions(const std::vector<std::string>& session_ids) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& entry) {
    return std::find(session_ids.begin(), session_ids.end(), entry.second.owner.session_id) !=
           session_ids.end();
  });
}

}  // namespace quib::realtime

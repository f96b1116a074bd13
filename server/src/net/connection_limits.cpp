/*
 * Hands out counted slots that give their place back when destroyed. take() checks both caps and
 * raises both counts under one lock, so parallel callers cannot pass a cap together; a slot calls
 * release() through a plain pointer, so a ConnectionLimits must outlive its slots.
 */
#include "net/connection_limits.hpp"

#include <utility>

namespace quib::net {

ConnectionSlot::ConnectionSlot(ConnectionLimits& limits, std::string address)
    : limits_(&limits), address_(std::move(address)) {}

// The source is left without limits_, so its destructor releases nothing and the connection is
// counted once.
ConnectionSlot::ConnectionSlot(ConnectionSlot&& other) noexcept
    : limits_(std::exchange(other.limits_, nullptr)), address_(std::move(other.address_)) {}

ConnectionSlot& ConnectionSlot::operator=(ConnectionSlot&& other) noexcept {
  if (this != &other) {
    if (limits_) limits_->release(address_);
    limits_ = std::exchange(other.limits_, nullptr);
    address_ = std::move(other.address_);
  }
  return *this;
}

ConnectionSlot::~ConnectionSlot() {
  if (limits_) limits_->release(address_);
}

ConnectionLimits::ConnectionLimits(int total, int per_address)
    : total_cap_(total), per_address_cap_(per_address) {}

std::optional<ConnectionSlot> ConnectionLimits::take(const std::string& address) {
  std::lock_guard lock(mutex_);
  if (open_ >= total_cap_) return std::nullopt;
  auto& from_address = per_address_[address];
  if (from_address >= per_address_cap_) return std::nullopt;
  ++from_address;
  ++open_;
  return ConnectionSlot(*this, address);
}

void ConnectionLimits::release(const std::string& address) {
  std::lock_guard lock(mutex_);
  --open_;
  auto found = per_address_.find(address);
  // Erased at zero, so that addresses without open connections do not pile up.
  if (found != per_address_.end() && --found->second <= 0) per_address_.erase(found);
}

}  // namespace quib::net

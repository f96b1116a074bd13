#include "net/answer_budget.hpp"

#include <malloc.h>

#include <utility>

namespace quib::net {

namespace {

// Answers, and the work of making them, leave the allocator's heaps full of free pages that it
// keeps for later; once this much has been answered and nothing waits, they go back to the system.
constexpr size_t kTrimAfter = 64 * 1024 * 1024;

}  // namespace

AnswerHold::AnswerHold(AnswerBudget& budget, std::string address, size_t bytes)
    : budget_(&budget), address_(std::move(address)), bytes_(bytes) {}

AnswerHold::AnswerHold(AnswerHold&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      address_(std::move(other.address_)),
      bytes_(other.bytes_) {}

AnswerHold& AnswerHold::operator=(AnswerHold&& other) noexcept {
  if (this != &other) {
    if (budget_) budget_->release(address_, bytes_);
    budget_ = std::exchange(other.budget_, nullptr);
    address_ = std::move(other.address_);
    bytes_ = other.bytes_;
  }
  return *this;
}

AnswerHold::~AnswerHold() {
  if (budget_) budget_->release(address_, bytes_);
}

AnswerBudget::AnswerBudget(size_t total, size_t per_address)
    : total_budget_(total), per_address_budget_(per_address) {}

std::optional<AnswerHold> AnswerBudget::hold(const std::string& address, size_t bytes) {
  std::lock_guard lock(mutex_);
  answered_since_trim_ += bytes;  // freed once written, or at once when refused
  if (bytes > total_budget_ - held_) return std::nullopt;
  auto& from_address = per_address_[address];
  if (bytes > per_address_budget_ - from_address) {
    if (from_address == 0) per_address_.erase(address);
    return std::nullopt;
  }
  from_address += bytes;
  held_ += bytes;
  return AnswerHold(*this, address, bytes);
}

void AnswerBudget::release(const std::string& address, size_t bytes) {
  bool trim = false;
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
    auto found = per_address_.find(address);
    if (found != per_address_.end() && (found->second -= bytes) == 0) per_address_.erase(found);
    trim = held_ == 0 && answered_since_trim_ >= kTrimAfter;
    if (trim) answered_since_trim_ = 0;
  }
  if (trim) malloc_trim(0);
}

}  // namespace quib::net

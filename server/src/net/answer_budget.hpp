#pragma once
// Bytes of answers that wait in memory for their client to take them, in all and per peer
// address. An answer over a budget is refused instead, so clients that ask and never read hold
// at most the budgets, however many connections they open. After large answers it gives the
// memory they took back to the system.
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quib::net {

class AnswerBudget;

// The bytes of one answer until it has been written (or its connection ended). Move-only.
class AnswerHold {
 public:
  AnswerHold(AnswerHold&& other) noexcept;
  AnswerHold& operator=(AnswerHold&& other) noexcept;
  AnswerHold(const AnswerHold&) = delete;
  AnswerHold& operator=(const AnswerHold&) = delete;
  ~AnswerHold();

 private:
  friend class AnswerBudget;
  AnswerHold(AnswerBudget& budget, std::string address, size_t bytes);
  AnswerBudget* budget_;
  std::string address_;
  size_t bytes_;
};

class AnswerBudget {
 public:
  AnswerBudget(size_t total, size_t per_address);
  // A hold when both sums stay within their budgets with these bytes, else nothing.
  // Thread-safe.
  std::optional<AnswerHold> hold(const std::string& address, size_t bytes);

 private:
  friend class AnswerHold;
  void release(const std::string& address, size_t bytes);

  const size_t total_budget_, per_address_budget_;
  std::mutex mutex_;
  size_t held_ = 0;
  size_t answered_since_trim_ = 0;
  std::map<std::string, size_t, std::less<>> per_address_;
};

}  // namespace quib::net

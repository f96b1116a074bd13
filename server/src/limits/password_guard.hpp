#pragma once
// The brute-force guard of every password check (sign-in, and the password the e-mail change asks
// for). Failures are held per account and address together, so guessing from one place stops
// there while the owner elsewhere can still sign in; an account failing from many places is
// answered slowly instead of refused. Names without an account fill a bucket of their own, so
// guessing names cannot lock real accounts out of an address (which, behind a proxy that is not
// trusted, every client shares).
#include <chrono>
#include <string>
#include <variant>

#include "limits/rate_limiter.hpp"

namespace quib::limits {

// The answer to an account that fails from many places comes this much later.
inline constexpr std::chrono::milliseconds kSlowAnswer{2000};

class PasswordGuard {
 public:
  enum class Check { sign_in, password_confirmation };

  // Counts the attempt as a failure before the password is checked, in one step with the check
  // of the limits; `account` is the normalised username of an account (empty when no account
  // has the name). A sign-in also counts against the account's sign-ins. Answers the wait when
  // a limit holds.
  static std::variant<PasswordGuard, int> begin(RateLimiter& limiter, Check check,
                                                std::string account, std::string address);

  // The account failed often lately from anywhere: answer after kSlowAnswer.
  bool slowed() const { return slowed_; }
  // The password was right: the attempt is no failure.
  void succeeded();
  // The password was wrong.
  void failed();

 private:
  PasswordGuard(RateLimiter& limiter, Check check, std::string account, std::string address,
                bool slowed);

  RateLimiter* limiter_;
  Check check_;
  std::string account_, address_;
  bool slowed_;
};

}  // namespace quib::limits

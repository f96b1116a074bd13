#include "limits/password_guard.hpp"

namespace quib::limits {

namespace {

// The rules, by name (see default_rate_limits).
constexpr std::string_view kAddress = "sign-in-address";  // failures of accounts from one address
constexpr std::string_view kUnknown = "sign-in-unknown";  // failures of unknown names, one address
constexpr std::string_view kAccountAddress = "sign-in-account";  // of one account from one address
constexpr std::string_view kAccountAnywhere = "sign-in-account-slow";  // of one account, anywhere
constexpr std::string_view kSuccesses = "sign-in-success";             // sign-ins of one account

std::string account_at(const std::string& account, const std::string& address) {
  return account + '\n' + address;
}

}  // namespace

PasswordGuard::PasswordGuard(RateLimiter& limiter, Check check, std::string account,
                             std::string address, bool slowed)
    : limiter_(&limiter),
      check_(check),
      account_(std::move(account)),
      address_(std::move(address)),
      slowed_(slowed) {}

std::variant<PasswordGuard, int> PasswordGuard::begin(RateLimiter& limiter, Check check,
                                                      std::string account, std::string address) {
  std::vector<RateLimiter::Count> counts;
  if (account.empty()) {
    counts.push_back({kUnknown, address});
  } else {
    counts.push_back({kAddress, address});
    counts.push_back({kAccountAddress, account_at(account, address)});
    if (check == Check::sign_in) counts.push_back({kSuccesses, account});
  }
  if (auto wait = limiter.attempt_all(counts)) return *wait;
  bool slowed = !account.empty() && limiter.blocked(kAccountAnywhere, account).has_value();
  return PasswordGuard(limiter, check, std::move(account), std::move(address), slowed);
}

void PasswordGuard::succeeded() {
  if (account_.empty()) return;  // no account, no right password
  limiter_->take_back(kAddress, address_);
  limiter_->take_back(kAccountAddress, account_at(account_, address_));
}

void PasswordGuard::failed() {
  if (account_.empty()) return;
  if (check_ == Check::sign_in) limiter_->take_back(kSuccesses, account_);
  limiter_->record(kAccountAnywhere, account_);
}

}  // namespace quib::limits

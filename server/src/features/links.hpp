#pragma once
// The mails with links: address confirmation and password reset.
#include <optional>
#include <string>

#include "app/context.hpp"

namespace quib::features {

inline constexpr int64_t kConfirmLinkMs = int64_t{24} * 3600 * 1000;
inline constexpr int64_t kResetLinkMs = int64_t{30} * 60 * 1000;

// Counts one mail with a link to `address` asked by this request's client (and, when given, for
// the account `user_id`), before anything changes: the wait when the mailbox has had enough from
// this client or from everyone lately, or the account has. A mailbox is one whatever the letter
// case, so nobody can aim the service at it; each client has a budget of its own for it, so a
// stranger cannot spend the owner's.
std::optional<int> count_mail(app::Context& context, const std::string& address,
                              const std::string& user_id = "");

// A reset request: counts against this client's budget for the mailbox whether or not an
// account has the address, so the answer tells nothing; true when a reset mail may go too,
// which counts against the mailbox's budget from everyone.
struct ResetMail {
  std::optional<int> wait;  // the client asked too often: refuse
  bool send = false;
};
ResetMail count_reset_mail(app::Context& context, const std::string& address, bool has_account);

void mail_confirmation_link(app::Services& services, const std::string& username,
                            const std::string& address, const std::string& token);
void mail_reset_link(app::Services& services, const std::string& username,
                     const std::string& address, const std::string& token);

}  // namespace quib::features

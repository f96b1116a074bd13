#pragma once
// The mails with links: address confirmation and password reset.
#include <optional>
#include <string>

#include "app/context.hpp"

namespace quib::features {

inline constexpr int64_t kConfirmLinkMs = int64_t{24} * 3600 * 1000;
inline constexpr int64_t kResetLinkMs = int64_t{30} * 60 * 1000;

// Counts one mail with a link to `address` (and, when given, for the account `user_id`), before
// anything changes: the wait when the recipient or the account has had enough lately. Every mail
// counts for its recipient, so nobody can aim the service at one address.
std::optional<int> count_mail(app::Services& services, const std::string& address,
                              const std::string& user_id = "");

void mail_confirmation_link(app::Services& services, const std::string& username,
                            const std::string& address, const std::string& token);
void mail_reset_link(app::Services& services, const std::string& username,
                     const std::string& address, const std::string& token);

}  // namespace quib::features

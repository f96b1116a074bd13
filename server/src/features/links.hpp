#pragma once
// The mails with links: address confirmation and password reset.
#include <string>

#include "app/context.hpp"

namespace quib::features {

inline constexpr int64_t kConfirmLinkMs = int64_t{24} * 3600 * 1000;
inline constexpr int64_t kResetLinkMs = int64_t{30} * 60 * 1000;

void mail_confirmation_link(app::Services& services, const std::string& username,
                            const std::string& address, const std::string& token);
void mail_reset_link(app::Services& services, const std::string& username,
                     const std::string& address, const std::string& token);

}  // namespace quib::features

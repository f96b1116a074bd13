/*
 * Checks the password of the signed-in user behind the shared guess limiter. The guard is asked
 * first, then told how the check ended.
 */
#include "features/password_confirmation.hpp"

#include "auth/hashing_lane.hpp"
#include "http/errors.hpp"
#include "limits/password_guard.hpp"

namespace quib::features {

std::optional<http::Response> check_password(app::Context& context, const std::string& username,
                                             const std::string& password) {
  auto& services = context.services;
  auto guarded = limits::PasswordGuard::begin(services.limiter,
                                              limits::PasswordGuard::Check::password_confirmation,
                                              username, context.request.peer);
  // A refused attempt ends here, before any hash is computed.
  if (auto* wait = std::get_if<int>(&guarded)) return http::rate_limited(*wait);
  auto& guard = std::get<limits::PasswordGuard>(guarded);
  if (guard.slowed()) context.hold_answer = limits::kSlowAnswer;
  auto hash = services.storage.accounts.password_hash(context.user_id());
  // An account without a stored hash counts as a failed guess and gets the same answer as a wrong
  // password.
  if (!hash || !services.hashing.verify_password(password, *hash)) {
    guard.failed();
    return http::error(http::Error::wrong_password);
  }
  guard.succeeded();
  return std::nullopt;
}

}  // namespace quib::features

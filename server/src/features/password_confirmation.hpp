#pragma once
// The password a signed-in user gives again before a change that needs it (a new address, the
// account's deletion). Guesses count like sign-ins, so a stolen session cannot find it this way.
#include <optional>
#include <string>

#include "app/context.hpp"

namespace quib::features {

// Nothing when `password` is the user's; else the answer (wrong_password, or rate_limited).
std::optional<http::Response> check_password(app::Context& context, const std::string& username,
                                             const std::string& password);

}  // namespace quib::features

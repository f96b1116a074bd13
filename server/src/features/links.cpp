/*
 * Composes the two mails that carry a link with a token, and counts a mail against the rate
 * limits. The two senders check no limit themselves, so a caller runs count_mail first and goes on
 * only when it returns nothing. Both links put the token after a #, a part that browsers do not
 * send with the page request, so opening the link does not write the token into a server's request
 * log.
 */
#include "features/links.hpp"

#include "limits/rate_limiter.hpp"
#include "mail/mailer.hpp"

namespace quib::features {

std::optional<int> count_mail(app::Services& services, const std::string& address,
                              const std::string& user_id) {
  std::vector<limits::RateLimiter::Count> counts{{"mail-address", address}};
  // With the default empty user_id only the address is counted, as in a reset request, where
  // nobody is signed in.
  if (!user_id.empty()) counts.push_back({"mail-account", user_id});
  return services.limiter.attempt_all(counts);
}

void mail_confirmation_link(app::Services& services, const std::string& username,
                            const std::string& address, const std::string& token) {
  const auto& origin = services.config.public_origin;
  services.mailer.send({
      address,
      "Confirm your email address for Quib",
      "Hello " + username + ",\n\n" + "Open this link within 24 hours to make " + address +
          " the email address of your Quib account " + username + ":\n\n" + origin +
          "/confirm-email#" + token + "\n\n" +
          "Quib uses the address for one thing: a link that resets your password if you forget "
          "it. Nobody else sees it.\n\n"
          "If you did not ask for this, ignore this mail. The address stays unconfirmed.\n",
  });
}

void mail_reset_link(app::Services& services, const std::string& username,
                     const std::string& address, const std::string& token) {
  const auto& origin = services.config.public_origin;
  // The 30 minutes are plain text here, while the expiry comes from kResetLinkMs (1,800,000 ms),
  // so the two have to change together.
  services.mailer.send({
      address,
      "Choose a new password for Quib",
      "Hello,\n\n"
      "Someone asked to reset the password of your Quib account on " +
          origin + ".\n\nYour username is: " + username + "\n\n" +
          "Open this link within 30 minutes to choose a new password. It works once, and signs "
          "your account out on every device:\n\n" +
          origin + "/reset-password#" + token + "\n\n" +
          "If you did not ask for this, ignore this mail. Your password stays as it is.\n",
  });
}

}  // namespace quib::features

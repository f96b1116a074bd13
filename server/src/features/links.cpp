/*
 * Decides whether a mail with a link may go out, and writes the two kinds of such mail. Callers
 * count first, then store the hash of a token, then hand the plain token to the matching mail
 * function, which builds the link from the configured public origin. The budgets live in the
 * shared rate limiter under keys made from the lower-cased address, the client's peer and the
 * account id, so the address must pass through the same folding wherever it is counted.
 */
#include "features/links.hpp"

#include <cctype>

#include "limits/rate_limiter.hpp"
#include "mail/mailer.hpp"

namespace quib::features {

namespace {

// The rules, by name (see default_rate_limits).
constexpr std::string_view kFromClient = "mail-address";  // to one mailbox, asked by one client
constexpr std::string_view kMailbox = "mail-mailbox";     // to one mailbox, from everyone
constexpr std::string_view kAccount = "mail-account";     // confirmation links of one account

// Mail systems treat the local part's case alike, so one budget serves every spelling.
std::string mailbox(const std::string& address) {
  std::string key = address;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char holds for bytes from 0x80 up on many platforms.
  for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

std::string from_client(const app::Context& context, const std::string& address) {
  // The line feed separates the two parts of the key, so an address and a peer cannot run together
  // into the key of another pair.
  return mailbox(address) + '\n' + context.request.peer;
}

}  // namespace

std::optional<int> count_mail(app::Context& context, const std::string& address,
                              const std::string& user_id) {
  // All the budgets go to the limiter in one call and give one answer, instead of being tried one
  // after the other.
  std::vector<limits::RateLimiter::Count> counts{{kFromClient, from_client(context, address)},
                                                 {kMailbox, mailbox(address)}};
  // An empty id means no account is involved, and the account rule is left out; otherwise all such
  // callers would share one budget under the empty key.
  if (!user_id.empty()) counts.push_back({kAccount, user_id});
  return context.services.limiter.attempt_all(counts);
}

// The client's budget is tried first and for every request. The mailbox's budget is tried only
// when an account has the address, because && stops at a false `has_account`, so requests for
// unknown addresses leave it untouched.
ResetMail count_reset_mail(app::Context& context, const std::string& address, bool has_account) {
  auto& limiter = context.services.limiter;
  if (auto wait = limiter.attempt(kFromClient, from_client(context, address))) return {wait};
  // Past the mailbox's budget the mail stays unsent and the answer the same.
  return {std::nullopt, has_account && !limiter.attempt(kMailbox, mailbox(address)).has_value()};
}

void mail_confirmation_link(app::Services& services, const std::string& username,
                            const std::string& address, const std::string& token) {
  // The token follows a '#', and browsers do not send that part of a link to the server, so the
  // page has to read it and post it. The 24 hours in the text must be kept equal to
  // kConfirmLinkMs.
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
  // The 30 minutes in the text must be kept equal to kResetLinkMs.
  const auto& origin = services.config.public_origin;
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

// The account's e-mail address: read, set or remove (with the password), cancel or resend the
// pending one, and confirm it with the mailed link.
#include "app/context.hpp"
#include "app/records.hpp"
#include "auth/crypto.hpp"
#include "auth/rules.hpp"
#include "features/links.hpp"
#include "features/password_confirmation.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"
#include "mail/mailer.hpp"

namespace quib::features {

namespace {

struct SetEmailBody {
  std::string address;
  std::string password;
  static constexpr auto members() {
    // An empty `address` is a valid request here, not a missing value: set_email takes it as the
    // wish to remove the address, and the password is checked for that too.
    return std::tuple{http::member("address", &SetEmailBody::address),
                      http::member("password", &SetEmailBody::password)};
  }
};

struct ConfirmBody {
  std::string token;
  static constexpr auto members() { return std::tuple{http::member("token", &ConfirmBody::token)}; }
};

http::Response no_mail() {
  return http::error(http::Error::not_found, "This service sends no mail.");
}

// The addresses as the change left them (its email.updated is published already).
http::Response changed(app::Context& context) {
  // Read back from storage after the write, so the answer shows what was stored and not what the
  // client typed.
  return http::json_response(
      200, app::email_record(context.services.storage.emails.email(context.user_id())));
}

http::Response read_email(app::Context& context) {
  return http::json_response(
      200, app::email_record(context.services.storage.emails.email(context.user_id())));
}

// Mails a fresh link for the pending address; the old link stops working.
std::optional<http::Response> mail_new_link(app::Context& context, const storage::User& user,
                                            const std::string& address, bool replace_address) {
  auto& services = context.services;
  // Counted before a token exists or a row changes, so a refused request leaves the pending
  // address and its old link as they were.
  if (auto wait = count_mail(context, address, user.id)) return http::rate_limited(*wait);
  // Storage gets the hash of the token while the plain token goes into the mail, so confirm() has
  // to hash what it receives before it can look it up.
  auto token = crypto::random_token();
  // The expiry is an absolute time: now plus 86,400,000 ms, the 24 hours that the mail's text
  // promises.
  storage::NewLink link{crypto::token_hash(token), services.now_ms() + kConfirmLinkMs};
  // set_email passes true to store a new pending address together with its link; resend passes
  // false, which keeps the address and swaps the link.
  if (replace_address)
    services.storage.emails.set_pending_email(user.id, address, link);
  else
    services.storage.emails.replace_email_link(user.id, link);
  // Sent after the link is stored, so a link that reaches the reader quickly is already known.
  mail_confirmation_link(services, user.username, address, token);
  return std::nullopt;
}

// Runs from cheap checks to costly ones: body, mailer, address format, then the password. Past
// those it takes one of three ways: an empty address removes, the confirmed address cancels what
// is pending, and anything else mails a link and waits for confirm().
http::Response set_email(app::Context& context) {
  auto read = http::read_body<SetEmailBody>(context.request);
  if (!read.ok()) return read.failure();
  auto& body = read.value();
  auto& services = context.services;
  if (!services.mailer.available()) return no_mail();

  auto address = rules::normalize_email(body.address);
  // Emptiness is judged after normalizing, and the format before the password, so a mistyped
  // address costs no password attempt.
  if (!address.empty() && !rules::valid_email(address))
    return http::error(http::Error::invalid_email);
  const auto& user_id = context.user_id();
  auto user = services.storage.accounts.user(user_id);
  // The account can be gone although the request came in signed in; the password check and the
  // mail both need its username.
  if (!user) return http::error(http::Error::unauthorized);
  // The password guards the address, which can reset it.
  if (auto refused = check_password(context, user->username, body.password)) return *refused;

  if (address.empty()) {
    services.storage.emails.remove_email(user_id);
    return changed(context);
  }
  // Decided before mail_new_link, so entering the confirmed address again sends no mail and uses
  // up no mail budget.
  if (services.storage.emails.email(user_id).address == address) {
    services.storage.emails.cancel_pending_email(user_id);  // it is the confirmed one already
    return changed(context);
  }
  if (auto refused = mail_new_link(context, *user, address, true)) return *refused;
  return changed(context);
}

http::Response cancel_pending(app::Context& context) {
  context.services.storage.emails.cancel_pending_email(context.user_id());
  return changed(context);
}

// Takes no address from the client: the mail goes to the pending one in storage, which was set
// with the password, so no password is asked again here.
http::Response resend(app::Context& context) {
  auto& services = context.services;
  if (!services.mailer.available()) return no_mail();
  auto state = services.storage.emails.email(context.user_id());
  if (!state.pending)
    return http::error(http::Error::not_found, "No address is waiting for confirmation.");
  auto user = services.storage.accounts.user(context.user_id());
  if (!user) return http::error(http::Error::unauthorized);
  if (auto refused = mail_new_link(context, *user, *state.pending, false)) return *refused;
  // This is the state read before the new link was stored; the resend leaves the addresses
  // themselves alone.
  return http::json_response(200, app::email_record(state));
}

// Works without a session, since the link may be opened in a browser that is not signed in: the
// token alone decides which account is meant.
http::Response confirm(app::Context& context) {
  auto read = http::read_body<ConfirmBody>(context.request);
  if (!read.ok()) return read.failure();
  const auto& token = read.value().token;
  // A malformed token gets the same answer as an expired one and never reaches storage.
  if (!crypto::looks_like_token(token)) return http::error(http::Error::link_expired);
  auto& services = context.services;
  auto result = services.storage.emails.confirm_email(crypto::token_hash(token), services.now_ms());
  switch (result.kind) {
    case storage::Confirmed::Kind::expired:
      return http::error(http::Error::link_expired);
    case storage::Confirmed::Kind::taken:
      return http::error(http::Error::email_taken);
    case storage::Confirmed::Kind::ok:
      break;
  }
  return http::json_response(200, {{"username", result.username}, {"address", result.address}});
}

}  // namespace

std::vector<http::Route> email_routes() {
  using http::Access;
  // `hashes` is set on the PUT row alone, the one whose handler verifies a password.
  return {
      {.method = "GET",
       .pattern = "/api/account/email",
       .access = Access::signed_in,
       .handler = read_email},
      {.method = "PUT",
       .pattern = "/api/account/email",
       .access = Access::signed_in,
       .handler = set_email,
       .hashes = true},
      {.method = "DELETE",
       .pattern = "/api/account/email/pending",
       .access = Access::signed_in,
       .handler = cancel_pending},
      {.method = "POST",
       .pattern = "/api/account/email/pending/resend",
       .access = Access::signed_in,
       .handler = resend},
      {.method = "POST",
       .pattern = "/api/account/email/confirm",
       .access = Access::anyone,
       .handler = confirm},
  };
}

}  // namespace quib::features

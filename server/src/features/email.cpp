// The account's e-mail address: read, set or remove (with the password), cancel or resend the
// pending one, and confirm it with the mailed link.
#include "app/context.hpp"
#include "app/records.hpp"
#include "auth/crypto.hpp"
#include "auth/rules.hpp"
#include "features/links.hpp"
#include "features/routes.hpp"
#include "http/json_body.hpp"
#include "limits/rate_limiter.hpp"
#include "mail/mailer.hpp"

namespace quib::features {

namespace {

http::Response no_mail() {
  return http::error_response(404, "not_found", "This service sends no mail.");
}

// The addresses as the change left them (its email.updated is published already).
http::Response changed(app::Context& context) {
  return http::json_response(200,
                             app::email_record(context.services.emails.email(context.user_id())));
}

http::Response read_email(app::Context& context) {
  return http::json_response(200,
                             app::email_record(context.services.emails.email(context.user_id())));
}

// Mails a fresh link for the pending address; the old link stops working.
std::optional<http::Response> mail_new_link(app::Context& context, const std::string& address,
                                            bool replace_address) {
  auto& services = context.services;
  if (auto wait = services.limiter.attempt("mail-account", context.user_id()))
    return app::rate_limited(*wait);
  auto user = services.accounts.user(context.user_id());
  if (!user) return app::unauthorized();
  auto token = crypto::random_token();
  storage::NewLink link{crypto::token_hash(token), services.now_ms() + kConfirmLinkMs};
  if (replace_address)
    services.emails.set_pending_email(user->id, address, link);
  else
    services.emails.replace_email_link(user->id, link);
  mail_confirmation_link(services, user->username, address, token);
  return std::nullopt;
}

http::Response set_email(app::Context& context) {
  auto parsed = http::JsonBody::parse(context.request);
  if (!parsed.ok()) return parsed.failure();
  auto& body = parsed.value();
  auto typed = body.string("address");
  auto password = body.string("password");
  if (!body.ok()) return body.failure();
  auto& services = context.services;
  if (!services.mailer.available()) return no_mail();

  auto address = rules::normalize_email(typed);
  if (!address.empty() && !rules::valid_email(address))
    return http::error_response(400, "invalid_email", std::string(rules::kEmailRefusal));
  // The password guards the address, which can reset it: guesses count like sign-ins.
  const auto& user_id = context.user_id();
  if (auto wait = services.limiter.blocked("sign-in-account", "id:" + user_id))
    return app::rate_limited(*wait);
  auto hash = services.accounts.password_hash(user_id);
  if (!hash || !crypto::verify_password(password, *hash)) {
    services.limiter.record("sign-in-account", "id:" + user_id);
    return http::error_response(403, "wrong_password", "Wrong password.");
  }

  if (address.empty()) {
    services.emails.remove_email(user_id);
    return changed(context);
  }
  if (services.emails.email(user_id).address == address) {
    services.emails.cancel_pending_email(user_id);  // it is the confirmed one already
    return changed(context);
  }
  if (auto refused = mail_new_link(context, address, true)) return *refused;
  return changed(context);
}

http::Response cancel_pending(app::Context& context) {
  context.services.emails.cancel_pending_email(context.user_id());
  return changed(context);
}

http::Response resend(app::Context& context) {
  auto& services = context.services;
  if (!services.mailer.available()) return no_mail();
  auto state = services.emails.email(context.user_id());
  if (!state.pending)
    return http::error_response(404, "not_found", "No address is waiting for confirmation.");
  if (auto refused = mail_new_link(context, *state.pending, false)) return *refused;
  return http::json_response(200, app::email_record(state));
}

http::Response confirm(app::Context& context) {
  auto parsed = http::JsonBody::parse(context.request);
  if (!parsed.ok()) return parsed.failure();
  auto& body = parsed.value();
  auto token = body.string("token");
  if (!body.ok()) return body.failure();
  auto expired = [] {
    return http::error_response(400, "link_expired", "This link has expired or was used already.");
  };
  if (!crypto::looks_like_token(token)) return expired();
  auto& services = context.services;
  auto result = services.emails.confirm_email(crypto::token_hash(token), services.now_ms());
  switch (result.kind) {
    case storage::Confirmed::Kind::expired:
      return expired();
    case storage::Confirmed::Kind::taken:
      return http::error_response(409, "email_taken",
                                  "Another account confirmed this address first.");
    case storage::Confirmed::Kind::ok:
      break;
  }
  return http::json_response(200, {{"username", result.username}, {"address", result.address}});
}

}  // namespace

void add_email_routes(http::Router& router) {
  router.add({"GET", "/api/account/email", http::Access::signed_in, read_email});
  router.add({"PUT", "/api/account/email", http::Access::signed_in, set_email});
  router.add({"DELETE", "/api/account/email/pending", http::Access::signed_in, cancel_pending});
  router.add({"POST", "/api/account/email/pending/resend", http::Access::signed_in, resend});
  router.add({"POST", "/api/account/email/confirm", http::Access::anyone, confirm});
}

}  // namespace quib::features

// Password reset: ask for a link by a confirmed address, then use it once.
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

http::Response link_expired() {
  return http::error_response(400, "link_expired", "This link has expired or was used already.");
}

// Answers the same whether or not an account has that confirmed address.
http::Response request_reset(app::Context& context) {
  auto parsed = http::JsonBody::parse(context.request);
  if (!parsed.ok()) return parsed.failure();
  auto& body = parsed.value();
  auto typed = body.string("address");
  if (!body.ok()) return body.failure();
  auto address = rules::normalize_email(typed);
  if (!rules::valid_email(address))
    return http::error_response(400, "invalid_email", std::string(rules::kEmailRefusal));
  auto& services = context.services;
  if (!services.mailer.available())
    return http::error_response(404, "not_found", "This service sends no mail.");
  if (auto wait = services.limiter.attempt("reset-address", context.request.peer))
    return app::rate_limited(*wait);

  if (auto user = services.emails.user_by_confirmed_email(address)) {
    auto token = crypto::random_token();
    services.emails.create_password_reset(
        user->id, {crypto::token_hash(token), services.now_ms() + kResetLinkMs});
    mail_reset_link(services, user->username, address, token);
  }
  return http::no_content();
}

http::Response use_reset(app::Context& context) {
  auto parsed = http::JsonBody::parse(context.request);
  if (!parsed.ok()) return parsed.failure();
  auto& body = parsed.value();
  auto token = body.string("token");
  auto password = body.string("password");
  auto transport_name = body.string("transport");
  if (!body.ok()) return body.failure();
  auto transport = app::read_transport(context, transport_name);
  if (!transport.ok()) return transport.failure();
  if (!crypto::looks_like_token(token)) return link_expired();

  auto& services = context.services;
  auto hash = crypto::token_hash(token);
  auto user = services.emails.password_reset_user(hash, services.now_ms());
  if (!user) return link_expired();
  if (auto problem = rules::password_problem(password, user->username))
    return http::error_response(400, "invalid_password", *problem);
  auto password_hash = crypto::hash_password(password);
  if (password_hash.empty())
    return http::error_response(503, "busy", "The service is busy. Try again in a moment.");

  auto grant = app::new_session(services, user->id, transport.value());
  auto used = services.emails.use_password_reset(hash, services.now_ms(), password_hash, grant.row);
  if (!used.ok) return link_expired();  // another request used it meanwhile
  services.sessions_ended(used.ended_sessions);
  return app::signed_in_answer(context, used.user, grant);
}

}  // namespace

void add_password_reset_routes(http::Router& router) {
  router.add({"POST", "/api/password-resets", http::Access::anyone, request_reset});
  router.add({"POST", "/api/password-resets/use", http::Access::anyone, use_reset});
}

}  // namespace quib::features

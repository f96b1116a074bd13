// POST /api/account: registration.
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

http::Response register_account(app::Context& context) {
  auto parsed = http::JsonBody::parse(context.request);
  if (!parsed.ok()) return parsed.failure();
  auto& body = parsed.value();
  auto typed = body.string("username");
  auto password = body.string("password");
  auto typed_email = body.optional_string("email");
  auto transport_name = body.string("transport");
  if (!body.ok()) return body.failure();
  auto transport = app::read_transport(context, transport_name);
  if (!transport.ok()) return transport.failure();

  auto& services = context.services;
  if (auto wait = services.limiter.attempt("register-address", context.request.peer))
    return app::rate_limited(*wait);

  auto username = rules::normalize_username(typed);
  if (!rules::valid_username(username))
    return http::error_response(400, "invalid_username",
                                "Use 3 to 32 characters: letters a to z, digits, _ and .");
  if (auto problem = rules::password_problem(password, username))
    return http::error_response(400, "invalid_password", *problem);
  std::optional<std::string> email;
  if (typed_email) {
    auto address = rules::normalize_email(*typed_email);
    if (!address.empty()) {
      if (!rules::valid_email(address))
        return http::error_response(400, "invalid_email", std::string(rules::kEmailRefusal));
      if (!services.mailer.available())
        return http::error_response(400, "invalid_email", "This service sends no mail.");
      email = address;
    }
  }

  // Spares the slow hash when the name is known to be taken (create_account checks again).
  if (services.accounts.credentials(username))
    return http::error_response(409, "username_taken", "That username is taken.");
  auto password_hash = crypto::hash_password(password);
  if (password_hash.empty())
    return http::error_response(503, "busy", "The service is busy. Try again in a moment.");
  storage::User user{crypto::new_id(), username, std::nullopt, std::nullopt, false};
  std::string link_token;
  std::optional<storage::NewLink> link;
  if (email) {
    link_token = crypto::random_token();
    link = storage::NewLink{crypto::token_hash(link_token), services.now_ms() + kConfirmLinkMs};
  }
  auto grant = app::new_session(services, user.id, transport.value());
  if (services.accounts.create_account(user, password_hash, email, link, grant.row) ==
      storage::Created::username_taken)
    return http::error_response(409, "username_taken", "That username is taken.");
  if (email) mail_confirmation_link(services, username, *email, link_token);
  return app::signed_in_answer(context, user, grant);
}

}  // namespace

void add_account_routes(http::Router& router) {
  router.add({"POST", "/api/account", http::Access::anyone, register_account});
}

}  // namespace quib::features

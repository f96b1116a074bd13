// Sessions: sign in, check, sign out.
#include "app/context.hpp"
#include "app/records.hpp"
#include "auth/crypto.hpp"
#include "auth/rules.hpp"
#include "features/routes.hpp"
#include "http/json_body.hpp"
#include "limits/rate_limiter.hpp"

namespace quib::features {

namespace {

http::Response sign_in(app::Context& context) {
  auto parsed = http::JsonBody::parse(context.request);
  if (!parsed.ok()) return parsed.failure();
  auto& body = parsed.value();
  auto typed = body.string("username");
  auto password = body.string("password");
  auto transport_name = body.string("transport");
  if (!body.ok()) return body.failure();
  auto transport = app::read_transport(context, transport_name);
  if (!transport.ok()) return transport.failure();

  auto& services = context.services;
  auto username = rules::normalize_username(typed);
  const auto& address = context.request.peer;
  auto wait = services.limiter.blocked("sign-in-address", address);
  if (!wait) wait = services.limiter.blocked("sign-in-account", username);
  if (wait) return app::rate_limited(*wait);

  std::optional<storage::Credentials> credentials;
  if (rules::valid_username(username)) credentials = services.accounts.credentials(username);
  bool accepted = credentials && crypto::verify_password(password, credentials->password_hash);
  if (!credentials) crypto::waste_password_check(password);
  if (!accepted) {
    services.limiter.record("sign-in-address", address);
    if (rules::valid_username(username)) services.limiter.record("sign-in-account", username);
    return http::error_response(401, "wrong_credentials", "Wrong username or password.");
  }
  return app::open_session(context, credentials->user, transport.value());
}

http::Response check(app::Context& context) {
  auto user = context.services.accounts.user(context.user_id());
  if (!user) return app::unauthorized();
  return http::json_response(200, {{"user", app::user_record(*user)}});
}

// Always succeeds, so that a client whose session ended meanwhile can still sign out.
http::Response sign_out(app::Context& context) {
  auto response = http::no_content();
  if (context.session) {
    context.services.accounts.delete_session(context.session->id);
    context.services.sessions_ended({context.session->id});
  }
  if (!context.request.header("cookie").empty())
    response.set_header("Set-Cookie", app::session_cookie(context.services.config, "", 0));
  return response;
}

}  // namespace

void add_session_routes(http::Router& router) {
  router.add({"POST", "/api/session", http::Access::anyone, sign_in});
  router.add({"GET", "/api/session", http::Access::signed_in, check});
  router.add({"DELETE", "/api/session", http::Access::anyone, sign_out});
}

}  // namespace quib::features

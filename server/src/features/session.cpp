// Sessions: sign in, check, sign out.
#include "app/context.hpp"
#include "app/records.hpp"
#include "auth/hashing_lane.hpp"
#include "auth/rules.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"
#include "limits/password_guard.hpp"

namespace quib::features {

namespace {

// All three members are plain strings, so read_body treats each as required: a body without
// "transport", or with null for it, is answered with invalid_body before sign_in looks at anything
// else.
struct SignInBody {
  std::string username;
  std::string password;
  std::string transport;
  static constexpr auto members() {
    return std::tuple{http::member("username", &SignInBody::username),
                      http::member("password", &SignInBody::password),
                      http::member("transport", &SignInBody::transport)};
  }
};

// The steps run from cheap to costly: body, transport, account lookup, guard, then hashing. A
// refusal by the guard returns before any password is hashed.
http::Response sign_in(app::Context& context) {
  auto read = http::read_body<SignInBody>(context.request);
  if (!read.ok()) return read.failure();
  auto& body = read.value();
  auto transport = app::read_transport(context, body.transport);
  if (!transport.ok()) return transport.failure();

  auto& services = context.services;
  auto username = rules::normalize_username(body.username);
  std::optional<storage::Credentials> credentials;
  // A name that breaks the rules skips the lookup and leaves credentials empty, so from here on it
  // is handled just like a well-formed name without an account.
  if (rules::valid_username(username))
    credentials = services.storage.accounts.credentials(username);
  // Which names have accounts is no secret (registration and friend requests tell), so unknown
  // names may be held apart from real ones.
  auto guarded =
      limits::PasswordGuard::begin(services.limiter, limits::PasswordGuard::Check::sign_in,
                                   credentials ? username : "", context.request.peer);
  if (auto* wait = std::get_if<int>(&guarded)) return http::rate_limited(*wait);
  auto& guard = std::get<limits::PasswordGuard>(guarded);
  if (guard.slowed()) context.hold_answer = limits::kSlowAnswer;

  bool accepted =
      credentials && services.hashing.verify_password(body.password, credentials->password_hash);
  // Exactly one of the two hashing calls runs per attempt, because && skips verify_password when
  // there are no credentials. Unknown names and wrong passwords then share the same answer below.
  if (!credentials) services.hashing.waste_password_check(body.password);
  if (!accepted) {
    // Once the guard is held, both ways out report to it: failed() here, succeeded() before the
    // session is opened.
    guard.failed();
    return http::error(http::Error::wrong_credentials);
  }
  guard.succeeded();
  return app::open_session(context, credentials->user, transport.value());
}

// The session alone is not enough: when its user can no longer be read from storage, the answer is
// 401.
http::Response check(app::Context& context) {
  auto user = context.services.storage.accounts.user(context.user_id());
  if (!user) return http::error(http::Error::unauthorized);
  return http::json_response(200, {{"user", app::user_record(*user)}});
}

// Always succeeds, so that a client whose session ended meanwhile can still sign out.
http::Response sign_out(app::Context& context) {
  auto response = http::no_content();
  if (context.session) {
    // The session is deleted from storage before sessions_ended is told of its id.
    context.services.storage.accounts.delete_session(context.session->id);
    context.services.sessions_ended({context.session->id});
  }
  // This depends on the Cookie header and not on context.session, so a request whose session is
  // already gone still gets the Set-Cookie answer.
  if (!context.request.header("cookie").empty())
    response.set_header("Set-Cookie", app::session_cookie(context.services.config, "", 0));
  return response;
}

}  // namespace

// POST sets hashes because sign_in calls the hashing service. DELETE is open to anyone, which is
// why sign_out tests context.session itself.
std::vector<http::Route> session_routes() {
  return {
      {.method = "POST",
       .pattern = "/api/session",
       .access = http::Access::anyone,
       .handler = sign_in,
       .hashes = true},
      {.method = "GET",
       .pattern = "/api/session",
       .access = http::Access::signed_in,
       .handler = check},
      {.method = "DELETE",
       .pattern = "/api/session",
       .access = http::Access::anyone,
       .handler = sign_out},
  };
}

}  // namespace quib::features

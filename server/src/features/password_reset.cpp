// Password reset: ask for a link by a confirmed address, then use it once.
#include "app/context.hpp"
#include "app/records.hpp"
#include "auth/crypto.hpp"
#include "auth/hashing_lane.hpp"
#include "auth/rules.hpp"
#include "features/links.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"
#include "mail/mailer.hpp"

namespace quib::features {

namespace {

struct ResetRequestBody {
  std::string address;
  static constexpr auto members() {
    return std::tuple{http::member("address", &ResetRequestBody::address)};
  }
};

struct ResetBody {
  std::string token;
  std::string password;
  // How the new session is to be handed over, since a used reset also signs the user in;
  // app::read_transport checks it.
  std::string transport;
  static constexpr auto members() {
    return std::tuple{http::member("token", &ResetBody::token),
                      http::member("password", &ResetBody::password),
                      http::member("transport", &ResetBody::transport)};
  }
};

// Answers the same whether or not an account has that confirmed address: the client's budget for
// the mailbox counts every request, so a refusal says nothing about the account, and requests for
// an address nobody has spend nobody else's budget.
http::Response request_reset(app::Context& context) {
  auto read = http::read_body<ResetRequestBody>(context.request);
  if (!read.ok()) return read.failure();
  auto address = rules::normalize_email(read.value().address);
  if (!rules::valid_email(address)) return http::error(http::Error::invalid_email);
  auto& services = context.services;
  if (!services.mailer.available())
    return http::error(http::Error::not_found, "This service sends no mail.");
  // Only a confirmed address finds an account, so a pending one cannot be used to reset a
  // password.
  auto user = services.storage.emails.user_by_confirmed_email(address);
  auto counted = count_reset_mail(context, address, user.has_value());
  if (counted.wait) return http::rate_limited(*counted.wait);
  // `send` is true only when an account was found, which is what allows `user` to be dereferenced
  // below.
  if (counted.send) {
    auto token = crypto::random_token();
    // The link is stored as a hash with an expiry 1,800,000 ms ahead, and before the mail goes
    // out; the plain token is passed only to the mail.
    services.storage.emails.create_password_reset(
        user->id, {crypto::token_hash(token), services.now_ms() + kResetLinkMs});
    mail_reset_link(services, user->username, address, token);
  }
  // Reached with or without a mail sent, so an unknown address and a spent mailbox budget look the
  // same to the client.
  return http::no_content();
}

// Looks the link up first and spends it only near the end, so a refused password or a busy server
// leaves it usable for another try. It ends with the old sessions closed and a new one opened for
// this client.
http::Response use_reset(app::Context& context) {
  auto read = http::read_body<ResetBody>(context.request);
  if (!read.ok()) return read.failure();
  auto& body = read.value();
  auto transport = app::read_transport(context, body.transport);
  if (!transport.ok()) return transport.failure();
  // The same answer as for an unknown or expired link, given without a storage lookup.
  if (!crypto::looks_like_token(body.token)) return http::error(http::Error::link_expired);

  auto& services = context.services;
  auto hash = crypto::token_hash(body.token);
  auto user = services.storage.emails.password_reset_user(hash, services.now_ms());
  if (!user) return http::error(http::Error::link_expired);
  // Comes after the lookup because the rule also needs the username, which is known only through
  // the link.
  if (auto problem = rules::password_problem(body.password, user->username))
    return http::error(http::Error::invalid_password, *problem);
  auto password_hash = services.hashing.hash_password(body.password);
  // An empty hash means the hashing could not be done now; storing it would leave the account
  // without a usable password.
  if (password_hash.empty()) return http::overloaded(1);

  // The session is prepared beforehand so that its row goes into the same storage call as the new
  // password and the spent link.
  auto grant = app::new_session(services, user->id, transport.value());
  auto used =
      services.storage.emails.use_password_reset(hash, services.now_ms(), password_hash, grant.row);
  // Another request used it meanwhile.
  if (!used.ok) return http::error(http::Error::link_expired);
  // Told only after the reset has succeeded, with the sessions that storage reports as ended.
  services.sessions_ended(used.ended_sessions);
  return app::signed_in_answer(context, used.user, grant);
}

}  // namespace

std::vector<http::Route> password_reset_routes() {
  // The request row has a named rate limit on top of the budgets its handler counts; the row that
  // uses a link is marked as hashing a password.
  return {
      {.method = "POST",
       .pattern = "/api/password-resets",
       .access = http::Access::anyone,
       .handler = request_reset,
       .rate_limit = "reset-address"},
      {.method = "POST",
       .pattern = "/api/password-resets/use",
       .access = http::Access::anyone,
       .handler = use_reset,
       .hashes = true},
  };
}

}  // namespace quib::features

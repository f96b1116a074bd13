// POST /api/account: registration.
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

// Creates an account and signs it in within one request. The transport, username, password and
// address are checked first, then whether the name is taken and the mail count, and only then is
// the password hashed, since that is the slow step. The user, the hash, the confirmation link and
// the first session go to storage in one create_account call. The confirmation mail goes out only
// after that call succeeds.
struct RegistrationBody {
  std::string username;
  std::string password;
  std::optional<std::string> email;
  std::string transport;
  static constexpr auto members() {
    return std::tuple{http::member("username", &RegistrationBody::username),
                      http::member("password", &RegistrationBody::password),
                      http::member("email", &RegistrationBody::email),
                      http::member("transport", &RegistrationBody::transport)};
  }
};

http::Response register_account(app::Context& context) {
  auto read = http::read_body<RegistrationBody>(context.request);
  if (!read.ok()) return read.failure();
  auto& body = read.value();
  auto transport = app::read_transport(context, body.transport);
  if (!transport.ok()) return transport.failure();

  auto& services = context.services;
  auto username = rules::normalize_username(body.username);
  if (!rules::valid_username(username)) return http::error(http::Error::invalid_username);
  if (auto problem = rules::password_problem(body.password, username))
    return http::error(http::Error::invalid_password, *problem);
  // An address that normalizes to empty counts as none: email stays unset, and no mail is counted,
  // linked or sent.
  std::optional<std::string> email;
  if (body.email) {
    auto address = rules::normalize_email(*body.email);
    if (!address.empty()) {
      if (!rules::valid_email(address)) return http::error(http::Error::invalid_email);
      if (!services.mailer.available())
        return http::error(http::Error::invalid_email, "This service sends no mail.");
      email = address;
    }
  }

  // Spares the slow hash when the name is known to be taken (create_account checks again).
  if (services.storage.accounts.credentials(username))
    return http::error(http::Error::username_taken);
  if (email) {
    if (auto wait = count_mail(context, *email)) return http::rate_limited(*wait);
  }
  auto password_hash = services.hashing.hash_password(body.password);
  // An empty hash must not reach create_account, so the request ends here before anything is
  // stored.
  if (password_hash.empty()) return http::overloaded(1);
  storage::User user{crypto::new_id(), username, std::nullopt, std::nullopt, false};
  std::string link_token;
  std::optional<storage::NewLink> link;
  if (email) {
    link_token = crypto::random_token();
    // Storage gets only the token's hash; the token itself is handed to the mail alone.
    link = storage::NewLink{crypto::token_hash(link_token), services.now_ms() + kConfirmLinkMs};
  }
  auto grant = app::new_session(services, user.id, transport.value());
  // Two requests for one name can both pass the lookup above while their passwords are hashed. The
  // one that comes second is refused here, before its mail is sent.
  if (services.storage.accounts.create_account(user, password_hash, email, link, grant.row) ==
      storage::Created::username_taken)
    return http::error(http::Error::username_taken);
  if (email) mail_confirmation_link(services, username, *email, link_token);
  return app::signed_in_answer(context, user, grant);
}

}  // namespace

std::vector<http::Route> account_routes() {
  return {
      {.method = "POST",
       .pattern = "/api/account",
       .access = http::Access::anyone,
       .handler = register_account,
       .rate_limit = "register-address",
       .hashes = true},
  };
}

}  // namespace quib::features

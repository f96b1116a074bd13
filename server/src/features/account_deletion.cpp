// DELETE /api/account: the account ends at once, with the password; its messages stay.
#include "app/context.hpp"
#include "features/avatar_files.hpp"
#include "features/password_confirmation.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"

namespace quib::features {

namespace {

struct DeletionBody {
  std::string password;
  static constexpr auto members() {
    return std::tuple{http::member("password", &DeletionBody::password)};
  }
};

// The channels travel with the error so that the client can show where another admin is needed.
// One channel gives {"channels": [{"id": ..., "name": ...}]}.
http::Response sole_admin(const std::vector<storage::Channel>& channels) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& channel : channels) list.push_back({{"id", channel.id}, {"name", channel.name}});
  const auto& kind = http::describe(http::Error::sole_admin);
  return http::error(http::Error::sole_admin, std::string(kind.message), {{"channels", list}});
}

// Storage deletes first and reports what has to be cleaned up. Sessions and the avatar file are
// touched only after that, so a wrong password or a refusal leaves both as they were.
http::Response delete_account(app::Context& context) {
  auto read = http::read_body<DeletionBody>(context.request);
  if (!read.ok()) return read.failure();
  auto& services = context.services;
  const auto& user_id = context.user_id();
  auto user = services.storage.accounts.user(user_id);
  // The account can be gone although the request came in signed in, for instance when another
  // request has just deleted it.
  if (!user) return http::error(http::Error::unauthorized);

  if (auto refused = check_password(context, user->username, read.value().password))
    return *refused;

  auto outcome = services.storage.account_deletion.delete_account(user_id, services.now_ms());
  // Only the sole-admin refusal is explained to the user. Any other kind is answered like a
  // missing account.
  if (auto* refused = std::get_if<storage::DeletionRefused>(&outcome)) {
    if (refused->kind == storage::DeletionRefused::Kind::sole_admin)
      return sole_admin(refused->channels);
    return http::error(http::Error::unauthorized);
  }
  auto& deleted = std::get<storage::AccountDeleted>(outcome);
  // The sessions and the avatar address come from the deletion's own result, not from the user
  // read above, which may be out of date after the password check.
  services.sessions_ended(deleted.ended_sessions);
  delete_avatar_file(services, deleted.avatar_url);
  return http::no_content();
}

}  // namespace

std::vector<http::Route> account_deletion_routes() {
  return {
      {.method = "DELETE",
       .pattern = "/api/account",
       .access = http::Access::signed_in,
       .handler = delete_account,
       .hashes = true},
  };
}

}  // namespace quib::features

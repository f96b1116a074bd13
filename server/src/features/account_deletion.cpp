// DELETE /api/account: the account ends at once, with the password; its messages stay.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/context.hpp"
#include "features/avatar_files.hpp"
#include "features/password_confirmation.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"

namespace quib::features {

namespace {

// Ends the signed-in user's account after asking for the password again, then clears what is kept
// outside the account's storage. Storage deletes first, and its answer carries what the later
// steps need: the ended sessions, the avatar address, and the username and addresses to look for
// in the outbox. A refusal returns before those steps, so it leaves sessions, picture and mails as
// they were.
struct DeletionBody {
  std::string password;
  static constexpr auto members() {
    return std::tuple{http::member("password", &DeletionBody::password)};
  }
};

std::string lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool name_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// The username as a whole word (not inside a longer name), or any of the addresses.
bool names_account(const std::string& mail, const storage::AccountDeleted& deleted) {
  auto text = lower(mail);
  for (const auto& address : deleted.addresses)
    if (text.find(lower(address)) != std::string::npos) return true;
  // A hit inside a longer name doesn't end the search. For "ann", the text "anna, ann" is passed
  // over at 0, where an "a" follows, and matches at 6, between a space and the end.
  for (auto at = text.find(deleted.username); at != std::string::npos;
       at = text.find(deleted.username, at + 1)) {
    auto end = at + deleted.username.size();
    if ((at == 0 || !name_character(text[at - 1])) &&
        (end == text.size() || !name_character(text[end])))
      return true;
  }
  return false;
}

// The development outbox keeps every mail; those that name a deleted account go with it.
void drop_outbox_mails(const app::Services& services, const storage::AccountDeleted& deleted) {
  std::error_code error;
  auto outbox = std::filesystem::path(services.config.data_dir) / "outbox";
  // With the error code passed in, a missing outbox folder gives an empty listing instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(outbox, error)) {
    if (!entry.is_regular_file(error)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream mail;
    mail << in.rdbuf();
    if (names_account(mail.str(), deleted)) std::filesystem::remove(entry.path(), error);
  }
}

http::Response sole_admin(const std::vector<storage::Channel>& channels) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& channel : channels) list.push_back({{"id", channel.id}, {"name", channel.name}});
  const auto& kind = http::describe(http::Error::sole_admin);
  return http::error(http::Error::sole_admin, std::string(kind.message), {{"channels", list}});
}

http::Response delete_account(app::Context& context) {
  auto read = http::read_body<DeletionBody>(context.request);
  if (!read.ok()) return read.failure();
  auto& services = context.services;
  const auto& user_id = context.user_id();
  auto user = services.storage.accounts.user(user_id);
  if (!user) return http::error(http::Error::unauthorized);

  // The username comes from the stored user, not from the body, so the password is checked against
  // the caller's own account.
  if (auto refused = check_password(context, user->username, read.value().password))
    return *refused;

  auto outcome = services.storage.account_deletion.delete_account(user_id, services.now_ms());
  if (auto* refused = std::get_if<storage::DeletionRefused>(&outcome)) {
    // This refusal lists the channels concerned, so the client can show where the user is the sole
    // admin; other kinds are answered as unauthorized.
    if (refused->kind == storage::DeletionRefused::Kind::sole_admin)
      return sole_admin(refused->channels);
    return http::error(http::Error::unauthorized);
  }
  auto& deleted = std::get<storage::AccountDeleted>(outcome);
  services.sessions_ended(deleted.ended_sessions);
  delete_avatar_file(services, deleted.avatar_url);
  drop_outbox_mails(services, deleted);
  return http::no_content();
}

}  // namespace

// Shares its path with registration and differs by method. The handler reads context.user_id(), so
// the route needs signed_in access.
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

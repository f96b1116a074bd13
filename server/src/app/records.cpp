#include "app/records.hpp"

#include "auth/crypto.hpp"
#include "http/errors.hpp"

namespace quib::app {

nlohmann::json user_record(const storage::User& user) {
  return {
      {"id", user.id},
      {"username", user.username},
      {"nickname", user.nickname ? nlohmann::json(*user.nickname) : nlohmann::json(nullptr)},
      {"avatarUrl", user.avatar_url ? nlohmann::json(*user.avatar_url) : nlohmann::json(nullptr)},
      {"deleted", user.deleted},
  };
}

nlohmann::json email_record(const storage::EmailState& state) {
  return {
      {"address", state.address ? nlohmann::json(*state.address) : nlohmann::json(nullptr)},
      {"pendingAddress", state.pending ? nlohmann::json(*state.pending) : nlohmann::json(nullptr)},
  };
}

http::Outcome<std::string> read_transport(Context& context, const std::string& transport) {
  if (transport != "bearer" && transport != "cookie")
    return http::error(http::Error::invalid_transport);
  if (transport == "cookie" && !context.from_public_origin())
    return http::error(http::Error::forbidden,
                       "A cookie session can only be opened from this service’s own page.");
  return transport;
}

SessionGrant new_session(Services& services, const std::string& user_id,
                         const std::string& transport) {
  SessionGrant grant;
  grant.token = crypto::random_token();
  grant.row = {crypto::new_id(), user_id, crypto::token_hash(grant.token), transport,
               services.now_ms()};
  return grant;
}

std::string session_cookie(const Config& config, const std::string& token, int64_t max_age_s) {
  std::string cookie =
      std::string(kSessionCookie) + "=" + token +
      "; Path=/api; HttpOnly; SameSite=Strict; Max-Age=" + std::to_string(max_age_s);
  if (config.secure_cookies()) cookie += "; Secure";
  return cookie;
}

http::Response signed_in_answer(Context& context, const storage::User& user,
                                const SessionGrant& grant) {
  nlohmann::json body = {{"user", user_record(user)}};
  if (grant.row.transport == "bearer") body["token"] = grant.token;
  auto response = http::json_response(200, body);
  if (grant.row.transport == "cookie")
    response.set_header(
        "Set-Cookie", session_cookie(context.services.config, grant.token, kSessionIdleMs / 1000));
  return response;
}

http::Response open_session(Context& context, const storage::User& user,
                            const std::string& transport) {
  auto grant = new_session(context.services, user.id, transport);
  context.services.accounts.create_session(grant.row);
  return signed_in_answer(context, user, grant);
}

}  // namespace quib::app

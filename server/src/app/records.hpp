#pragma once
// The JSON records the client reads, and answers shared by several endpoints.
#include <nlohmann/json.hpp>
#include <string>

#include "app/context.hpp"
#include "http/message.hpp"
#include "storage/records.hpp"

namespace quib::app {

nlohmann::json user_record(const storage::User& user);
nlohmann::json email_record(const storage::EmailState& state);

// "bearer" or "cookie"; a cookie session may only be opened by a page of the public origin.
http::Outcome<std::string> read_transport(Context& context, const std::string& transport);
// Opens a session for the user and answers {user, token} (the token only for bearer; the cookie
// for cookie).
http::Response open_session(Context& context, const storage::User& user,
                            const std::string& transport);
// A new session's row and the token that names it.
struct SessionGrant {
  storage::NewSession row;
  std::string token;
};
SessionGrant new_session(Services& services, const std::string& user_id,
                         const std::string& transport);
http::Response signed_in_answer(Context& context, const storage::User& user,
                                const SessionGrant& grant);
std::string session_cookie(const Config& config, const std::string& token, int64_t max_age_s);

}  // namespace quib::app

// PATCH /api/profile: the nickname.
#include "app/context.hpp"
#include "app/records.hpp"
#include "auth/rules.hpp"
#include "features/routes.hpp"
#include "http/json_body.hpp"

namespace quib::features {

namespace {

constexpr size_t kNicknameMax = 32;

http::Response set_profile(app::Context& context) {
  auto parsed = http::JsonBody::parse(context.request);
  if (!parsed.ok()) return parsed.failure();
  auto& body = parsed.value();
  auto typed = body.optional_string("nickname");
  if (!body.ok()) return body.failure();

  auto checked = rules::check_display_text(typed.value_or(""), kNicknameMax);
  if (checked.problem) return http::error_response(400, "invalid_nickname", *checked.problem);
  std::optional<std::string> nickname;
  if (!checked.text.empty()) nickname = checked.text;

  auto user = context.services.accounts.set_nickname(context.user_id(), nickname);
  if (!user) return app::unauthorized();
  return http::json_response(200, {{"user", app::user_record(*user)}});
}

}  // namespace

void add_profile_routes(http::Router& router) {
  router.add({"PATCH", "/api/profile", http::Access::signed_in, set_profile});
}

}  // namespace quib::features

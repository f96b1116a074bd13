// PATCH /api/profile: the nickname.
#include "app/context.hpp"
#include "app/records.hpp"
#include "auth/rules.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"

namespace quib::features {

namespace {

constexpr size_t kNicknameMax = 32;

struct ProfileBody {
  http::Update<std::string> nickname;  // left out: unchanged; null or empty: removed
  static constexpr auto members() {
    return std::tuple{http::member("nickname", &ProfileBody::nickname)};
  }
};

http::Response set_profile(app::Context& context) {
  auto read = http::read_body<ProfileBody>(context.request);
  if (!read.ok()) return read.failure();
  const auto& typed = read.value().nickname;
  auto& services = context.services;
  // Left out is not the same as null: {} only reads the user and changes nothing, while
  // {"nickname": null} goes on below and removes the nickname.
  if (!typed.present) {
    auto user = services.storage.accounts.user(context.user_id());
    // The session was accepted but its account is not found, so the answer is the same as for
    // someone who is not signed in.
    if (!user) return http::error(http::Error::unauthorized);
    return http::json_response(200, {{"user", app::user_record(*user)}});
  }

  // Null becomes an empty string here, so null and "" take the same way from this point on.
  auto checked = rules::check_display_text(typed.value.value_or(""), kNicknameMax);
  if (checked.problem) return http::error(http::Error::invalid_nickname, *checked.problem);
  std::optional<std::string> nickname;
  // Tests the text that the check returned, not the typed one, and that is also the text stored.
  // If it is empty, nickname stays without a value, which tells storage to remove the old one.
  if (!checked.text.empty()) nickname = checked.text;

  auto user = services.storage.accounts.set_nickname(context.user_id(), nickname);
  if (!user) return http::error(http::Error::unauthorized);
  return http::json_response(200, {{"user", app::user_record(*user)}});
}

}  // namespace

std::vector<http::Route> profile_routes() {
  return {
      {.method = "PATCH",
       .pattern = "/api/profile",
       .access = http::Access::signed_in,
       .handler = set_profile},
  };
}

}  // namespace quib::features

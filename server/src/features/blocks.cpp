// Blocks: the list, blocking and unblocking someone.
#include "app/context.hpp"
#include "app/records.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"

namespace quib::features {

namespace {

http::Response list(app::Context& context) {
  auto blocks = nlohmann::json::array();
  for (const auto& user : context.services.storage.blocks.list(context.user_id()))
    blocks.push_back(app::block_record(user));
  return http::json_response(200, {{"blocks", blocks}});
}

// Storage answers with either the blocked user or the reason for refusing, so the user may be
// taken out of the result only after the refusal has been handled.
http::Response block(app::Context& context) {
  auto& services = context.services;
  auto blocked = services.storage.blocks.block(context.user_id(), context.params.at("userId"),
                                               services.now_ms());
  // Two reasons have errors of their own. Every other one is answered as an unknown account, so a
  // new reason needs its own line here or it will be reported as that.
  if (auto* refusal = std::get_if<storage::BlockRefusal>(&blocked)) {
    if (*refusal == storage::BlockRefusal::own_user) return http::error(http::Error::own_user);
    if (*refusal == storage::BlockRefusal::too_many_blocked)
      return http::error(http::Error::too_many_blocked);
    return http::error(http::Error::not_found, "There is no such account.");
  }
  return http::json_response(200, {{"block", app::block_record(std::get<storage::User>(blocked))}});
}

// A false from storage becomes not found, so the client learns that there was nothing to undo
// instead of getting an empty success.
http::Response unblock(app::Context& context) {
  if (!context.services.storage.blocks.unblock(context.user_id(), context.params.at("userId")))
    return http::error(http::Error::not_found, "You have not blocked them.");
  return http::no_content();
}

}  // namespace

// Each route requires a signed-in user. The blocking side is taken from the session and only the
// other person from the path, so nobody can change someone else's list.
std::vector<http::Route> block_routes() {
  using http::Access;
  return {
      {.method = "GET", .pattern = "/api/blocks", .access = Access::signed_in, .handler = list},
      {.method = "PUT",
       .pattern = "/api/blocks/{userId}",
       .access = Access::signed_in,
       .handler = block},
      {.method = "DELETE",
       .pattern = "/api/blocks/{userId}",
       .access = Access::signed_in,
       .handler = unblock},
  };
}

}  // namespace quib::features

// Realtime tickets; the socket itself is opened by the network layer through Api::admit_realtime.
#include "app/api.hpp"
#include "app/context.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"
#include "realtime/tickets.hpp"

namespace quib::features {

namespace {

http::Response issue_ticket(app::Context& context) {
  auto ticket = context.services.tickets.issue({context.session->user_id, context.session->id});
  return http::json_response(200, {{"ticket", ticket}});
}

// A plain GET of the socket's path: it must be an upgrade.
http::Response not_upgraded(app::Context&) {
  auto response = http::error(http::Error::upgrade_required);
  response.set_header("Upgrade", "websocket");
  return response;
}

}  // namespace

std::vector<http::Route> realtime_routes() {
  return {
      {.method = "POST",
       .pattern = "/api/realtime/tickets",
       .access = http::Access::signed_in,
       .handler = issue_ticket},
      {.method = "GET",
       .pattern = std::string(app::kRealtimePath),
       .access = http::Access::anyone,
       .handler = not_upgraded},
  };
}

}  // namespace quib::features

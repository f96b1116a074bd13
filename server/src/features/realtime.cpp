// Realtime tickets; the socket itself is opened by the network layer through Api::admit_realtime.
#include "app/api.hpp"
#include "app/context.hpp"
#include "features/routes.hpp"
#include "realtime/tickets.hpp"

namespace quib::features {

void add_realtime_routes(http::Router& router) {
  router.add({"POST", "/api/realtime/tickets", http::Access::signed_in, [](app::Context& context) {
                auto ticket =
                    context.services.tickets.issue({context.session->user_id, context.session->id});
                return http::json_response(200, {{"ticket", ticket}});
              }});
  router.add({"GET", std::string(app::kRealtimePath), http::Access::anyone, [](app::Context&) {
                auto response = http::error_response(
                    426, "upgrade_required", "Open this path as a WebSocket with a ticket.");
                response.set_header("Upgrade", "websocket");
                return response;
              }});
}

}  // namespace quib::features

// GET /api/features: what this service offers.
#include "app/context.hpp"
#include "features/routes.hpp"
#include "mail/mailer.hpp"

namespace quib::features {

void add_feature_routes(http::Router& router) {
  router.add({"GET", "/api/features", http::Access::anyone, [](app::Context& context) {
                return http::json_response(200, {{"email", context.services.mailer.available()}});
              }});
}

}  // namespace quib::features

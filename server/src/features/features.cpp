// GET /api/features: what this service offers.
#include "app/context.hpp"
#include "features/routes.hpp"
#include "mail/mailer.hpp"

namespace quib::features {

namespace {

// Tells a client, signed in or not, which optional parts it can offer: the email flag is read from
// the mailer on each request.
http::Response read_features(app::Context& context) {
  return http::json_response(200, {{"email", context.services.mailer.available()}});
}

}  // namespace

std::vector<http::Route> feature_routes() {
  return {
      {.method = "GET",
       .pattern = "/api/features",
       .access = http::Access::anyone,
       .handler = read_features},
  };
}

}  // namespace quib::features

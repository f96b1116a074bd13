#pragma once
// Each feature adds its endpoints to the route table.
#include "http/router.hpp"

namespace quib::features {

void add_session_routes(http::Router& router);
void add_account_routes(http::Router& router);
void add_realtime_routes(http::Router& router);
void add_feature_routes(http::Router& router);
void add_email_routes(http::Router& router);
void add_password_reset_routes(http::Router& router);
void add_profile_routes(http::Router& router);

}  // namespace quib::features

#pragma once
// Each feature lists its endpoints, one row each with its policy; route_table() puts them
// together.
#include <string>
#include <variant>
#include <vector>

#include "http/router.hpp"

namespace quib::app {
struct Services;
}

namespace quib::features {

std::vector<http::Route> feature_routes();
std::vector<http::Route> session_routes();
std::vector<http::Route> account_routes();
std::vector<http::Route> realtime_routes();
std::vector<http::Route> email_routes();
std::vector<http::Route> password_reset_routes();
std::vector<http::Route> profile_routes();
std::vector<http::Route> channel_routes();
std::vector<http::Route> member_routes();
std::vector<http::Route> room_routes();
std::vector<http::Route> messages_routes();
std::vector<http::Route> unread_routes();
std::vector<http::Route> invite_routes();
std::vector<http::Route> presence_routes();
std::vector<http::Route> friend_routes();
std::vector<http::Route> block_routes();
std::vector<http::Route> direct_chat_routes();
std::vector<http::Route> avatar_routes();
std::vector<http::Route> account_data_routes();
std::vector<http::Route> account_deletion_routes();
std::vector<http::Route> call_routes();

// Schedules the ring ends of the direct calls that still ring (at start, after a restart).
void resume_ringing(app::Services& services);

// Every endpoint of the service, or why the rows do not make one table (two rows for one path).
std::variant<http::Router, std::string> route_table();

}  // namespace quib::features

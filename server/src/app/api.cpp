#include "app/api.hpp"

#include "app/records.hpp"
#include "auth/crypto.hpp"
#include "features/routes.hpp"
#include "log.hpp"
#include "realtime/hub.hpp"

namespace quib::app {

namespace {

bool is_unsafe(std::string_view method) {
  return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

std::string cookie_value(const std::string& header, std::string_view name) {
  std::string_view rest = header;
  while (!rest.empty()) {
    auto semi = rest.find(';');
    auto pair = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name)
      return std::string(pair.substr(eq + 1));
  }
  return {};
}

constexpr int64_t kTouchEveryMs = 3600 * 1000;

http::Response internal_error() {
  return http::error_response(500, "internal", "Something went wrong on the service. Try again.");
}

}  // namespace

void Services::sessions_ended(const std::vector<std::string>& session_ids) {
  tickets.revoke_sessions(session_ids);
  hub.end_sessions(session_ids, realtime::kSessionEnded);
}

bool Context::from_public_origin() const {
  return request.header("origin") == services.config.public_origin;
}

Api::Api(Services& services)
    : services_(services), ui_(services.config.ui_dir, content_security_policy(services.config)) {
  features::add_feature_routes(router_);
  features::add_session_routes(router_);
  features::add_account_routes(router_);
  features::add_realtime_routes(router_);
  features::add_email_routes(router_);
  features::add_password_reset_routes(router_);
  features::add_profile_routes(router_);
}

size_t Api::body_limit(std::string_view method, std::string_view path) const {
  auto match = router_.find(method, path);
  return match.route ? match.route->body_limit : http::kJsonBodyLimit;
}

http::Response Api::too_large() {
  return http::error_response(413, "too_large", "The request is too large.");
}

bool Api::allowed_origin(const std::string& origin) const {
  if (origin == services_.config.public_origin) return true;
  for (const auto& allowed : services_.config.allowed_origins)
    if (origin == allowed) return true;
  return false;
}

std::optional<storage::Session> Api::authenticate(const http::Request& request, bool& by_cookie,
                                                  bool& refresh_cookie, std::string& token) {
  const auto& authorization = request.header("authorization");
  by_cookie = false;
  if (authorization.starts_with("Bearer ")) {
    token = authorization.substr(7);
  } else {
    token = cookie_value(request.header("cookie"), kSessionCookie);
    by_cookie = !token.empty();
  }
  if (!crypto::looks_like_token(token)) return std::nullopt;
  auto now = services_.now_ms();
  auto session = services_.accounts.session(crypto::token_hash(token), now, kSessionIdleMs);
  if (!session) return std::nullopt;
  if (session->last_used_at + kTouchEveryMs <= now) {
    services_.accounts.touch_session(session->id, now);
    refresh_cookie = by_cookie;
  }
  return session;
}

http::Response Api::handle(const http::Request& request) {
  try {
    if (request.path == "/api" || request.path.starts_with("/api/")) return handle_api(request);
    return ui_.serve(request);
  } catch (const std::exception& error) {
    log_line(std::string("error: ") + error.what());
  } catch (...) {
    log_line("error: a request failed");
  }
  auto response = internal_error();
  response.route = "(error)";
  return response;
}

void Api::handle(http::Request request, std::function<void(http::Response)> done) {
  done(handle(request));
}

http::Response Api::handle_api(const http::Request& request) {
  const auto& origin = request.header("origin");
  bool cross_origin = !origin.empty() && origin != services_.config.public_origin;
  bool cors = cross_origin && allowed_origin(origin);
  auto finish = [&](http::Response response, std::string route) {
    if (response.route.empty()) response.route = std::move(route);
    if (cors) {
      // Bearer use only: no credentials, so no cookie ever rides along from the desktop origin.
      response.set_header("Access-Control-Allow-Origin", origin);
      response.set_header("Access-Control-Expose-Headers", "Retry-After, Content-Disposition");
    }
    response.set_header("Vary", "Origin");
    response.set_header("Cache-Control", "no-store");
    return response;
  };

  if (request.method == "OPTIONS") {
    if (!cors)
      return finish(http::error_response(403, "forbidden", "This origin may not use the API."),
                    "(preflight)");
    auto response = http::no_content();
    response.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE");
    response.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
    response.set_header("Access-Control-Max-Age", "600");
    return finish(std::move(response), "(preflight)");
  }
  // Other sites' pages cannot act for anybody (forms and fetches send their Origin).
  if (is_unsafe(request.method) && cross_origin && !cors)
    return finish(http::error_response(403, "forbidden", "This origin may not use the API."),
                  "(origin)");

  auto match = router_.find(request.method, request.path);
  if (match.kind == http::RouteMatch::Kind::no_path)
    return finish(http::error_response(404, "not_found", "There is no such API path."),
                  "(unknown)");
  if (match.kind == http::RouteMatch::Kind::no_method) {
    auto response =
        http::error_response(405, "method_not_allowed", "This API path does not take that method.");
    response.set_header("Allow", match.allowed);
    return finish(std::move(response), "(method)");
  }
  const auto& route = *match.route;

  bool by_cookie = false, refresh_cookie = false;
  std::string token;
  auto session = authenticate(request, by_cookie, refresh_cookie, token);
  // A cookie rides along with every request to us, so a write it authorises must come from
  // our own page.
  if (session && by_cookie && is_unsafe(request.method) && origin != services_.config.public_origin)
    return finish(http::error_response(403, "forbidden",
                                       "This request must come from the service’s own page."),
                  route.pattern);
  if (route.access == http::Access::signed_in && !session)
    return finish(unauthorized(), route.pattern);

  Context context{request, std::move(match.params), services_, session};
  http::Response response;
  try {
    response = route.handler(context);
  } catch (const std::exception& error) {
    log_line(std::string("error: ") + route.pattern + ": " + error.what());
    response = internal_error();
  }
  if (refresh_cookie && !response.find_header("Set-Cookie"))
    response.set_header("Set-Cookie",
                        session_cookie(services_.config, token, kSessionIdleMs / 1000));
  return finish(std::move(response), route.pattern);
}

Admission Api::admit_realtime(const http::Request& request) {
  Admission admission;
  if (!allowed_origin(request.header("origin"))) {
    auto refusal = http::error_response(403, "forbidden", "This origin may not open the socket.");
    refusal.route = std::string(kRealtimePath);
    admission.refusal = std::move(refusal);
    return admission;
  }
  admission.owner = services_.tickets.redeem(request.query_value("ticket").value_or(""));
  return admission;
}

}  // namespace quib::app

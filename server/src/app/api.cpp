/*
 * Takes a request from the network to its answer. Paths under /api pass the origin check, route
 * lookup, session, access and rate limit in that order, and then the route's handler runs on the
 * calling thread or on a lane; other paths are served from the UI folder. A shared Call carries
 * the state of an API request between those steps and threads, and its answered flag lets only the
 * first answer out.
 */
#include "app/api.hpp"

#include <atomic>
#include <future>

#include "app/access.hpp"
#include "app/records.hpp"
#include "auth/crypto.hpp"
#include "auth/hashing_lane.hpp"
#include "http/errors.hpp"
#include "limits/client_address.hpp"
#include "limits/rate_limiter.hpp"
#include "log.hpp"
#include "realtime/hub.hpp"

namespace quib::app {

namespace {

// A full disk is no fault of the request, and space may come back (an operator frees it).
constexpr int kDiskFullRetryAfterS = 30;

http::Response disk_full() {
  auto response = http::error(http::Error::unavailable,
                              "The service cannot store anything now. Try again later.");
  response.set_header("Retry-After", std::to_string(kDiskFullRetryAfterS));
  return response;
}

// Anything but these three exact names counts as a write, so an unknown or lower-case method gets
// the stricter origin checks.
bool is_unsafe(std::string_view method) {
  return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

// The first pair with the name wins, and its value runs from the first '=' on: "a=1;
// quib_session=x=y" gives "x=y". A missing cookie and an empty one both give an empty string.
std::string cookie_value(const std::string& header, std::string_view name) {
  std::string_view rest = header;
  while (!rest.empty()) {
    auto semi = rest.find(';');
    auto pair = rest.substr(0, semi);
    // The npos case needs its own branch: npos + 1 wraps to 0, so rest would stay the same and the
    // loop would never end.
    rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name)
      return std::string(pair.substr(eq + 1));
  }
  return {};
}

// One hour. A session's last_used_at may lag behind its real use by up to this much, which spares
// a database write on every request.
constexpr int64_t kTouchEveryMs = 3600 * 1000;

}  // namespace

// One request on its way through the API, shared by the steps that may run on other threads.
struct Api::Call {
  http::Request request;
  Done done;
  bool cors = false;
  // Null until handle_api has matched a route; run dereferences it unchecked, so nothing may reach
  // run before that.
  const http::Route* route = nullptr;
  http::Params params;
  std::optional<storage::Session> session;
  // by_cookie says where the token came from, even before it is known to be valid. refresh_cookie
  // asks run to send the cookie again.
  bool by_cookie = false, refresh_cookie = false;
  std::string token;

  std::atomic<bool> answered = false;

  // Answers, once.
  void finish(http::Response response, std::string_view route_name) {
    // exchange returns the old value, so of two racing callers just one sees false and the other's
    // response is dropped.
    if (answered.exchange(true)) return;
    if (response.route.empty()) response.route = std::string(route_name);
    if (cors) {
      // Bearer use only: no credentials, so no cookie ever rides along from the desktop origin.
      response.set_header("Access-Control-Allow-Origin", request.header("origin"));
      response.set_header("Access-Control-Expose-Headers", "Retry-After, Content-Disposition");
    }
    // The CORS headers depend on the request's Origin, so a cache must not reuse an answer for
    // another origin.
    response.set_header("Vary", "Origin");
    // Answers are private and fresh unless a route says otherwise (avatars never change).
    if (!response.find_header("Cache-Control")) response.set_header("Cache-Control", "no-store");
    done(std::move(response));
  }
};

void Services::sessions_ended(const std::vector<std::string>& session_ids) {
  // Tickets go first: with the sockets closed first, a client could still open a new one with a
  // ticket not yet revoked.
  tickets.revoke_sessions(session_ids);
  hub.end_sessions(session_ids, realtime::kSessionEnded);
}

bool Context::from_public_origin() const {
  return request.header("origin") == services.config.public_origin;
}

// The services are held by reference and must outlive this object.
Api::Api(Services& services, http::Router routes)
    : services_(services),
      router_(std::move(routes)),
      ui_(services.config.ui_dir, content_security_policy(services.config)) {}

size_t Api::body_limit(std::string_view method, std::string_view path) const {
  auto match = router_.find(method, path);
  return match.route ? match.route->body_limit : http::kJsonBodyLimit;
}

http::Response Api::too_large() {
  return http::error(http::Error::too_large);
}

// Origins are compared as whole strings, so another port or a trailing slash is no match.
bool Api::allowed_origin(const std::string& origin) const {
  if (origin == services_.config.public_origin) return true;
  for (const auto& allowed : services_.config.allowed_origins)
    if (origin == allowed) return true;
  return false;
}

// A Bearer header takes precedence and the cookie is then ignored, so by_cookie stays false and
// the cookie's origin rule does not apply. No session is not yet a refusal; check_access decides
// that by route.
std::optional<storage::Session> Api::authenticate(Call& call) {
  const auto& authorization = call.request.header("authorization");
  if (authorization.starts_with("Bearer ")) {
    call.token = authorization.substr(7);
  } else {
    call.token = cookie_value(call.request.header("cookie"), kSessionCookie);
    call.by_cookie = !call.token.empty();
  }
  if (!crypto::looks_like_token(call.token)) return std::nullopt;
  auto now = services_.now_ms();
  // The lookup goes by the token's hash, not by the token itself.
  auto session =
      services_.storage.accounts.session(crypto::token_hash(call.token), now, kSessionIdleMs);
  if (!session) return std::nullopt;
  // Last used at 10:00, a request at 10:59 writes nothing; one at 11:00 updates the row and, for a
  // cookie caller, renews the cookie too.
  if (session->last_used_at + kTouchEveryMs <= now) {
    services_.storage.accounts.touch_session(session->id, now);
    call.refresh_cookie = call.by_cookie;
  }
  return session;
}

void Api::handle(http::Request request, Done done) {
  auto call = std::make_shared<Call>();
  call->request = std::move(request);
  call->done = std::move(done);
  // From here on the peer is the client, also behind the proxies we trust.
  call->request.peer =
      limits::client_address(call->request.peer, call->request.header("x-forwarded-for"),
                             services_.config.trusted_proxies);
  const auto& path = call->request.path;
  bool api = path == "/api" || path.starts_with("/api/");
  std::optional<http::Response> page;
  try {
    if (api) return handle_api(call);
    page = ui_.serve(call->request);
  } catch (const std::exception& error) {
    log_line(std::string("error: ") + error.what());
  } catch (...) {
    log_line("error: a request failed");
  }
  // Pages go straight to done, without the headers that finish adds.
  if (page) return call->done(std::move(*page));
  if (call->answered.exchange(true)) return;  // it failed after its answer went
  auto response = http::error(http::Error::internal);
  response.route = "(error)";
  call->done(std::move(response));
}

// The promise is captured by reference, so this must block until done has run. A second set_value
// would throw, so it relies on handle answering once.
http::Response Api::handle_and_wait(const http::Request& request) {
  std::promise<http::Response> answer;
  auto future = answer.get_future();
  handle(request, [&answer](http::Response response) { answer.set_value(std::move(response)); });
  return future.get();
}

void Api::handle_api(const std::shared_ptr<Call>& call) {
  const auto& request = call->request;
  const auto& origin = request.header("origin");
  // A request without an Origin is not cross-origin. A read from an origin that is not allowed
  // still goes on, but gets no CORS headers, so a browser keeps the answer from the page.
  bool cross_origin = !origin.empty() && origin != services_.config.public_origin;
  // Set before the first finish, so that refusals carry the CORS headers too and the desktop page
  // can read them.
  call->cors = cross_origin && allowed_origin(origin);

  // Preflights are answered before the session check because browsers send them without
  // credentials.
  if (request.method == "OPTIONS") {
    if (!call->cors)
      return call->finish(http::error(http::Error::forbidden, "This origin may not use the API."),
                          "(preflight)");
    auto response = http::no_content();
    response.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE");
    response.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
    response.set_header("Access-Control-Max-Age", "600");
    return call->finish(std::move(response), "(preflight)");
  }
  // Other sites' pages cannot act for anybody (forms and fetches send their Origin).
  if (is_unsafe(request.method) && cross_origin && !call->cors)
    return call->finish(http::error(http::Error::forbidden, "This origin may not use the API."),
                        "(origin)");

  auto match = router_.find(request.method, request.path);
  if (match.kind == http::RouteMatch::Kind::no_path)
    return call->finish(http::error(http::Error::not_found, "There is no such API path."),
                        "(unknown)");
  if (match.kind == http::RouteMatch::Kind::no_method) {
    auto response = http::error(http::Error::method_not_allowed);
    response.set_header("Allow", match.allowed);
    return call->finish(std::move(response), "(method)");
  }
  const auto& route = *match.route;
  call->route = &route;
  call->params = std::move(match.params);

  call->session = authenticate(*call);
  // A cookie rides along with every request to us, so a write it authorises must come from
  // our own page.
  if (call->session && call->by_cookie && is_unsafe(request.method) &&
      origin != services_.config.public_origin)
    return call->finish(
        http::error(http::Error::forbidden, "This request must come from the service’s own page."),
        route.pattern);
  // Comes before the rate limit, so a refused caller makes no attempt against it.
  if (auto refusal =
          check_access(route.access, call->params, call->session, services_.channel_roles))
    return call->finish(std::move(*refusal), route.pattern);
  if (!route.rate_limit.empty()) {
    // Counted by the client address that handle put into peer; with the proxy's address, all
    // clients behind it would share one allowance.
    if (auto wait = services_.limiter.attempt(route.rate_limit, request.peer))
      return call->finish(http::rate_limited(*wait), route.pattern);
  }

  if (!route.hashes && !route.decodes) return run(call);
  WorkLane& lane = route.hashes ? services_.hashing : services_.decoding;
  // The task holds the shared Call, which keeps the request alive after handle has returned.
  if (!lane.submit([this, call] { run(call); }))
    call->finish(http::overloaded(WorkLane::kRetryAfterS), route.pattern);
}

// The handler itself, on a request worker or on a lane.
void Api::run(const std::shared_ptr<Call>& call) {
  const auto& route = *call->route;
  Context context{call->request, call->params, services_, call->session};
  http::Response response;
  // On a lane the try block in handle no longer surrounds this code, so a handler's exception has
  // to become an answer here.
  try {
    response = route.handler(context);
  } catch (const sqlite::Error& error) {
    log_line(std::string("error: ") + route.pattern + ": " + error.what());
    response = error.disk_full() ? disk_full() : http::error(http::Error::internal);
  } catch (const std::exception& error) {
    log_line(std::string("error: ") + route.pattern + ": " + error.what());
    response = http::error(http::Error::internal);
  } catch (...) {
    log_line("error: " + route.pattern + " failed");
    response = http::error(http::Error::internal);
  }
  // A cookie set by the handler itself wins; renewing the old token over it would undo the
  // handler's change.
  if (call->refresh_cookie && !response.find_header("Set-Cookie"))
    response.set_header("Set-Cookie",
                        session_cookie(services_.config, call->token, kSessionIdleMs / 1000));
  if (context.hold_answer.count() > 0) {
    // The context ends with this function, so the delayed task takes the response and the shared
    // Call with it.
    services_.hashing.later(context.hold_answer, [call, response = std::move(response)]() mutable {
      call->finish(std::move(response), call->route->pattern);
    });
    return;
  }
  call->finish(std::move(response), route.pattern);
}

// Tasks on both lanes use this object, so they have to end before it is destroyed.
void Api::stop() {
  services_.hashing.stop();
  services_.decoding.stop();
}

Admission Api::admit_realtime(const http::Request& request) {
  Admission admission;
  // The origin is checked before the ticket is redeemed, so a refused request leaves the ticket
  // untouched.
  if (!allowed_origin(request.header("origin"))) {
    auto refusal = http::error(http::Error::forbidden, "This origin may not open the socket.");
    refusal.route = std::string(kRealtimePath);
    admission.refusal = std::move(refusal);
    return admission;
  }
  admission.owner = services_.tickets.redeem(request.query_value("ticket").value_or(""));
  return admission;
}

}  // namespace quib::app

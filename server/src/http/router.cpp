/*
 * Keeps routes as lists of path segments and matches requests against them one segment at a time.
 * add refuses conflicting patterns up front, so at most one route fits a given method and path,
 * and the order of adding doesn't decide which handler answers. find scans the entries in turn and
 * tells an unknown path from a known path with another method.
 */
#include "http/router.hpp"

#include <algorithm>

namespace quib::http {

// "/" gives one empty segment and "/api/" gives "api" and "", so a trailing slash makes a
// different path. The views point into the caller's text.
static std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  if (path.empty() || path.front() != '/') return segments;
  path.remove_prefix(1);
  while (true) {
    auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

static bool is_parameter(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

// Two patterns overlap when some path matches both: each pair of segments is equal, or one of
// them is a parameter.
static bool overlap(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && !is_parameter(a[i]) && !is_parameter(b[i])) return false;
  return true;
}

// "/api/{x}" and "/api/session" overlap under the same method, so the second is refused. Nothing
// is stored on refusal.
std::optional<std::string> Router::add(Route route) {
  Entry entry;
  for (auto segment : split_path(route.pattern)) entry.segments.emplace_back(segment);
  bool by_channel = route.access == Access::channel_member || route.access == Access::channel_admin;
  if (by_channel && std::find(entry.segments.begin(), entry.segments.end(), "{channelId}") ==
                        entry.segments.end())
    return route.method + " " + route.pattern + " needs {channelId} for its channel access.";
  for (const auto& other : entries_)
    if (other.route.method == route.method && overlap(other.segments, entry.segments))
      return route.method + " " + route.pattern + " overlaps " + other.route.pattern + ".";
  entry.route = std::move(route);
  entries_.push_back(std::move(entry));
  return std::nullopt;
}

// The returned route points into entries_, so a later add may leave it dangling.
RouteMatch Router::find(std::string_view method, std::string_view path) const {
  RouteMatch result;
  auto segments = split_path(path);
  for (const auto& entry : entries_) {
    if (entry.segments.size() != segments.size()) continue;
    Params params;
    bool matches = true;
    for (size_t i = 0; i < segments.size() && matches; ++i) {
      const auto& want = entry.segments[i];
      if (is_parameter(want)) {
        bool valid = true;
        // Decoding after the split keeps an encoded slash inside its parameter. Malformed escapes
        // and empty values don't match.
        auto value = percent_decode(segments[i], false, &valid);
        matches = valid && !value.empty();
        params.emplace(want.substr(1, want.size() - 2), std::move(value));
      } else {
        matches = want == segments[i];
      }
    }
    if (!matches) continue;
    if (entry.route.method == method) {
      result.kind = RouteMatch::Kind::found;
      result.route = &entry.route;
      result.params = std::move(params);
      return result;
    }
    // The scan goes on, as a later entry may have the right method.
    result.kind = RouteMatch::Kind::no_method;
    if (!result.allowed.empty()) result.allowed += ", ";
    result.allowed += entry.route.method;
  }
  return result;
}

}  // namespace quib::http

#pragma once
// The route table: method + path pattern ("/api/channels/{channelId}/rooms") → handler, with the
// policy the service applies before the handler runs.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "http/message.hpp"

namespace quib::app {
struct Context;
}

namespace quib::http {

inline constexpr size_t kJsonBodyLimit = 64 * 1024;
inline constexpr size_t kUploadBodyLimit = 8 * 1024 * 1024;

enum class Access {
  anyone,  // signed out too; the handler sees the session when there is one
  signed_in,
  channel_member,  // signed in and a member of the channel named by {channelId}
  channel_admin,   // signed in and an admin of that channel
};

using Params = std::map<std::string, std::string, std::less<>>;
using Handler = std::function<Response(app::Context&)>;

struct Route {
  std::string method;
  std::string pattern;
  Access access = Access::signed_in;
  Handler handler{};
  size_t body_limit = kJsonBodyLimit;
  // A rule of the limiter counted for the caller's address before the handler runs; empty: none.
  std::string rate_limit{};
  // The handler hashes a password: it runs on the hashing lane, never on a request worker.
  bool hashes = false;
  // The handler decodes a picture: it runs on the decoding lane, never on a request worker.
  bool decodes = false;
};

struct RouteMatch {
  enum class Kind { found, no_path, no_method } kind = Kind::no_path;
  const Route* route = nullptr;
  Params params;
  std::string allowed;  // for no_method: the methods the path has, for the Allow header
};

class Router {
 public:
  // Refuses a route that could answer a request another route of the same method answers
  // already, and one whose access needs a {channelId} its pattern lacks: why, as a sentence.
  [[nodiscard]] std::optional<std::string> add(Route route);
  // `path` is still percent-encoded; parameters come back decoded.
  RouteMatch find(std::string_view method, std::string_view path) const;

 private:
  struct Entry {
    Route route;
    std::vector<std::string> segments;
  };
  std::vector<Entry> entries_;
};

}  // namespace quib::http

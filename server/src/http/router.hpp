#pragma once
// The route table: method + path pattern ("/api/channels/{channelId}/rooms") → handler.
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "http/message.hpp"

namespace quib::app {
struct Context;
}

namespace quib::http {

inline constexpr size_t kJsonBodyLimit = 64 * 1024;
inline constexpr size_t kUploadBodyLimit = 8 * 1024 * 1024;

enum class Access { anyone, signed_in };

using Params = std::map<std::string, std::string, std::less<>>;
using Handler = std::function<Response(app::Context&)>;

struct Route {
  std::string method;
  std::string pattern;
  Access access = Access::signed_in;
  Handler handler;
  size_t body_limit = kJsonBodyLimit;
};

struct RouteMatch {
  enum class Kind { found, no_path, no_method } kind = Kind::no_path;
  const Route* route = nullptr;
  Params params;
  std::string allowed;  // for no_method: the methods the path has, for the Allow header
};

class Router {
 public:
  void add(Route route);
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

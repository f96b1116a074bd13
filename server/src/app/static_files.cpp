/*
 * Serves the UI build from a folder. The request path is decoded and cleaned into a relative one,
 * resolved on disk, and answered only when the real file lies under the real root. Paths that look
 * like pages but match no file get index.html, so the client's own router can handle them. Each
 * file answer carries a content type and caching rules, and HTML also carries the security policy,
 * which is built from the configuration.
 */
#include "app/static_files.hpp"

#include <algorithm>
#include <filesystem>

#include "http/errors.hpp"

namespace quib::app {

namespace fs = std::filesystem;

namespace {

// Matches the ending with case, so "logo.PNG" gets the generic binary type. With nosniff set,
// browsers refuse scripts and styles of a wrong type, so a new kind of file in the build needs its
// entry here.
std::string content_type(const std::string& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".map", "application/json"},
  };
  for (auto [ending, type] : kTypes)
    if (path.ends_with(ending)) return type;
  return "application/octet-stream";
}

// The ws:// or wss:// twin of an http(s) origin, and the other way round.
std::string twin(const std::string& origin) {
  // Each number is the length of the prefix being replaced; an origin with any other scheme gives
  // an empty string.
  if (origin.starts_with("https://")) return "wss://" + origin.substr(8);
  if (origin.starts_with("http://")) return "ws://" + origin.substr(7);
  if (origin.starts_with("wss://")) return "https://" + origin.substr(6);
  if (origin.starts_with("ws://")) return "http://" + origin.substr(5);
  return {};
}

std::string origin_of(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  auto end = url.find('/', scheme + 3);
  return url.substr(0, end);
}

}  // namespace

// The twins are listed because the page connects over both HTTP and WebSocket, and a connection
// whose origin is absent from connect-src is blocked by the browser. An empty media URL adds
// nothing.
std::string content_security_policy(const Config& config) {
  std::string connect = "'self' " + twin(config.public_origin);
  if (auto media = origin_of(config.livekit_url); !media.empty())
    connect += " " + media + " " + twin(media);
  return "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; connect-src " + connect +
         "; img-src 'self' data:; style-src 'self' 'unsafe-inline'; object-src 'none'; "
         "base-uri 'self'; frame-ancestors 'none'";
}

// Gives nothing for a path to refuse, and an empty string for "/", which is valid and means the
// start page.
std::optional<std::string> safe_relative_path(std::string_view encoded) {
  if (encoded.empty() || encoded.front() != '/') return std::nullopt;
  bool valid = true;
  // Decoding comes before the segment checks, so "%2e%2e" is seen as ".." and refused.
  auto decoded = http::percent_decode(encoded, false, &valid);
  if (!valid || decoded.find('\0') != std::string::npos || decoded.find('\\') != std::string::npos)
    return std::nullopt;
  std::string relative;
  std::string_view rest = std::string_view(decoded).substr(1);
  while (!rest.empty()) {
    auto slash = rest.find('/');
    auto segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    // Doubled and trailing slashes vanish: "/a//b/" becomes "a/b".
    if (segment.empty()) continue;
    if (segment == "." || segment == "..") return std::nullopt;
    if (!relative.empty()) relative += '/';
    relative += segment;
  }
  return relative;
}

StaticFiles::StaticFiles(std::string root, std::string policy)
    : root_(std::move(root)), policy_(std::move(policy)) {}

// The answer names the file and the network layer streams it, so no request holds a copy.
http::Response StaticFiles::file(const std::string& path, bool head) const {
  http::Response response;
  response.route = "(ui)";
  // HEAD names no file, so nothing is streamed, and the length is set here from the disk; it is 0
  // when the size cannot be read.
  if (head) {
    std::error_code error;
    auto size = fs::file_size(path, error);
    response.set_header("Content-Length", std::to_string(error ? 0 : size));
  } else {
    response.file = path;
  }
  response.set_header("Content-Type", content_type(path));
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("Referrer-Policy", "no-referrer");
  // no-cache lets a browser keep the page but makes it ask again before each use, so a new build's
  // page is noticed and leads to its newly named assets.
  if (path.ends_with(".html")) {
    response.set_header("Content-Security-Policy", policy_);
    response.set_header("Cache-Control", "no-cache");
  } else if (path.find("/assets/") != std::string::npos) {
    response.set_header("Cache-Control", "public, max-age=31536000, immutable");  // hashed names
  } else {
    response.set_header("Cache-Control", "no-cache");
  }
  return response;
}

http::Response StaticFiles::serve(const http::Request& request) const {
  bool head = request.method == "HEAD";
  if (request.method != "GET" && !head) {
    auto response = http::error(http::Error::method_not_allowed, "Pages can only be read.");
    response.set_header("Allow", "GET, HEAD");
    response.route = "(ui)";
    return response;
  }
  auto relative = safe_relative_path(request.path);
  if (!relative) {
    auto response = http::error(http::Error::invalid_path);
    response.route = "(ui)";
    return response;
  }
  if (root_.empty()) {
    auto response = http::error(http::Error::not_found, "This service serves no pages.");
    response.route = "(ui)";
    return response;
  }
  std::error_code error;
  if (!relative->empty()) {
    auto candidate = fs::path(root_) / *relative;
    // A symbolic link inside the folder must not lead out of it.
    auto real = fs::weakly_canonical(candidate, error);
    auto real_root = fs::weakly_canonical(root_, error);
    // Compares whole path components: under the root /srv/ui, the file /srv/ui/a.js uses up the
    // root and passes, while /srv/ui-old/a.js differs at the second name and does not.
    auto [root_end, ignored] =
        std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
    if (!error && root_end == real_root.end() && fs::is_regular_file(real, error))
      return file(real.string(), head);
  }
  // Client routes get the document; a missing file that is no page stays missing.
  bool wants_page = relative->empty() ||
                    request.header("accept").find("text/html") != std::string::npos ||
                    relative->find('.') == std::string::npos;
  // "/settings" has no dot and gets the index; "/logo.png", when missing and requested without
  // text/html in Accept, gets 404, so a broken image does not receive HTML.
  auto index = fs::path(root_) / "index.html";
  if (wants_page && fs::is_regular_file(index, error)) return file(index.string(), head);
  auto response = http::error(http::Error::not_found, "There is no such file.");
  response.route = "(ui)";
  return response;
}

}  // namespace quib::app

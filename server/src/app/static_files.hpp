#pragma once
// The UI folder: files by path, every other page path answered with index.html (the client
// routes), HTML with the UI's content security policy.
#include <optional>
#include <string>

#include "config.hpp"
#include "http/message.hpp"

namespace quib::app {

// The UI's policy for the same-origin browser case: its own origin, its socket, the media server.
std::string content_security_policy(const Config& config);

// The decoded path below the folder ("assets/x.js"), or nothing when it is no safe path (dot
// segments, NUL, backslash, malformed escapes). "/" gives "".
std::optional<std::string> safe_relative_path(std::string_view encoded_path);

class StaticFiles {
 public:
  StaticFiles(std::string root, std::string policy);
  http::Response serve(const http::Request& request) const;

 private:
  http::Response file(const std::string& path, bool head) const;
  std::string root_;
  std::string policy_;
};

}  // namespace quib::app

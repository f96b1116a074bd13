#pragma once
// The service's settings: command-line flags, or environment variables of the same names
// (QUIB_ and the name in upper case with underscores). A flag wins over its variable.
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "limits/client_address.hpp"
#include "voice/media_rooms.hpp"

namespace quib {

struct RateRule {
  int count = 0;     // attempts allowed within the window
  int window_s = 0;  // seconds
};

struct Config {
  std::string listen_host = "127.0.0.1";
  unsigned short listen_port = 8787;
  std::string data_dir;
  std::string public_origin;  // scheme://host[:port], no trailing slash
  // Other origins whose pages may use the API: the desktop's by default; a list replaces it.
  std::vector<std::string> allowed_origins = {"quib://app"};
  std::string ui_dir;
  std::string smtp_url;
  std::string mail_from;  // default: Quib <no-reply@host of the public origin>
  std::string livekit_url, livekit_key, livekit_secret;
  // Keys the names deleted accounts keep; empty: the one in DATA/name-secret (auth/name_secret).
  std::string name_secret;
  std::map<std::string, RateRule, std::less<>> rate_limits;
  int realtime_queue = 1024;  // frames a socket may lag behind before it gets "resync"
  int ping_interval_ms = 25000;
  int workers = 8;  // request handlers; passwords are hashed apart, on the hashing lane
  // Open connections (HTTP and realtime) in all and from one address; more are refused.
  int max_connections = 20000;
  int max_connections_per_address = 2000;
  // The reverse proxies whose X-Forwarded-For names the client; none by default, so the
  // connection's peer is the address the limits count.
  std::vector<limits::AddressRange> trusted_proxies;
  int64_t ring_ms = voice::kRingMs;  // how long a direct call rings; only tests shorten it

  bool secure_cookies() const;  // the public origin is https
  std::string public_host() const;
};

// A host (as in an origin: a name, an IPv4 address or a bracketed IPv6 one) that names this
// machine: localhost, 127.0.0.0/8 or ::1.
bool is_loopback_host(std::string_view host);

// The defaults of every rate limit, by name.
std::map<std::string, RateRule, std::less<>> default_rate_limits();

using ConfigResult = std::variant<Config, std::string>;  // the settings, or what is wrong
ConfigResult parse_config(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& environment);

std::string usage_text();

}  // namespace quib

/*
 * Builds the server's configuration from environment variables and command-line flags.
 * parse_config gathers both into one list of name and value pairs, variables first, and passes
 * them in order to apply, which checks each value and stores it, so a later setting overrides an
 * earlier one. The first error ends the parsing and is returned as text instead of a Config. Only
 * afterwards are the required data folder checked and a missing public origin derived. The rest
 * answers questions about hosts and origins and holds the default rate limits and the usage text.
 */
#include "config.hpp"

#include <arpa/inet.h>

#include <cctype>
#include <charconv>
#include <optional>

namespace quib {

namespace {

// The names serve both as flags and, through env_name, as variables. A new option needs an entry
// here and a branch in apply, which ignores names it does not know.
const std::vector<std::string> kOptions = {
    "listen",
    "data",
    "public-origin",
    "allowed-origins",
    "ui",
    "smtp-url",
    "mail-from",
    "livekit-url",
    "livekit-key",
    "livekit-secret",
    "name-secret",
    "rate-limit",
    "realtime-queue",
    "ping-interval",
    "workers",
    "max-connections",
    "max-connections-per-address",
    "trusted-proxies",
#if QUIB_TEST_HOOKS
    "ring-ms",
#endif
};

constexpr size_t kMinNameSecret = 32;

std::string env_name(const std::string& option) {
  std::string name = "QUIB_";
  // "smtp-url" becomes QUIB_SMTP_URL.
  for (char c : option) name += c == '-' ? '_' : static_cast<char>(std::toupper(c));
  return name;
}

// Both bounds are allowed values. The whole text must be the number: "10x", " 10", "+10" and an
// empty text give nothing, and so does a number too large for int.
std::optional<int> parse_int(std::string_view text, int low, int high) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  while (true) {
    // Empty parts are dropped, so "a, ,b," gives "a" and "b". Without a further separator the
    // position is npos, substr takes the rest, and the loop must end before npos is used to cut
    // the text.
    auto at = text.find(separator);
    auto part = text.substr(0, at);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) parts.emplace_back(part);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return parts;
}

// scheme://host[:port] with nothing after it.
bool is_origin(std::string_view origin) {
  auto scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return false;
  auto rest = origin.substr(scheme_end + 3);
  return !rest.empty() && rest.find('/') == std::string_view::npos &&
         rest.find('?') == std::string_view::npos && rest.find('#') == std::string_view::npos;
}

// Stores one setting and returns nothing, or returns the sentence that refuses it. A list can be
// partly stored when a later entry fails; parse_config then discards the whole Config.
std::optional<std::string> apply(Config& config, const std::string& option,
                                 const std::string& value) {
  if (option == "listen") {
    // The last colon separates the port, so the colons of an IPv6 address stay in the host:
    // "[::1]:8080" gives "[::1]" and 8080.
    auto colon = value.rfind(':');
    if (colon == std::string::npos) return "--listen needs HOST:PORT";
    auto port = parse_int(std::string_view(value).substr(colon + 1), 0, 65535);
    if (!port) return "--listen has no valid port";
    config.listen_host = value.substr(0, colon);
    // The brackets only set the address off from the port; listen_host is kept without them, as
    // "::1".
    if (config.listen_host.size() > 2 && config.listen_host.front() == '[')
      config.listen_host = config.listen_host.substr(1, config.listen_host.size() - 2);
    config.listen_port = static_cast<unsigned short>(*port);
  } else if (option == "data") {
    config.data_dir = value;
  } else if (option == "public-origin") {
    auto origin = value;
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    if (!is_origin(origin)) return "--public-origin must be an origin such as https://chat.example";
    config.public_origin = origin;
  } else if (option == "allowed-origins") {
    config.allowed_origins.clear();  // a flag's list replaces the variable's
    for (auto& origin : split(value, ',')) {
      if (!is_origin(origin)) return "--allowed-origins has an entry that is no origin: " + origin;
      config.allowed_origins.push_back(origin);
    }
  } else if (option == "ui") {
    config.ui_dir = value;
  } else if (option == "smtp-url") {
    config.smtp_url = value;
  } else if (option == "mail-from") {
    config.mail_from = value;
  } else if (option == "livekit-url") {
    config.livekit_url = value;
  } else if (option == "livekit-key") {
    config.livekit_key = value;
  } else if (option == "livekit-secret") {
    config.livekit_secret = value;
  } else if (option == "name-secret") {
    // An empty flag value is refused here too, so an empty name_secret can only mean that none was
    // given.
    if (value.size() < kMinNameSecret)
      return "--name-secret needs at least " + std::to_string(kMinNameSecret) + " characters";
    config.name_secret = value;
  } else if (option == "rate-limit") {
    // name=COUNT/SECONDS, several separated by commas
    for (auto& rule : split(value, ',')) {
      // In "message-send=20/10" the "=" is at 12 and the "/" at 15, so the count is the 2
      // characters from 13 and the window is what follows the slash. A slash before the "=" is
      // refused first, as the length computed below would wrap around.
      auto eq = rule.find('='), slash = rule.find('/');
      if (eq == std::string::npos || slash == std::string::npos || slash < eq)
        return "--rate-limit needs NAME=COUNT/SECONDS";
      auto name = rule.substr(0, eq);
      // The defaults are already in the map when settings are applied, so its keys are the known
      // names. A rule replaces only its own limit; unlike the lists above, limits not mentioned
      // keep their values.
      if (!config.rate_limits.contains(name)) return "--rate-limit names no known limit: " + name;
      auto count = parse_int(std::string_view(rule).substr(eq + 1, slash - eq - 1), 1, 1 << 30);
      auto window = parse_int(std::string_view(rule).substr(slash + 1), 1, 365 * 86400);
      if (!count || !window) return "--rate-limit needs a positive COUNT and SECONDS";
      config.rate_limits[name] = RateRule{*count, *window};
    }
  } else if (option == "realtime-queue") {
    auto frames = parse_int(value, 1, 1 << 20);
    if (!frames) return "--realtime-queue needs a number of frames";
    config.realtime_queue = *frames;
  } else if (option == "ping-interval") {
    auto ms = parse_int(value, 1000, 3600 * 1000);
    if (!ms) return "--ping-interval needs milliseconds (at least 1000)";
    config.ping_interval_ms = *ms;
  } else if (option == "workers") {
    auto workers = parse_int(value, 1, 256);
    if (!workers) return "--workers needs a number from 1 to 256";
    config.workers = *workers;
  } else if (option == "max-connections" || option == "max-connections-per-address") {
    // Both options share the range and the message; the conditional below picks the field to
    // assign.
    auto count = parse_int(value, 1, 1 << 24);
    if (!count) return "--" + option + " needs a number of connections";
    (option == "max-connections" ? config.max_connections : config.max_connections_per_address) =
        *count;
  } else if (option == "trusted-proxies") {
    config.trusted_proxies.clear();  // a flag's list replaces the variable's
    for (auto& entry : split(value, ',')) {
      auto range = limits::parse_address_range(entry);
      if (!range)
        return "--trusted-proxies has an entry that is no address or CIDR range: " + entry;
      config.trusted_proxies.push_back(*range);
    }
  }
#if QUIB_TEST_HOOKS
  // Stands apart from the chain above so that it can be compiled out whole; its upper bound means
  // the ring can be shortened but never lengthened.
  if (option == "ring-ms") {
    auto ms = parse_int(value, 1, static_cast<int>(voice::kRingMs));
    if (!ms) return "--ring-ms needs milliseconds from 1 to " + std::to_string(voice::kRingMs);
    config.ring_ms = *ms;
  }
#endif
  return std::nullopt;
}

}  // namespace

// Each entry is a count and a window in seconds: {10, 15 * 60} is 10 in 900 seconds. The keys are
// also the names --rate-limit accepts, and usage_text repeats them by hand, so a new limit has to
// be added there as well.
std::map<std::string, RateRule, std::less<>> default_rate_limits() {
  return {
      {"sign-in-account", {10, 15 * 60}},       // failed sign-ins of one account from one address
      {"sign-in-address", {50, 15 * 60}},       // failed sign-ins of accounts from one address
      {"sign-in-unknown", {50, 15 * 60}},       // failed sign-ins of unknown names, one address
      {"sign-in-account-slow", {10, 15 * 60}},  // failed sign-ins of one account: then slowly
      {"sign-in-success", {30, 15 * 60}},       // sign-ins of one account
      {"register-address", {30, 60 * 60}},
      {"reset-address", {10, 60 * 60}},   // password-reset requests
      {"mail-account", {10, 60 * 60}},    // confirmation links mailed for one account
      {"mail-address", {5, 60 * 60}},     // mails with links to one mailbox asked by one client
      {"mail-mailbox", {20, 60 * 60}},    // mails with links to one mailbox from everyone
      {"message-send", {20, 10}},         // messages one user sends to one room
      {"invite-account", {20, 15 * 60}},  // invite codes of one account that found no invite
      {"invite-address", {60, 15 * 60}},  // the same from one address
      {"friend-request", {30, 10 * 60}},  // friend requests one user makes
      {"direct-send", {20, 10}},          // direct messages and invites one user sends
      {"avatar-upload", {20, 60 * 60}},   // avatars one user uploads
      {"call-join", {20, 60}},            // join credentials one user asks for
  };
}

bool is_loopback_host(std::string_view host) {
  // IPv6 is recognised only in brackets, as it stands in an origin: "[::1]" is loopback, while a
  // bare "::1" falls through to the IPv4 parser and gives false.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr address{};
    std::string inner(host.substr(1, host.size() - 2));
    if (inet_pton(AF_INET6, inner.c_str(), &address) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&address)) return true;
    // ::ffff:127.x.y.z is IPv4's loopback
    return IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127;
  }
  std::string name(host);
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "localhost" || name == "localhost.") return true;
  in_addr address{};
  if (inet_pton(AF_INET, name.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

bool Config::secure_cookies() const {
  // Decided by the public origin and not by the listening socket, so it also holds when a proxy in
  // front ends TLS.
  return public_origin.starts_with("https://");
}

std::string Config::public_host() const {
  // Relies on "://" being present, which parse_config ensures for a given origin and for the
  // derived one.
  auto rest = public_origin.substr(public_origin.find("://") + 3);
  if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

ConfigResult parse_config(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& environment) {
  Config config;
  config.rate_limits = default_rate_limits();
  // Settings are collected before the first is applied, so --help and mistakes in the arguments
  // are answered before any value is judged.
  std::vector<std::pair<std::string, std::string>> settings;
  for (const auto& option : kOptions) {
    auto found = environment.find(env_name(option));
    // An empty variable counts as not set, whereas an empty flag value is passed on to apply.
    if (found != environment.end() && !found->second.empty())
      settings.emplace_back(option, found->second);
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const auto& arg = args[i];
    if (arg == "--help" || arg == "-h") return std::string("help");
    if (!arg.starts_with("--")) return "unexpected argument: " + arg;
    auto name = arg.substr(2), value = std::string();
    // Only the first "=" splits, so "--rate-limit=call-join=5/60" keeps "call-join=5/60" as its
    // value.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    } else {
      if (i + 1 >= args.size()) return "--" + name + " needs a value";
      // The next argument is taken whatever it looks like, and i moves past it so that it is not
      // read as an option.
      value = args[++i];
    }
    bool known = false;
    for (const auto& option : kOptions) known = known || option == name;
    if (!known) return "unknown option --" + name;
    settings.emplace_back(name, value);
  }
  for (auto& [name, value] : settings) {  // flags come last, so they win
    if (auto error = apply(config, name, value)) return *error;
  }
  if (config.data_dir.empty()) return std::string("--data is required (the data folder)");
  if (config.public_origin.empty())
    config.public_origin =
        "http://" + config.listen_host + ":" + std::to_string(config.listen_port);
  return config;
}

std::string usage_text() {
  return "usage: quib-server --listen HOST:PORT --data DIR [--public-origin ORIGIN]\n"
         "       [--allowed-origins ORIGIN,...] [--ui DIR] [--smtp-url URL] [--mail-from ADDRESS]\n"
         "       [--livekit-url URL --livekit-key KEY --livekit-secret SECRET]\n"
         "       [--name-secret SECRET]\n"
         "       [--rate-limit NAME=COUNT/SECONDS,...] [--realtime-queue FRAMES]\n"
         "       [--ping-interval MS] [--workers N]\n"
         "       [--max-connections N] [--max-connections-per-address N]\n"
         "       [--trusted-proxies ADDRESS[/BITS],...]\n"
#if QUIB_TEST_HOOKS
         "       [--ring-ms MS] (this test build only: a shorter ring of direct calls)\n"
#endif
         "--allowed-origins is quib://app (the desktop) unless given; a list replaces it.\n"
         "--trusted-proxies names the reverse proxies whose X-Forwarded-For says who the\n"
         "client is (none unless given: the connection's peer counts).\n"
         "--name-secret (32 characters or more) keys the names deleted accounts keep; unless\n"
         "given, one is made in DATA/name-secret. Changing it frees those names.\n"
         "Every option can also be given as an environment variable, e.g. QUIB_SMTP_URL.\n"
         "Rate limits: sign-in-account, sign-in-address, sign-in-unknown,\n"
         "sign-in-account-slow, sign-in-success, register-address, reset-address,\n"
         "mail-account, mail-address, mail-mailbox, message-send, invite-account,\n"
         "invite-address, friend-request, direct-send, avatar-upload, call-join.\n";
}

}  // namespace quib

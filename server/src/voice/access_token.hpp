#pragma once
// LiveKit's access tokens: JWTs signed with HS256 under the API secret, whose issuer is the API
// key. The service makes them for callers and for its own server API requests, and checks the
// ones LiveKit signs its webhooks with.
#include <cstdint>
#include <string>
#include <string_view>

namespace quib::voice {

struct KeyPair {
  std::string key;
  std::string secret;
};

inline constexpr int64_t kJoinTokenLifetimeS = 5 * 60;
// LiveKit's own leeway on nbf and exp, for clocks a little apart.
inline constexpr int64_t kClockLeewayS = 60;

// Lets `identity` (shown as `name`) join `room`, publish its microphone and listen; nothing else.
std::string join_token(const KeyPair& keys, const std::string& room, const std::string& identity,
                       const std::string& name, int64_t now_s);
// Lets the service remove people from `room` and delete it.
std::string admin_token(const KeyPair& keys, const std::string& room, int64_t now_s);

enum class WebhookCheck {
  good,
  unsigned_,
  bad_token,
  wrong_key,
  bad_signature,
  expired,
  wrong_body
};
struct CheckedWebhook {
  WebhookCheck check = WebhookCheck::unsigned_;
  int64_t valid_until_s = 0;  // when good: the last second its token is taken (exp and leeway)
};
// The Authorization header of a webhook against its body: signed by our key pair, in date, and
// naming the body's SHA-256 (base64).
CheckedWebhook check_webhook(const KeyPair& keys, std::string_view authorization,
                             std::string_view body, int64_t now_s);

}  // namespace quib::voice

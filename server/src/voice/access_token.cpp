/*
 * Builds and checks JSON Web Tokens signed with HMAC-SHA256 under a key pair's secret.
 * join_token() and admin_token() differ only in their claims and share signed_token(), which
 * encodes and signs. check_webhook() goes the other way: it splits and decodes a token, then
 * checks issuer, signature, times and finally the hash of the request body, stopping at the first
 * failure with its reason. Times are in seconds.
 */
#include "voice/access_token.hpp"

#include <sodium.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "auth/crypto.hpp"

namespace quib::voice {

namespace {

std::string base64(std::string_view bytes, int variant) {
  // The encoded length includes a terminating zero, which the resize below cuts off: 32 bytes
  // become 43 characters without padding, or 44 with it.
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.resize(out.find('\0'));
  return out;
}

std::string base64url(std::string_view bytes) {
  return base64(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::optional<std::string> from_base64url(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  // No characters are set to be ignored and no end pointer is passed, so a stray character or
  // padding fails the whole decode. The output never outgrows the text, which makes text.size()
  // enough room.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

std::string signed_token(const KeyPair& keys, const nlohmann::json& claims) {
  static const std::string header = base64url(R"({"alg":"HS256","typ":"JWT"})");
  auto body = header + "." + base64url(claims.dump());
  // The signature covers the encoded header and claims with the dot between them, exactly as sent.
  return body + "." + base64url(crypto::hmac_sha256(keys.secret, body));
}

}  // namespace

std::string join_token(const KeyPair& keys, const std::string& room, const std::string& identity,
                       const std::string& name, int64_t now_s) {
  // Valid from now_s on and bound to one room, where the holder may listen and publish the
  // microphone but send no data.
  return signed_token(keys, {{"iss", keys.key},
                             {"sub", identity},
                             {"name", name},
                             {"nbf", now_s},
                             {"exp", now_s + kJoinTokenLifetimeS},
                             {"video",
                              {{"room", room},
                               {"roomJoin", true},
                               {"canPublish", true},
                               {"canSubscribe", true},
                               {"canPublishData", false},
                               {"canPublishSources", {"microphone"}}}}});
}

std::string admin_token(const KeyPair& keys, const std::string& room, int64_t now_s) {
  // Lives 60 seconds and grants administration and creation of the named room, so it is meant to
  // be made for each use.
  return signed_token(keys,
                      {{"iss", keys.key},
                       {"sub", "quib-service"},
                       {"nbf", now_s},
                       {"exp", now_s + 60},
                       {"video", {{"room", room}, {"roomAdmin", true}, {"roomCreate", true}}}});
}

CheckedWebhook check_webhook(const KeyPair& keys, std::string_view authorization,
                             std::string_view body, int64_t now_s) {
  if (authorization.starts_with("Bearer ")) authorization.remove_prefix(7);
  if (authorization.empty()) return {WebhookCheck::unsigned_};
  auto first = authorization.find('.');
  // Without a first dot, npos is carried over and the next test refuses the token. Any third dot
  // falls into the signature part, where decoding fails.
  auto second = first == std::string_view::npos ? first : authorization.find('.', first + 1);
  if (second == std::string_view::npos) return {WebhookCheck::bad_token};
  auto header = from_base64url(authorization.substr(0, first));
  auto payload = from_base64url(authorization.substr(first + 1, second - first - 1));
  auto signature = from_base64url(authorization.substr(second + 1));
  if (!header || !payload || !signature) return {WebhookCheck::bad_token};
  // With exceptions turned off, malformed JSON gives a discarded value, which is no object and so
  // ends as bad_token.
  auto head = nlohmann::json::parse(*header, nullptr, false);
  auto claims = nlohmann::json::parse(*payload, nullptr, false);
  if (!head.is_object() || !claims.is_object() || head.value("alg", "") != "HS256")
    return {WebhookCheck::bad_token};
  // The issuer is compared before the signature so that a token made with another key pair is
  // reported as wrong_key, not bad_signature.
  auto issuer = claims.find("iss");
  if (issuer == claims.end() || !issuer->is_string() || *issuer != keys.key)
    return {WebhookCheck::wrong_key};
  // Computed over the text as received; encoding the parsed JSON again could give different bytes.
  auto expected = crypto::hmac_sha256(keys.secret, authorization.substr(0, second));
  // sodium_memcmp() reads the same number of bytes from both sides, so the sizes must match first.
  // Its running time does not depend on where they differ.
  if (signature->size() != expected.size() ||
      sodium_memcmp(signature->data(), expected.data(), expected.size()) != 0)
    return {WebhookCheck::bad_signature};
  auto expiry = claims.find("exp");
  auto not_before = claims.find("nbf");
  // exp is required. The leeway is added to it: with exp 1000 and a leeway of L seconds, the token
  // passes through 1000 + L and is refused a second later.
  if (expiry == claims.end() || !expiry->is_number() ||
      expiry->get<double>() + static_cast<double>(kClockLeewayS) < static_cast<double>(now_s))
    return {WebhookCheck::expired};
  // nbf may be absent, but one that is present must be a number and at most the leeway ahead of
  // now_s.
  if (not_before != claims.end() &&
      (!not_before->is_number() ||
       not_before->get<double>() > static_cast<double>(now_s + kClockLeewayS)))
    return {WebhookCheck::expired};
  std::string digest(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
                     reinterpret_cast<const unsigned char*>(body.data()), body.size());
  auto sha = claims.find("sha256");
  // Ties the token to this very body: the claim must equal its SHA-256 in standard, padded base64,
  // unlike the URL form of the token's parts.
  if (sha == claims.end() || !sha->is_string() ||
      *sha != base64(digest, sodium_base64_VARIANT_ORIGINAL))
    return {WebhookCheck::wrong_body};
  // The second value is the last whole second at which this token still passes the expiry check.
  return {WebhookCheck::good, static_cast<int64_t>(expiry->get<double>()) + kClockLeewayS};
}

}  // namespace quib::voice

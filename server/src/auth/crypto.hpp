#pragma once
// Random secrets, their stored hashes, identifiers and password hashes (libsodium).
#include <string>
#include <string_view>

namespace quib::crypto {

bool init();  // libsodium's own start-up; false when it cannot run

// 32 random bytes as base64url without padding: 43 characters. Session tokens, tickets, links.
std::string random_token();
bool looks_like_token(std::string_view text);  // 43 characters of A-Z a-z 0-9 _ -
// The form a secret is stored in: SHA-256, hex.
std::string token_hash(std::string_view token);
// HMAC-SHA256 of `message` under `key`: the 32 bytes, or (keyed_hash) hex.
std::string hmac_sha256(std::string_view key, std::string_view message);
std::string keyed_hash(std::string_view key, std::string_view message);

// An opaque identifier: 26 characters of a-z and 2-7 (130 random bits).
std::string new_id();
// The secret of an invite link: 26 characters of A-Z and 2-7 (130 random bits).
std::string invite_code();

// Argon2id at libsodium's interactive cost. Slow and memory-hungry: called on the hashing lane.
std::string hash_password(std::string_view password);
bool verify_password(std::string_view password, const std::string& stored_hash);
// Spends the time of one verification, so that unknown usernames answer as slowly as known ones.
void waste_password_check(std::string_view password);

}  // namespace quib::crypto

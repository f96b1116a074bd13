/*
 * Wraps libsodium into functions that take and return strings. Secrets and identifiers start as
 * random bytes and leave as text in a fixed alphabet, while digests and MACs leave as hex through
 * one shared helper. Password hashing and its check work on libsodium's self-describing hash
 * string, so nothing else has to be stored beside it. Apart from one lazily made dummy hash there
 * is no state, but init must have succeeded before the rest is used.
 */
#include "auth/crypto.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace quib::crypto {

bool init() {
  // sodium_init gives 1 when the library is already running, so a repeated call counts as success
  // too.
  return sodium_init() >= 0;
}

std::string random_token() {
  std::array<unsigned char, 32> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  // The macro's length includes the closing NUL (44 bytes for 43 characters), which the conversion
  // to std::string on return relies on.
  char text[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return text;
}

bool looks_like_token(std::string_view text) {
  return text.size() == 43 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
         });
}

namespace {

std::string hex(const unsigned char* bytes, size_t size) {
  // sodium_bin2hex also writes a NUL, so the buffer is one byte longer and that byte is dropped
  // again: 32 bytes give 64 characters.
  std::string text(size * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes, size);
  text.pop_back();
  return text;
}

}  // namespace

std::string token_hash(std::string_view token) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest;
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(token.data()),
                     token.size());
  return hex(digest.data(), digest.size());
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  crypto_auth_hmacsha256_state state;
  // The multi-part form is used because it takes a key of any length; the one-shot call wants
  // exactly 32 bytes.
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()),
                              key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                message.size());
  std::string mac(crypto_auth_hmacsha256_BYTES, '\0');
  crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(mac.data()));
  sodium_memzero(&state, sizeof state);
  return mac;
}

std::string keyed_hash(std::string_view key, std::string_view message) {
  auto mac = hmac_sha256(key, message);
  return hex(reinterpret_cast<const unsigned char*>(mac.data()), mac.size());
}

namespace {

// 26 characters of a 32-letter alphabet from 17 random bytes: 130 random bits.
std::string random_base32(const char (&alphabet)[33]) {
  std::array<unsigned char, 17> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  std::string text;
  unsigned buffer = 0;
  int bits = 0;
  for (auto byte : bytes) {
    buffer = (buffer << 8) | byte;
    bits += 8;
    // Five bits make a character: the first byte gives one and leaves 3 bits, the second makes 11
    // bits and gives two more. 17 bytes hold 136 bits, so the size check is what stops a 27th
    // character and drops the last 6 bits.
    while (bits >= 5 && text.size() < 26) {
      text += alphabet[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  return text;
}

}  // namespace

std::string new_id() {
  return random_base32("abcdefghijklmnopqrstuvwxyz234567");
}

std::string invite_code() {
  return random_base32("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
}

std::string hash_password(std::string_view password) {
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(hash, password.data(), password.size(),
                            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return {};  // out of memory: the caller refuses the request
  return hash;
}

bool verify_password(std::string_view password, const std::string& stored_hash) {
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

void waste_password_check(std::string_view password) {
  // Made once, on the first call, which therefore also pays for a hash.
  static const std::string dummy = hash_password("a password nobody has");
  verify_password(password, dummy);
}

}  // namespace quib::crypto

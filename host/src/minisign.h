#pragma once

// Minisign signatures, checked with libsodium: Ed25519 over the BLAKE2b-512 hash of the file for
// "ED" signatures, over the file itself for legacy "Ed" ones, and always the global signature over
// the signature and its trusted comment.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "result.h"

namespace quib {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;
  std::array<std::uint8_t, 64> globalSignature{};
};

// Standard base64 with padding; line breaks and spaces between the characters are skipped.
Result<std::string> decodeBase64(std::string_view text);

// The text of a minisign public key file (an untrusted comment line, then the key line).
Result<MinisignPublicKey> parseMinisignPublicKey(std::string_view file);

// The text of a minisign signature file: untrusted comment, signature, trusted comment, global
// signature.
Result<MinisignSignature> parseMinisignSignature(std::string_view file);

// Checks `signature` of `data` with `key`, trusted comment included.
Result<void> verifyMinisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                            std::string_view data);

}  // namespace quib

/*
 * Reads minisign key and signature files and checks data against them with libsodium. The parsers
 * look only at form: line count, comment prefixes, decoded lengths and algorithm letters. The
 * cryptography is in verifyMinisign, which takes the results of both parsers, so until it succeeds
 * the trusted comment is merely text from the file.
 */
#include "minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quib {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// sodium_init is safe to call from any thread, any number of times.
bool sodiumReady() {
  // The static runs sodium_init once, even with several threads arriving together, and keeps the
  // outcome: a failed start stays failed until the process ends. A result of 1 means already
  // initialized, hence the test for >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The file's lines without their line ends; a last empty line (after the final break) is dropped.
std::vector<std::string_view> lines(std::string_view file) {
  // The views point into `file`, so its text must outlive them. Empty lines in the middle are
  // kept, because the parsers go by position.
  std::vector<std::string_view> result;
  while (!file.empty()) {
    std::size_t end = file.find('\n');
    std::string_view line = file.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    result.push_back(line);
    if (end == std::string_view::npos) break;
    file.remove_prefix(end + 1);
  }
  return result;
}

template <std::size_t N>
void copyInto(std::array<std::uint8_t, N>& target, std::string_view bytes) {
  // Copies N bytes without looking at the length; callers check the decoded size first.
  std::memcpy(target.data(), bytes.data(), N);
}

}  // namespace

Result<std::string> decodeBase64(std::string_view text) {
  if (!sodiumReady()) return Error{"the signature library could not start"};
  // Four characters give three bytes, and the extra 3 cover the division's rounding: 56 characters
  // reserve 45 bytes for the 42 of a key line. The real length is set after decoding.
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  int failed =
      sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), " \t\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL);
  // Given an end pointer, the decoder reports success even when it stops early at a foreign
  // character, so the pointer must be compared with the end of the text.
  if (failed != 0 || end != text.data() + text.size()) return Error{"not valid base64"};
  bytes.resize(length);
  return bytes;
}

Result<MinisignPublicKey> parseMinisignPublicKey(std::string_view file) {
  std::vector<std::string_view> parts = lines(file);
  if (parts.size() < 2 || !parts[0].starts_with(kUntrustedPrefix)) {
    return Error{"the update public key is not a minisign public key"};
  }
  auto decoded = decodeBase64(parts[1]);
  // Two algorithm letters, eight bytes of key id and 32 of key make 42. Keys carry "Ed" even when
  // the signatures made with them are "ED".
  if (!decoded || decoded->size() != 2 + 8 + 32 || !decoded->starts_with("Ed")) {
    return Error{"the update public key is not a minisign Ed25519 public key"};
  }
  MinisignPublicKey key;
  copyInto(key.keyId, std::string_view(decoded.value()).substr(2, 8));
  copyInto(key.key, std::string_view(decoded.value()).substr(10, 32));
  return key;
}

Result<MinisignSignature> parseMinisignSignature(std::string_view file) {
  std::vector<std::string_view> parts = lines(file);
  if (parts.size() < 4 || !parts[0].starts_with(kUntrustedPrefix) ||
      !parts[2].starts_with(kTrustedPrefix)) {
    return Error{"the update signature is not a minisign signature file"};
  }
  auto line = decodeBase64(parts[1]);
  if (!line || line->size() != 2 + 8 + 64) {
    return Error{"the update signature's signature line is malformed"};
  }
  MinisignSignature signature;
  if (line->starts_with("ED")) {
    signature.prehashed = true;
  } else if (line->starts_with("Ed")) {
    signature.prehashed = false;
  } else {
    return Error{"the update signature uses an unknown algorithm"};
  }
  copyInto(signature.keyId, std::string_view(line.value()).substr(2, 8));
  copyInto(signature.signature, std::string_view(line.value()).substr(10, 64));
  // Kept exactly as written after the prefix, inner spaces included, since the global signature
  // covers these bytes.
  signature.trustedComment = std::string(parts[2].substr(kTrustedPrefix.size()));
  auto global = decodeBase64(parts[3]);
  if (!global || global->size() != 64) {
    return Error{"the update signature's global signature is malformed"};
  }
  copyInto(signature.globalSignature, global.value());
  return signature;
}

Result<void> verifyMinisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                            std::string_view data) {
  if (!sodiumReady()) return Error{"the signature library could not start"};
  // The id only picks out a mismatched key early and gives a clearer message; the proof is the
  // signature check below.
  if (signature.keyId != key.keyId) {
    return Error{"the update was signed with another key than this program trusts"};
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int checked;
  if (signature.prehashed) {
    // The maximum size is 64 bytes, which makes this BLAKE2b-512, and no hash key is used. The
    // signature then covers the hash instead of the data.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
    checked = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                          key.key.data());
  } else {
    checked =
        crypto_sign_verify_detached(signature.signature.data(), bytes, data.size(), key.key.data());
  }
  if (checked != 0) return Error{"the update's signature does not match its content"};

  // The signed message is the 64 signature bytes followed directly by the comment, so a 20-byte
  // comment gives 84 bytes. This ties the comment to this one signature: neither can be swapped
  // alone.
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trustedComment;
  if (crypto_sign_verify_detached(signature.globalSignature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0) {
    return Error{"the update signature's trusted comment does not match its signature"};
  }
  return {};
}

}  // namespace quib

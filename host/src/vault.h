#pragma once

// The session token vault: the one saved sign-in token of this user, kept in the platform's
// credential store. The token is stored and returned exactly as given; nothing is cached here.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quib {

// A failure as the operating system reports it.
struct SystemFailure {
  std::string description;  // the system's own words; empty when it has none
  std::uint32_t code = 0;
};

// "Access is denied. (0x80070005)"; only "(0x80070005)" when the system gave no description.
std::string describe(const SystemFailure& failure);

// The store answered that it holds no session credential.
struct CredentialMissing {};

// The platform's store of the session credential. Implementations pass the system's answers
// through unchanged (bytes, "missing" or the failure) and keep nothing: no cache, no retry.
class CredentialStore {
 public:
  using Read = std::variant<std::string, CredentialMissing, SystemFailure>;
  using Removal = std::variant<std::monostate, CredentialMissing, SystemFailure>;

  virtual ~CredentialStore() = default;
  virtual Read read() = 0;
  // Saves these bytes, replacing what was saved.
  virtual std::optional<SystemFailure> write(std::string_view bytes) = 0;
  virtual Removal remove() = 0;
};

// This platform's store of the signed-in user's session credential (in the platform layer).
std::unique_ptr<CredentialStore> sessionCredentialStore();

// The error text a vault command answers.
struct VaultError {
  std::string message;
  bool operator==(const VaultError&) const = default;
};

// The saved token; nullopt when none is saved or what is saved is no token (empty, not UTF-8).
std::variant<std::optional<std::string>, VaultError> readSessionToken(CredentialStore& store);

// Saves the token, or removes the saved one for nullopt (removing nothing is success).
std::optional<VaultError> writeSessionToken(CredentialStore& store,
                                            std::optional<std::string_view> token);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view bytes);

}  // namespace quib

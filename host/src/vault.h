#pragma once

// The session token vault: the one saved sign-in token of this user, kept in the platform's
// credential store. The token is stored and returned exactly as given; nothing is cached here.

#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace quib {

// The platform's store of the session credential. Implementations pass the system's answers
// through unchanged (the bytes, that nothing is saved, or the system's failure) and keep nothing:
// no cache, no retry. Worker threads call them at the same time.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The saved bytes; nullopt when nothing is saved.
  virtual Result<std::optional<std::string>> read() = 0;
  // Saves these bytes, replacing what was saved.
  virtual Result<void> write(std::string_view bytes) = 0;
  // Whether something was saved and is now removed.
  virtual Result<bool> remove() = 0;
};

// The saved token; nullopt when none is saved or what is saved is no token (empty, not UTF-8).
Result<std::optional<std::string>> readSessionToken(CredentialStore& store);

// Saves the token, or removes the saved one for nullopt (removing nothing is success).
Result<void> writeSessionToken(CredentialStore& store, std::optional<std::string_view> token);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view bytes);

}  // namespace quib

#pragma once

// The session credential on the Secret Service (GNOME Keyring, KWallet): one item labelled
// "Quib/session" in the default collection, found by {application, name: "Quib/session"}.

#include <libsecret/secret.h>

#include <string>

#include "vault.h"

namespace quib {

// The item's schema, also for tests that reach the item from outside.
const SecretSchema& sessionSchema();

class SecretServiceStore final : public CredentialStore {
 public:
  // `application` tells this program's item from others'; tests pass a value of their own.
  explicit SecretServiceStore(std::string application);

  Result<std::optional<std::string>> read() override;
  Result<void> write(std::string_view bytes) override;
  Result<bool> remove() override;

 private:
  std::string application_;
};

}  // namespace quib

// The session credential in the Windows Credential Manager: the generic credential
// "Quib/session" of the current user, kept on this computer and not roamed.

#include <windows.h>
// wincred.h builds on the types of windows.h.
#include <wincred.h>

#include <limits>
#include <memory>
#include <string_view>

#include "platform_core.h"
#include "vault.h"
#include "windows/system_error.h"

namespace quib {
namespace {

constexpr wchar_t kTarget[] = L"Quib/session";

// The credential manager allocates the block, so it must go back through CredFree, not delete.
struct CredentialFree {
  void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};

class CredentialManagerStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> read() override {
    CREDENTIALW* raw = nullptr;
    if (!CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &raw)) {
      // Read at once, before another system call can overwrite it.
      const DWORD error = GetLastError();
      if (error == ERROR_NOT_FOUND) return std::optional<std::string>{};
      return win32Error(error);
    }
    const std::unique_ptr<CREDENTIALW, CredentialFree> credential(raw);
    // An empty blob gives an empty string, distinct from nullopt for no credential, and its data
    // pointer is not touched.
    if (credential->CredentialBlobSize == 0) return std::optional<std::string>{std::string()};
    // Copies by length, so zero bytes survive and the string outlives the credential freed on
    // return.
    return std::optional<std::string>{std::string(
        reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize)};
  }

  Result<void> write(std::string_view bytes) override {
    // The blob size is a DWORD: 4294967296 bytes would be cast to 0. The parentheses around max
    // keep the windows.h macro of that name from expanding.
    if (bytes.size() > (std::numeric_limits<DWORD>::max)()) {
      return win32Error(ERROR_INVALID_PARAMETER);
    }
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    // The structure has non-const pointers, but CredWriteW only reads through them.
    credential.TargetName = const_cast<LPWSTR>(kTarget);
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.CredentialBlobSize = static_cast<DWORD>(bytes.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data()));
    // Replaces an existing credential of the same name and type.
    if (!CredWriteW(&credential, 0)) return win32Error(GetLastError());
    return {};
  }

  Result<bool> remove() override {
    if (CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0)) return true;
    const DWORD error = GetLastError();
    // Nothing to delete is an answer, not a failure.
    if (error == ERROR_NOT_FOUND) return false;
    return win32Error(error);
  }
};

}  // namespace

std::unique_ptr<CredentialStore> sessionCredentialStore() {
  return std::make_unique<CredentialManagerStore>();
}

}  // namespace quib

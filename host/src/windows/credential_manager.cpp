// The session credential in the Windows Credential Manager: the generic credential
// "Quib/session" of the current user, kept on this computer and not roamed.

#include <windows.h>
// wincred.h builds on the types of windows.h.
#include <wincred.h>

#include <limits>
#include <memory>
#include <string_view>

#include "vault.h"

namespace quib {
namespace {

constexpr wchar_t kTarget[] = L"Quib/session";

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                        nullptr, nullptr);
  }
  return out;
}

// The system's text for a Win32 error and its code as an HRESULT (0x80070490 for "not found").
SystemFailure failure(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::wstring_view description(text, text ? length : 0);
  while (!description.empty() && (description.back() == L'\r' || description.back() == L'\n' ||
                                  description.back() == L' ')) {
    description.remove_suffix(1);
  }
  SystemFailure result{utf8(description), static_cast<std::uint32_t>(HRESULT_FROM_WIN32(error))};
  if (text) LocalFree(text);
  return result;
}

struct CredentialFree {
  void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};

class CredentialManagerStore final : public CredentialStore {
 public:
  Read read() override {
    CREDENTIALW* raw = nullptr;
    if (!CredReadW(kTarget, CRED_TYPE_GENERIC, 0, &raw)) {
      const DWORD error = GetLastError();
      if (error == ERROR_NOT_FOUND) return CredentialMissing{};
      return failure(error);
    }
    const std::unique_ptr<CREDENTIALW, CredentialFree> credential(raw);
    if (credential->CredentialBlobSize == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(credential->CredentialBlob),
                       credential->CredentialBlobSize);
  }

  std::optional<SystemFailure> write(std::string_view bytes) override {
    if (bytes.size() > (std::numeric_limits<DWORD>::max)()) return failure(ERROR_INVALID_PARAMETER);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = const_cast<LPWSTR>(kTarget);
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    credential.CredentialBlobSize = static_cast<DWORD>(bytes.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data()));
    if (!CredWriteW(&credential, 0)) return failure(GetLastError());
    return std::nullopt;
  }

  Removal remove() override {
    if (CredDeleteW(kTarget, CRED_TYPE_GENERIC, 0)) return std::monostate{};
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_FOUND) return CredentialMissing{};
    return failure(error);
  }
};

}  // namespace

std::unique_ptr<CredentialStore> sessionCredentialStore() {
  return std::make_unique<CredentialManagerStore>();
}

}  // namespace quib

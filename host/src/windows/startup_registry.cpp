// Start at log-on on Windows: the value "Quib" under the user's Run key, and the switch that
// Windows' Startup apps settings keep for it under StartupApproved\Run (written by Windows; the
// first byte's lowest bit set means off). The host only reads and deletes the switch.

#include <windows.h>

#include <limits>
#include <string>

#include "platform_core.h"
#include "startup.h"
#include "windows/system_error.h"
#include "windows/wide_text.h"

namespace quib {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kApprovedKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr wchar_t kValue[] = L"Quib";

// Deletes the value; one that is not there counts as deleted.
Result<void> deleteValue(const wchar_t* key) {
  const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key, kValue);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return win32Error(status);
  return {};
}

class RegistryStartupEntry final : public StartupEntry {
 public:
  Result<bool> isOn() override {
    LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, kRunKey, kValue, RRF_RT_ANY, nullptr, nullptr, nullptr);
    if (status == ERROR_FILE_NOT_FOUND) return false;
    if (status != ERROR_SUCCESS) return win32Error(status);
    BYTE approved[64];
    DWORD size = sizeof approved;
    status = RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, kValue, RRF_RT_REG_BINARY, nullptr,
                          approved, &size);
    if (status == ERROR_FILE_NOT_FOUND) return true;
    if (status != ERROR_SUCCESS) return win32Error(status);
    return size == 0 || (approved[0] & 1) == 0;
  }

  Result<void> turnOn(std::string_view programPath) override {
    Result<std::wstring> path = wideText(programPath);
    if (!path) return path.error();
    const std::wstring command =
        L"\"" + path.value() + L"\" " + wideText(kAutostartArgument).value();
    const std::size_t bytes = (command.size() + 1) * sizeof(wchar_t);
    if (bytes > (std::numeric_limits<DWORD>::max)()) return win32Error(ERROR_INVALID_PARAMETER);
    const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, kValue, REG_SZ,
                                           command.c_str(), static_cast<DWORD>(bytes));
    if (status != ERROR_SUCCESS) return win32Error(status);
    return deleteValue(kApprovedKey);
  }

  Result<void> turnOff() override {
    if (auto deleted = deleteValue(kRunKey); !deleted) return deleted;
    return deleteValue(kApprovedKey);
  }
};

}  // namespace

std::unique_ptr<StartupEntry> startupEntry() {
  return std::make_unique<RegistryStartupEntry>();
}

Result<std::string> runningProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    const DWORD error = GetLastError();
    if (length == 0) return win32Error(error);
    // A path cut short fills the buffer and reports ERROR_INSUFFICIENT_BUFFER.
    if (length < path.size() && error != ERROR_INSUFFICIENT_BUFFER) {
      path.resize(length);
      return utf8Text(path);
    }
    if (path.size() >= 32768) return win32Error(ERROR_INSUFFICIENT_BUFFER);
    path.resize(path.size() * 2);
  }
}

}  // namespace quib

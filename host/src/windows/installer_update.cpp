// Installing an update on Windows: the release is an NSIS installer. It is written to the user's
// temporary folder and started after the program has ended, in passive mode ("/P": a progress
// window and no questions) with "/R" so that it starts the new version when it is done.

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform.h"
#include "updates.h"
#include "windows/system_error.h"

namespace quib {

namespace {

// Closes the handle when it goes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

Error failed(const std::string& what) {
  return Error{what + ": " + win32Error(GetLastError()).message};
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                      nullptr, nullptr);
  return result;
}

class InstallerRun final : public UpdateInstaller {
 public:
  Result<Launch> stage(std::string_view installer) override {
    wchar_t folder[MAX_PATH + 1] = {};
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return failed("the temporary folder is unknown");
    std::wstring path = std::wstring(folder, length) + L"quib-update-" +
                        std::to_wstring(GetCurrentProcessId()) + L".exe";
    {
      Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file.get() == INVALID_HANDLE_VALUE) return failed("the installer could not be created");
      while (!installer.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(installer.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file.get(), installer.data(), chunk, &written, nullptr)) {
          DWORD code = GetLastError();
          DeleteFileW(path.c_str());
          return Error{"the installer could not be written: " + win32Error(code).message};
        }
        installer.remove_prefix(written);
      }
      if (!FlushFileBuffers(file.get())) return failed("the installer could not be saved");
    }
    return Launch{utf8(path), {"/P", "/R"}};
  }
};

}  // namespace

std::unique_ptr<UpdateInstaller> updateInstaller(const QString&, const QStringList&) {
  // The installer asks for the rights it needs itself, wherever the program lives.
  return std::make_unique<InstallerRun>();
}

std::vector<std::string> updatePlatformKeys() {
  return {"windows-x86_64-nsis", "windows-x86_64"};
}

}  // namespace quib

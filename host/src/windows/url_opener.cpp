// Web addresses go to the shell, which opens them with the default handler of their scheme: it
// starts or reuses the default browser.

#include <windows.h>
// objbase.h and shellapi.h build on the types of windows.h.
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "links.h"
#include "platform.h"

namespace quib {

namespace {

std::wstring wide(const std::string& text) {
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  }
  return out;
}

class ShellUrlOpener final : public UrlOpener {
 public:
  bool open(const std::string& address) override {
    const std::wstring file = wide(address);
    if (file.empty()) return false;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The address goes out as it stands, never through a command line.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = nullptr;  // the default verb
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    // The shell may need COM on this worker thread; a thread that already has it keeps its own.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const bool opened = ShellExecuteExW(&info) != FALSE;
    if (SUCCEEDED(com)) CoUninitialize();
    return opened;
  }
};

}  // namespace

std::unique_ptr<UrlOpener> systemUrlOpener() {
  return std::make_unique<ShellUrlOpener>();
}

}  // namespace quib

// The window operations with the Win32 calls: ShowWindow to restore, show and hide,
// SetForegroundWindow to focus. Qt's own state follows through the widget's show and hide.

#include <windows.h>

#include <QPointer>
#include <QWidget>

#include "platform.h"
#include "system_error.h"

namespace quib {

namespace {

// Runs a Win32 call that reports failure only through the thread's last error.
template <typename Call>
std::optional<std::string> lastErrorOf(Call call) {
  SetLastError(ERROR_SUCCESS);
  call();
  DWORD code = GetLastError();
  if (code == ERROR_SUCCESS) return std::nullopt;
  return systemError(code);
}

class Win32WindowShell : public WindowShell {
 public:
  explicit Win32WindowShell(QWidget& window) : window_(&window) {}

  std::optional<std::string> restore() override {
    HWND handle = native();
    if (!handle) return "the window is gone";
    if (!IsIconic(handle)) return std::nullopt;
    return lastErrorOf([&] { ShowWindow(handle, SW_RESTORE); });
  }

  std::optional<std::string> show() override {
    HWND handle = native();
    if (!handle) return "the window is gone";
    window_->show();
    return lastErrorOf([&] { ShowWindow(handle, SW_SHOW); });
  }

  std::optional<std::string> focus() override {
    HWND handle = native();
    if (!handle) return "the window is gone";
    SetLastError(ERROR_SUCCESS);
    if (SetForegroundWindow(handle)) return std::nullopt;
    DWORD code = GetLastError();
    return code == ERROR_SUCCESS ? "Windows did not let the window come to the foreground"
                                 : systemError(code);
  }

  std::optional<std::string> hide() override {
    HWND handle = native();
    if (!handle) return "the window is gone";
    window_->hide();
    auto failed = lastErrorOf([&] { ShowWindow(handle, SW_HIDE); });
    if (!failed && IsWindowVisible(handle)) return "the window is still visible";
    return failed;
  }

 private:
  HWND native() const { return window_ ? reinterpret_cast<HWND>(window_->winId()) : nullptr; }

  QPointer<QWidget> window_;
};

}  // namespace

std::unique_ptr<WindowShell> windowShellFor(QWidget& window) {
  return std::make_unique<Win32WindowShell>(window);
}

}  // namespace quib

// The window operations with the Win32 calls: ShowWindow to restore, show, hide and minimize,
// SetForegroundWindow to focus. Qt's own state follows through the widget's show and hide.

#include "window_shell.h"

#include <windows.h>

#include <QPointer>
#include <QWidget>

#include "platform.h"
#include "windows/system_error.h"

namespace quib {

namespace {

// Runs a Win32 call that reports failure only through the thread's last error.
template <typename Call>
Result<void> lastErrorOf(Call call) {
  SetLastError(ERROR_SUCCESS);
  call();
  const DWORD code = GetLastError();
  if (code == ERROR_SUCCESS) return {};
  return win32Error(code);
}

class Win32WindowShell final : public WindowShell {
 public:
  explicit Win32WindowShell(QWidget& window) : window_(&window) {}

 protected:
  bool exists() const override { return !window_.isNull(); }
  bool visible() const override { return IsWindowVisible(native()) != FALSE; }

  Result<void> restoreImpl() override {
    HWND handle = native();
    if (!IsIconic(handle)) return {};
    return lastErrorOf([&] { ShowWindow(handle, SW_RESTORE); });
  }

  Result<void> showImpl() override {
    HWND handle = native();
    window_->show();
    return lastErrorOf([&] { ShowWindow(handle, SW_SHOW); });
  }

  Result<void> focusImpl() override {
    SetLastError(ERROR_SUCCESS);
    if (SetForegroundWindow(native())) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_SUCCESS) {
      return Error{"Windows did not let the window come to the foreground"};
    }
    return win32Error(code);
  }

  Result<void> hideImpl() override {
    HWND handle = native();
    window_->hide();
    return lastErrorOf([&] { ShowWindow(handle, SW_HIDE); });
  }

  Result<void> minimizeImpl() override {
    HWND handle = native();
    window_->showMinimized();
    return lastErrorOf([&] { ShowWindow(handle, SW_SHOWMINNOACTIVE); });
  }

 private:
  HWND native() const { return reinterpret_cast<HWND>(window_->winId()); }

  QPointer<QWidget> window_;
};

}  // namespace

std::unique_ptr<WindowShell> windowShellFor(QWidget& window) {
  return std::make_unique<Win32WindowShell>(window);
}

}  // namespace quib

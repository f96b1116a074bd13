// Attention with the Win32 calls: ShowWindow with SW_SHOWMINNOACTIVE brings a hidden window to
// the taskbar without the focus, FlashWindowEx flashes its taskbar button four times and stops
// it. Nothing flashes while the window is the active one.

#include "window_attention.h"

#include <windows.h>

#include <QPointer>
#include <QWidget>

#include "platform.h"
#include "windows/system_error.h"

namespace quib {

namespace {

const Error kGone{"the window is gone"};

class Win32WindowAttention final : public WindowAttention {
 public:
  explicit Win32WindowAttention(QWidget& window) : window_(&window) {}

  bool visible() const override { return window_ && IsWindowVisible(native()) != FALSE; }

  Result<void> showMinimized() override {
    if (!window_) return kGone;
    HWND handle = native();
    // Qt's own state follows, without activating the window.
    window_->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window_->showMinimized();
    window_->setAttribute(Qt::WA_ShowWithoutActivating, false);
    ShowWindow(handle, SW_SHOWMINNOACTIVE);
    if (!IsWindowVisible(handle)) return Error{"the window system did not show the window"};
    return {};
  }

  Result<void> request() override { return flash(FLASHW_TRAY, 4); }
  Result<void> stop() override { return flash(FLASHW_STOP, 0); }

 private:
  Result<void> flash(DWORD flags, UINT count) {
    if (!window_) return kGone;
    HWND handle = native();
    if (GetForegroundWindow() == handle) return {};
    FLASHWINFO info{};
    info.cbSize = sizeof info;
    info.hwnd = handle;
    info.dwFlags = flags;
    info.uCount = count;
    info.dwTimeout = 0;  // the default rate
    // The return value says whether the window was flashing before, not whether this worked.
    SetLastError(ERROR_SUCCESS);
    FlashWindowEx(&info);
    const DWORD code = GetLastError();
    if (code != ERROR_SUCCESS) return win32Error(code);
    return {};
  }

  HWND native() const { return reinterpret_cast<HWND>(window_->winId()); }

  QPointer<QWidget> window_;
};

}  // namespace

std::unique_ptr<WindowAttention> windowAttentionFor(QWidget& window) {
  return std::make_unique<Win32WindowAttention>(window);
}

}  // namespace quib

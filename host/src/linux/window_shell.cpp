// The window operations on X11, through Qt: un-minimize by clearing the minimized state, show by
// mapping, focus by raising and activating, hide by unmapping both the widget and its native
// window; minimize by asking the window manager to iconify it.

#include "window_shell.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "platform.h"

namespace quib {

namespace {

class QtWindowShell final : public WindowShell {
 public:
  explicit QtWindowShell(QWidget& window) : window_(&window) {}

 protected:
  bool exists() const override { return !window_.isNull(); }
  bool visible() const override { return window_->isVisible(); }

  Result<void> restoreImpl() override {
    if (window_->isMinimized())
      window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    return {};
  }

  Result<void> showImpl() override {
    window_->show();
    return {};
  }

  Result<void> focusImpl() override {
    window_->raise();
    window_->activateWindow();
    return {};
  }

  Result<void> hideImpl() override {
    window_->hide();
    if (QWindow* native = window_->windowHandle(); native && native->isVisible()) native->hide();
    return {};
  }

  Result<void> minimizeImpl() override {
    window_->showMinimized();
    return {};
  }

 private:
  QPointer<QWidget> window_;
};

}  // namespace

std::unique_ptr<WindowShell> windowShellFor(QWidget& window) {
  return std::make_unique<QtWindowShell>(window);
}

}  // namespace quib

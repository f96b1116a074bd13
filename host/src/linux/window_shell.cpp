// The window operations on X11, through Qt: un-minimize by clearing the minimized state, show by
// mapping, focus by raising and activating, hide by unmapping both the widget and its native
// window.

#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "platform.h"

namespace quib {

namespace {

class QtWindowShell : public WindowShell {
 public:
  explicit QtWindowShell(QWidget& window) : window_(&window) {}

  std::optional<std::string> restore() override {
    if (!window_) return "the window is gone";
    if (window_->isMinimized())
      window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    return std::nullopt;
  }

  std::optional<std::string> show() override {
    if (!window_) return "the window is gone";
    window_->show();
    if (!window_->isVisible()) return "the window system did not map the window";
    return std::nullopt;
  }

  std::optional<std::string> focus() override {
    if (!window_) return "the window is gone";
    if (!window_->isVisible()) return "the window is not visible";
    window_->raise();
    window_->activateWindow();
    return std::nullopt;
  }

  std::optional<std::string> hide() override {
    if (!window_) return "the window is gone";
    window_->hide();
    if (QWindow* native = window_->windowHandle(); native && native->isVisible()) native->hide();
    if (window_->isVisible()) return "the window is still visible";
    return std::nullopt;
  }

 private:
  QPointer<QWidget> window_;
};

}  // namespace

std::unique_ptr<WindowShell> windowShellFor(QWidget& window) {
  return std::make_unique<QtWindowShell>(window);
}

}  // namespace quib

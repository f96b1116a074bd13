// Attention on X11: the ICCCM urgency hint in WM_HINTS, which panels and task bars read, and
// _NET_WM_STATE_DEMANDS_ATTENTION asked of an EWMH window manager. Qt's alert cannot be
// withdrawn before the window is activated, so the hints are set and cleared here. On other
// window systems Qt's alert is all there is.

#include "window_attention.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "platform.h"

// After Qt: Xlib's macros would clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quib {

namespace {

const Error kGone{"the window is gone"};

class X11WindowAttention final : public WindowAttention {
 public:
  explicit X11WindowAttention(QWidget& window) : window_(&window) {}

  bool visible() const override { return window_ && window_->isVisible(); }

  Result<void> showMinimized() override {
    if (!window_) return kGone;
    // Minimised and not activated: the user's focus stays where it is.
    const bool quiet = window_->testAttribute(Qt::WA_ShowWithoutActivating);
    window_->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window_->showMinimized();
    window_->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    if (!window_->isVisible()) return Error{"the window system did not show the window"};
    return {};
  }

  Result<void> request() override {
    if (!window_) return kGone;
    if (window_->isActiveWindow()) return {};
    return mark(true);
  }

  Result<void> stop() override {
    if (!window_) return kGone;
    return mark(false);
  }

 private:
  Result<void> mark(bool urgent) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) {
      if (urgent) QApplication::alert(window_);
      return {};
    }
    Display* display = x11->display();
    const auto window = static_cast<Window>(window_->winId());

    XWMHints* hints = XGetWMHints(display, window);
    XWMHints fresh{};
    XWMHints& next = hints ? *hints : fresh;
    next.flags = urgent ? next.flags | XUrgencyHint : next.flags & ~XUrgencyHint;
    XSetWMHints(display, window, &next);
    if (hints) XFree(hints);

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = urgent ? 1 : 0;  // add or remove
    event.xclient.data.l[1] =
        static_cast<long>(XInternAtom(display, "_NET_WM_STATE_DEMANDS_ATTENTION", False));
    event.xclient.data.l[3] = 1;  // from a normal program
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    return {};
  }

  QPointer<QWidget> window_;
};

}  // namespace

std::unique_ptr<WindowAttention> windowAttentionFor(QWidget& window) {
  return std::make_unique<X11WindowAttention>(window);
}

}  // namespace quib

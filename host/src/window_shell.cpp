/*
 * Wraps the platform's steps in shared checks: a window that no longer exists is refused before
 * the step runs.
 */
#include "window_shell.h"

namespace quib {

namespace {

const Error kGone{"the window is gone"};

}  // namespace

Result<void> WindowShell::restore() {
  if (!exists()) return kGone;
  return restoreImpl();
}

Result<void> WindowShell::show() {
  if (!exists()) return kGone;
  // A step that reports success is not enough; the window must be visible afterwards, and hide()
  // checks the reverse.
  if (auto shown = showImpl(); !shown) return shown;
  if (!visible()) return Error{"the window system did not show the window"};
  return {};
}

Result<void> WindowShell::focus() {
  if (!exists()) return kGone;
  // Callers must therefore show a hidden window before focusing it.
  if (!visible()) return Error{"the window is not visible"};
  return focusImpl();
}

Result<void> WindowShell::hide() {
  if (!exists()) return kGone;
  if (auto hidden = hideImpl(); !hidden) return hidden;
  if (visible()) return Error{"the window is still visible"};
  return {};
}

Result<void> WindowShell::minimize() {
  if (!exists()) return kGone;
  return minimizeImpl();
}

}  // namespace quib

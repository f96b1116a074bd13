/*
 * Runs the window's operations for callers that take no result: failures become lines on `errors`,
 * flushed at once.
 */
#include "window_routines.h"

namespace quib {

void showWindow(WindowShell* window, Attention& attention, std::ostream& errors) {
  if (!window) return;
  // A window the user brought forward must not be hidden when an attention request ends.
  attention.clearShownForAttention();
  // The results are collected before reporting, so a failed restore does not keep the window from
  // being shown and focused. Focus comes last because WindowShell refuses it while the window is
  // not visible.
  auto restored = window->restore();
  auto shown = window->show();
  auto focused = window->focus();
  if (!restored) errors << "the window was not restored: " << restored.error().message << '\n';
  if (!shown) errors << "the window was not shown: " << shown.error().message << '\n';
  if (!focused) errors << "the window was not focused: " << focused.error().message << '\n';
  errors.flush();
}

// A failure is only reported, and the window stays as hide() left it.
void hideWindow(WindowShell& window, std::ostream& errors) {
  if (auto hidden = window.hide(); !hidden) {
    errors << "the window was not hidden: " << hidden.error().message << '\n';
    errors.flush();
  }
}

void minimizeWindow(WindowShell& window, std::ostream& errors) {
  if (auto minimized = window.minimize(); !minimized) {
    errors << "the window was not minimized: " << minimized.error().message << '\n';
    errors.flush();
  }
}

}  // namespace quib

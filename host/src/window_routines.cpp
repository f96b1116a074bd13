#include "window_routines.h"

namespace quib {

void showWindow(WindowShell* window, Attention& attention, std::ostream& errors) {
  if (!window) return;
  // A window the user brought forward must not be hidden when an attention request ends.
  attention.clearShownForAttention();
  auto restored = window->restore();
  auto shown = window->show();
  auto focused = window->focus();
  if (restored) errors << "the window was not restored: " << *restored << '\n';
  if (shown) errors << "the window was not shown: " << *shown << '\n';
  if (focused) errors << "the window was not focused: " << *focused << '\n';
  errors.flush();
}

void hideWindow(WindowShell& window, std::ostream& errors) {
  if (auto failed = window.hide()) {
    errors << "the window was not hidden: " << *failed << '\n';
    errors.flush();
  }
}

}  // namespace quib

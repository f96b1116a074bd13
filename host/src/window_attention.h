#pragma once

// Asking for the user's attention while a call rings: a window hidden in the tray comes back to
// the taskbar minimised, without taking the focus, and its taskbar entry asks for attention;
// ending the request puts a window that came back only for this back in the tray.

#include "attention.h"
#include "result.h"
#include "window_shell.h"

namespace quib {

// The platform's attention steps on the main window, on the window thread.
class WindowAttention {
 public:
  virtual ~WindowAttention() = default;
  virtual bool visible() const = 0;
  // Maps the window minimised without activating it.
  virtual Result<void> showMinimized() = 0;
  // Flashes or marks its taskbar entry; nothing while the window is the active one.
  virtual Result<void> request() = 0;
  virtual Result<void> stop() = 0;
};

Result<void> requestAttention(WindowAttention& window, Attention& state);

// Hides through `shell`, which holds the checks of every hide.
Result<void> stopAttention(WindowAttention& window, WindowShell& shell, Attention& state);

}  // namespace quib

#pragma once

#include "result.h"

namespace quib {

// The platform's operations on the main window. The public operations hold the checks that every
// platform shares (the window is gone, it is not visible, the step did not take); the platform
// layer implements only the steps themselves.
class WindowShell {
 public:
  virtual ~WindowShell() = default;

  Result<void> restore();  // un-minimize
  Result<void> show();
  Result<void> focus();
  Result<void> hide();
  // Shows the window minimized, also from hidden: where the desktop has no tray, the taskbar
  // keeps the program reachable instead.
  Result<void> minimize();

 protected:
  virtual bool exists() const = 0;
  virtual bool visible() const = 0;
  virtual Result<void> restoreImpl() = 0;
  virtual Result<void> showImpl() = 0;
  virtual Result<void> focusImpl() = 0;
  virtual Result<void> hideImpl() = 0;
  virtual Result<void> minimizeImpl() = 0;
};

}  // namespace quib

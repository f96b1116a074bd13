#pragma once

#include <QMenu>
#include <QSystemTrayIcon>
#include <functional>

#include "result.h"

namespace quib {

// The notification-area icon: the application mark, "Quib" as tooltip, and the menu
// "Show Quib" · separator · "Quit Quib". A left click shows the window.
class Tray {
 public:
  Tray(std::function<void()> show, std::function<void()> quit);
  ~Tray();

  // Puts the icon into the tray; fails when the desktop has none.
  Result<void> create();

 private:
  QMenu menu_;
  QSystemTrayIcon icon_;
};

}  // namespace quib
